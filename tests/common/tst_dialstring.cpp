#include <common/dialstring.h>

#include <QTest>

// The one rule for a number to dial: what it keeps, what it drops, what it refuses. A tel:
// link, --dial and an imported address book all follow it.
class tst_DialString : public QObject
{
    Q_OBJECT
private slots:
    void clean_data();
    void clean();
    void sendable();
};

using DialString::Problem;

void tst_DialString::clean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<Problem>("problem");

    auto row = [](const char *name, QStringView text, QStringView digits,
                  Problem problem = Problem::None) {
        QTest::newRow(name) << text.toString() << digits.toString() << problem;
    };
    // Written the way people write numbers.
    row("separators", u"+39 (040) 555.0199", u"+390405550199");
    row("slash and brackets", u"040/[555]-0199", u"0405550199");
    row("tab and no-break space", u"040\t555\u00a00199", u"0405550199");
    row("keys and pauses", u"*31#,,040p555w1", u"*31#,,040p555w1");
    row("capital pauses", u"040P555W1", u"040p555w1");
    row("Arabic-Indic digits", u"\u0660\u0664\u0660", u"040");
    row("full-width digits", u"\uff10\uff14\uff10", u"040");
    row("extension", u"+39 040 555 ext. 214", u"+39040555,214");
    row("short extension", u"333x12", u"333,12");
    row("plus after a space", u" +39", u"+39");
    row("wrapped onto two lines", u"040\r\n555", u"040555");
    // Nothing else reaches the modem.
    row("plus inside", u"04+0", u"", Problem::PlusInside);
    row("second plus", u"++39", u"", Problem::PlusInside);
    row("letter", u"040A", u"", Problem::NotDialable);
    row("a command", u"040;ATH", u"", Problem::NotDialable);
    row("a command on the next line", u"040\rATH", u"", Problem::NotDialable);

    row("NUL", QStringView(u"040\0", 4), u"", Problem::NotDialable);
    row("DLE", u"040\x10", u"", Problem::NotDialable);
    row("right-to-left override", u"040\u202e555", u"", Problem::NotDialable);
    row("extension with letters", u"040 ext. ATH", u"", Problem::NotDialable);
    row("extension before the number", u"x214", u"", Problem::NotDialable);
    row("plus alone", u"+", u"", Problem::NoDigit);
    row("only pauses", u",pw", u"", Problem::NoDigit);
    row("empty", u"", u"", Problem::NoDigit);
    row("only separators", u" - ", u"", Problem::NoDigit);
    // One limit, counted once cleaned.
    row("40 digits", QString(40, u'1'), QString(40, u'1'));
    row("40 digits with separators", QString(40, u'1') + QStringLiteral(" - "), QString(40, u'1'));
    row("41 digits", QString(41, u'1'), u"", Problem::TooLong);
    row("extension past the limit", QString(38, u'1') + QStringLiteral(" x12"), u"", Problem::TooLong);
    row("huge", QString(1 << 20, u'1'), u"", Problem::TooLong);
}

void tst_DialString::clean()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QFETCH(Problem, problem);

    const DialString::Cleaned cleaned = DialString::clean(text);
    QCOMPARE(cleaned.digits, digits);
    QCOMPARE(cleaned.problem, problem);
    for (const QChar c : cleaned.digits)
        QVERIFY2(DialString::isDialCharacter(c) || c == u'+', qPrintable(cleaned.digits));
}

// The byte filter of the dial command: a dial string always passes it, a line end or a
// character without a byte never does.
void tst_DialString::sendable()
{
    for (const QChar c : QStringView(u"0123456789*#,pw+ -.()/ABZ\u00a0\u00e9\u00ff"))
        QVERIFY2(DialString::isSendable(c), qPrintable(QString(c)));
    for (const QChar c : QStringView(u"\r\n\t\x1b\x7f\u0085\u009f\u0100\u0660\u202e"))
        QVERIFY2(!DialString::isSendable(c), qPrintable(QString::number(c.unicode(), 16)));
    QVERIFY(!DialString::isSendable(QChar(0)));
}

QTEST_GUILESS_MAIN(tst_DialString)
#include "tst_dialstring.moc"
