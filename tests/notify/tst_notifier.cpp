#include "privatebus.h"

#include <notify/notifier.h>
#include <phonebook/phonebook.h>
#include <remote/callerid.h>
#include <remote/plainfields.h>

#include <QSignalSpy>
#include <QTest>

// Notifications on a private bus: a call listed by caller identification gives one Notify
// with the caller in it, and a bus without the service, or no bus at all, costs nothing.
class tst_Notifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void summaryNamesTheCaller_data();
    void summaryNamesTheCaller();
    void listedCallGivesOneNotify();
    void turnedOffSendsNothing();
    void unheardMessagesAreSaid();
    void recordingOffersItsActions();
    void noServiceIsNoError();
    void noBusIsNoError();

private:
    PrivateBus m_bus;
};

namespace {

// The fields as the window would have them, passing each listed call on to the notifier.
struct NotifyingFields : PlainFields
{
    explicit NotifyingFields(Notifier &notifier)
        : notifier(notifier)
    { }
    void addInboundCall(const InboundCall &call) override
    {
        PlainFields::addInboundCall(call);
        notifier.notify(call);
    }
    Notifier &notifier;
};

InboundCall call(const QString &number, const QString &name = {})
{
    return {QDateTime(QDate(2024, 5, 1), QTime(17, 4, 48)), number, name, {}};
}

} // namespace

void tst_Notifier::initTestCase() { QVERIFY2(m_bus.start(), qPrintable(m_bus.errorString())); }

void tst_Notifier::summaryNamesTheCaller_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("summary");
    QTest::newRow("in the book") << u"0401234567"_qs << u"Alice"_qs << u"Alice, 0401234567"_qs;
    QTest::newRow("not in the book") << u"0405550199"_qs << QString() << u"0405550199"_qs;
    QTest::newRow("private") << u"P"_qs << QString() << u"Private caller"_qs;
    QTest::newRow("unavailable") << u"O"_qs << QString() << u"Number unavailable"_qs;
    QTest::newRow("nothing at all") << QString() << QString() << u"Number unavailable"_qs;
    QTest::newRow("markup in a name")
            << u"0401"_qs << u"<b>Bo & Co</b>"_qs << u"<b>Bo & Co</b>, 0401"_qs;
}

void tst_Notifier::summaryNamesTheCaller()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, summary);
    QCOMPARE(Notifier::summary(call(number, name)), summary);
    QVERIFY(Notifier::body(call(number, name)).contains(u"17:04:48"_qs));
}

void tst_Notifier::listedCallGivesOneNotify()
{
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    Notifier notifier([this] { return m_bus.connect(u"listed"_qs); });
    QSignalSpy failed(&notifier, &Notifier::failed);
    QVERIFY(failed.isValid());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PhoneBook book(dir.filePath(u"PBook.KDX"_qs));
    book.AddEntry(u"Alice"_qs, u"0401234567"_qs);
    NotifyingFields fields(notifier);
    CallerId callerId(fields, book);
    callerId.ScanCallerId("RING\r\n\r\nDATE = 0501\r\nTIME = 1704\r\nNMBR = 0401234567\r\n"
                          "NAME = ALICE\r\n");
    QCOMPARE(fields.calls.size(), 1);

    QTRY_COMPARE(service.received.size(), 1);
    const FakeNotifications::Notification &shown = service.received.first();
    QCOMPARE(shown.appName, u"Varnel"_qs);
    QCOMPARE(shown.appIcon, u"varnel"_qs);
    QCOMPARE(shown.summary, u"Alice, 0401234567"_qs);
    QVERIFY2(shown.body.contains(fields.calls.first().when.time().toString(u"hh:mm:ss")),
             qPrintable(shown.body));
    QCOMPARE(shown.replacesId, 0u);
    QCOMPARE(shown.hints.value(u"desktop-entry"_qs).toString(), u"varnel"_qs);
    // Nothing more follows, and the service's answer was taken as success.
    QTest::qWait(100);
    QCOMPARE(service.received.size(), 1);
    QCOMPARE(failed.size(), 0);
}

