#include "../window/windowfixture.h"
#include "privatebus.h"

#include <QAbstractItemView>
#include <QApplication>

// A call rung on the simulated modem, through the real window, on a session bus of the
// test's own: the desktop hears of it once, with the caller's name and number, unless
// notifications are off.
class tst_WindowNotify : public QObject
{
    Q_OBJECT
public:
    explicit tst_WindowNotify(const PrivateBus &bus)
        : m_bus(bus)
    { }

private slots:
    void simulatedCallGivesOneNotify();
    void noNotifyGivesNone();

private:
    const PrivateBus &m_bus;
};

void tst_WindowNotify::simulatedCallGivesOneNotify()
{
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    QVERIFY(window.start("\"Alice\",\"0401234567\"\r\n"));
    window.modem.ring("0401234567", "ALICE");
    QTRY_COMPARE(service.received.size(), 1);
    QCOMPARE(service.received.first().summary, u"Alice, 0401234567"_qs);
    QCOMPARE(service.received.first().appName, u"Varnel"_qs);
    QTest::qWait(100);
    QCOMPARE(service.received.size(), 1);
    QVERIFY(window.messages.isEmpty());
}

void tst_WindowNotify::noNotifyGivesNone()
{
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.form->setNotifications(false);
    window.modem.ring("0401234567");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    window.form->setNotifications(true);
    window.modem.ring("0405550199");
    // Calls on one connection arrive in order: had the first gone out, it would be first.
    QTRY_COMPARE(service.received.size(), 1);
    QCOMPARE(service.received.first().summary, u"0405550199"_qs);
    QCOMPARE(inCalls->model()->rowCount(), 2);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PrivateBus bus;
    if (!bus.start()) {
        qCritical("cannot start dbus-daemon: %s", qPrintable(bus.errorString()));
        return 1;
    }
    // Before anything asks for the session bus: Qt connects to it once per process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    tst_WindowNotify test(bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windownotify.moc"
