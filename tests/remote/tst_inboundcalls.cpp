/*
 * Tests the InboundCalls list model. Calls are added one by one and must show up newest first,
 * each under the text its entry was built with. CallRole hands back the whole InboundCall for a
 * row, and the tooltip spells out the full call. QAbstractItemModelTester watches every change for
 * model consistency.
 */
#include <remote/inboundcalls.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a call at 09:minute:07 whose shown entry is that time followed by caller(). For example,
// minute 3 gives "(09:03:07) " plus the caller. The tests show caller() is the name, or the number
// when there is no name.
InboundCall call(int minute, const QString &number, const QString &name = {})
{
    InboundCall c;
    c.when = QDateTime(QDate(2026, 3, 21), QTime(9, minute, 7));
    c.number = number;
    c.name = name;
    c.entry = u"(09:%1:07) "_s.arg(minute, 2, 10, QLatin1Char('0')) + c.caller();
    return c;
}

} // namespace

// The list model behind InCalls.
class tst_InboundCalls : public QObject
{
    Q_OBJECT

private slots:
    void newestFirst();
    void tooltipTellsTheWholeCall();
};

void tst_InboundCalls::newestFirst()
{
    InboundCalls calls;
    QAbstractItemModelTester tester(&calls, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&calls, &QAbstractItemModel::rowsInserted);
    QVERIFY(inserted.isValid());

    calls.addCall(call(1, u"111"_s, u"Bob"_s));
    calls.addCall(call(2, u"222"_s));
    calls.addCall(call(3, u"333"_s, u"Bob"_s));

    // Each rowsInserted emission carries parent, first and last, so at(1) below is the first
    // inserted row.
    QCOMPARE(calls.rowCount(), 3);
    // Each call went in at the top.
    for (const QList<QVariant> &signal : std::as_const(inserted))
        QCOMPARE(signal.at(1).toInt(), 0);
    const auto shown = [&](int row) { return calls.index(row).data().toString(); };
    QCOMPARE(shown(0), u"(09:03:07) Bob"_s);
    QCOMPARE(shown(1), u"(09:02:07) 222"_s);
    QCOMPARE(shown(2), u"(09:01:07) Bob"_s);
    // The two Bobs are told apart by their calls.
    QCOMPARE(calls.call(0).number, u"333"_s);
    QCOMPARE(calls.call(2).number, u"111"_s);
    // CallRole returns the whole InboundCall wrapped in a QVariant, not just the shown text.
    const auto whole = calls.index(2).data(InboundCalls::CallRole).value<InboundCall>();
    QCOMPARE(whole.number, u"111"_s);
    QCOMPARE(whole.name, u"Bob"_s);
    QCOMPARE(whole.when, calls.call(2).when);
}

void tst_InboundCalls::tooltipTellsTheWholeCall()
{
    InboundCalls calls;
    calls.addCall(call(4, u"+39 040 5550199"_s, u"Bob"_s));
    calls.addCall(call(5, u"P"_s));

    // Row 1 is the older call, at minute 4, because newer calls go in at row 0.
    const QString named = calls.index(1).data(Qt::ToolTipRole).toString();
    QVERIFY2(named.contains(QLocale().toString(QDate(2026, 3, 21), QLocale::LongFormat)),
             qPrintable(named));
    QVERIFY2(named.contains(u"09:04:07"_s), qPrintable(named));
    QVERIFY2(named.contains(u"Bob"_s), qPrintable(named));
    QVERIFY2(named.contains(u"+39 040 5550199"_s), qPrintable(named));
    // Without a name, the tooltip ends with the number on a line of its own.
    QVERIFY2(calls.index(0).data(Qt::ToolTipRole).toString().endsWith(u"\nP"_s),
             qPrintable(calls.index(0).data(Qt::ToolTipRole).toString()));
}

QTEST_GUILESS_MAIN(tst_InboundCalls)
#include "tst_inboundcalls.moc"