void tst_Notifier::unheardMessagesAreSaid()
{
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    Notifier notifier([this] { return m_bus.connect(u"unheard"_qs); });

    notifier.setMessagesLine(u"2 unheard messages"_qs);
    notifier.notify(call(u"0401234567"_qs));
    QTRY_COMPARE(service.received.size(), 1);
    QVERIFY2(service.received.at(0).body.endsWith(u"\n2 unheard messages"_qs),
             qPrintable(service.received.at(0).body));

    // A message kept has its own notification, and the next replaces it rather than piling up.
    notifier.notifyMessages(u"3 unheard messages"_qs);
    QTRY_COMPARE(service.received.size(), 2);
    QCOMPARE(service.received.at(1).summary, u"3 unheard messages"_qs);
    QCOMPARE(service.received.at(1).replacesId, 0u);
    notifier.notifyMessages(u"4 unheard messages"_qs);
    QTRY_COMPARE(service.received.size(), 3);
    QCOMPARE(service.received.at(2).replacesId, 2u);

    notifier.setMessagesLine({});
    notifier.notify(call(u"0401234567"_qs));
    QTRY_COMPARE(service.received.size(), 4);
    QVERIFY(!service.received.at(3).body.contains(u"unheard"_qs));
}

// While a message records, the notification offers Listen, Pick up and Hang up; the choice
// made in it, and only in it, comes back; it goes when the recording ends.
void tst_Notifier::recordingOffersItsActions()
{
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    Notifier notifier([this] { return m_bus.connect(u"recording"_qs); });
    QSignalSpy chosen(&notifier, &Notifier::recordingAction);

    notifier.notify(call(u"0401234567"_qs));
    notifier.notifyRecording(call(u"0401234567"_qs));
    QTRY_COMPARE(service.received.size(), 2);
    const uint id = 2; // the fake's ids count the notifications
    QCOMPARE(service.received.at(1).actions,
             (QStringList {u"listen"_qs, u"Listen"_qs, u"pick-up"_qs, u"Pick up"_qs,
                           u"hang-up"_qs, u"Hang up"_qs}));
    QCOMPARE(service.received.at(1).summary, u"0401234567"_qs);

    QVERIFY(service.invokeAction(1, u"default"_qs)); // the call's own notification
    QVERIFY(service.invokeAction(id, u"pick-up"_qs));
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), u"pick-up"_qs);

    notifier.endRecording();
    QTRY_COMPARE(service.closed, QList<uint> {id});
    // Gone: a late click on it does nothing.
    QVERIFY(service.invokeAction(id, u"hang-up"_qs));
    QTest::qWait(100);
    QCOMPARE(chosen.size(), 1);

    // Ended before the service said which notification it showed: closed once it has.
    notifier.notifyRecording(call(u"0401234567"_qs));
    notifier.endRecording();
    QTRY_COMPARE(service.closed.size(), 2);
    QCOMPARE(service.closed.at(1), 3u);
}

void tst_Notifier::turnedOffSendsNothing()
{
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    Notifier notifier([this] { return m_bus.connect(u"off"_qs); });
    notifier.setEnabled(false);
    notifier.notify(call(u"0401"_qs));
    notifier.setEnabled(true);
    notifier.notify(call(u"0402"_qs));
    // Calls on one connection arrive in order: had the first gone out, it would be first.
    QTRY_COMPARE(service.received.size(), 1);
    QCOMPARE(service.received.first().summary, u"0402"_qs);
}

void tst_Notifier::noServiceIsNoError()
{
    Notifier notifier([this] { return m_bus.connect(u"no-service"_qs); });
    QSignalSpy failed(&notifier, &Notifier::failed);
    QVERIFY(failed.isValid());
    notifier.notify(call(u"0401"_qs));
    QVERIFY(failed.wait());
    notifier.notify(call(u"0402"_qs));
    QVERIFY(failed.wait());
    QCOMPARE(failed.size(), 2);
    qInfo() << "the bus said:" << failed.first().first().toString();
}

void tst_Notifier::noBusIsNoError()
{
    // What Qt makes of a session without a bus, or of one whose socket is gone.
    for (const QString &address : {u"disabled:"_qs, u"unix:path=/nonexistent/bus"_qs}) {
        Notifier notifier([&] { return QDBusConnection::connectToBus(address, address); });
        QSignalSpy failed(&notifier, &Notifier::failed);
        QVERIFY(failed.isValid());
        notifier.notify(call(u"0401"_qs));
        notifier.notify(call(u"0402"_qs));
        QCOMPARE(failed.size(), 2);
        QDBusConnection::disconnectFromBus(address);
    }
}

QTEST_GUILESS_MAIN(tst_Notifier)
#include "tst_notifier.moc"
