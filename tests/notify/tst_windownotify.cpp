#include "../settingstext.h"
#include "../window/windowfixture.h"
#include "privatebus.h"

#include <common/settingsfile.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

// A call rung on the simulated modem, through the real window, on a session bus of the
// test's own: the desktop hears of it once, with the caller's name and number, unless
// notifications are off.
using namespace Qt::StringLiterals;

class tst_WindowNotify : public QObject
{
    Q_OBJECT
public:
    explicit tst_WindowNotify(const PrivateBus &bus)
        : m_bus(bus)
    { }

private slots:
    void init();
    void simulatedCallGivesOneNotify();
    void noNotifyGivesNone();
    void networkNameWaitedForAndUsed_data();
    void networkNameWaitedForAndUsed();
    void programNotifiesUnlessTold_data();
    void programNotifiesUnlessTold();
    void numbersShownForTheCountry_data();
    void numbersShownForTheCountry();
    void callerSpokenOnceWithTheNotification_data();
    void callerSpokenOnceWithTheNotification();
    void missedCallIsNotSpokenAgain();
    void recordingIsHungUpFromTheNotification();

private:
    const PrivateBus &m_bus;
};

namespace {

// What the window would have said aloud, and when.
struct Spoken
{
    QStringList words;
    QList<qint64> atMs;
};

} // namespace

// No country unless a test sets one: the test machine's locale must not decide.
void tst_WindowNotify::init() { QVERIFY(writeSettings("[General]\ncountry=\n")); }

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

void tst_WindowNotify::networkNameWaitedForAndUsed_data()
{
    QTest::addColumn<QByteArray>("block"); // after the first RING, with its line ends
    QTest::addColumn<int>("earliestMs"); // from the number line's CR to the notification
    QTest::addColumn<int>("latestMs");
    QTest::addColumn<QString>("summary");

    // The next RING ends the block: announced at once, with the name behind the number.
    QTest::newRow("name, then RING")
            << "NMBR = 4075552120\r\nNAME = JOHN DOE\r\nRING\r\n"_ba << 0 << 700
            << u"JOHN DOE, 4075552120"_s;
    // No RING and no further line: the block is taken as over after a second of quiet.
    QTest::newRow("nothing after the number") << "NMBR=4075552120\r\n"_ba << 900 << 1450
                                              << u"4075552120"_s;
}

void tst_WindowNotify::networkNameWaitedForAndUsed()
{
    QFETCH(QByteArray, block);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    QFETCH(QString, summary);
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    QVERIFY(window.start("\"Alice\",\"0401234567\"\r\n"));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.send("\r\nRING\r\n\r\n" + block);
    QElapsedTimer sinceNumber;
    sinceNumber.start();
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(service.received.size(), 1, 3000);
    const qint64 waited = sinceNumber.elapsed();
    QVERIFY2(waited >= earliestMs && waited <= latestMs, qPrintable(QString::number(waited)));
    QCOMPARE(service.received.first().summary, summary);
    // The list shows the number as received; the network's name is in its tooltip.
    const QModelIndex listed = inCalls->model()->index(0, 0);
    QVERIFY(listed.data().toString().endsWith(u") 4075552120"_s));
    if (summary.contains(u"JOHN DOE"_s))
        QVERIFY(listed.data(Qt::ToolTipRole).toString().contains(u"JOHN DOE"_s));

    window.form->close();
    QFile calls(u"calls.csv"_s);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QByteArray name = summary.contains(u"JOHN DOE"_s) ? "JOHN DOE" : "";
    const QByteArray written = calls.readAll();
    QVERIFY2(written.endsWith(",\"4075552120\",\"\",missed,\"\",\"" + name + "\"\r\n"),
             written.constData());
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

void tst_WindowNotify::programNotifiesUnlessTold_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("rules"); // screening.csv, null for none
    QTest::addColumn<int>("notifications");
    QTest::addColumn<QByteArray>("outcome");
    // The call's, then, once it has stopped ringing, the one that replaces it as missed.
    QTest::newRow("default") << QStringList() << QByteArray() << 2 << "missed"_ba;
    QTest::newRow("--no-notify") << QStringList {u"--no-notify"_qs} << QByteArray() << 0
                                 << "missed"_ba;
    QTest::newRow("quiet rule") << QStringList() << "pattern,action,note\r\n0405550199,quiet,\r\n"_ba
                                << 0 << "quiet"_ba;
}

void tst_WindowNotify::programNotifiesUnlessTold()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, rules);
    QFETCH(int, notifications);
    QFETCH(QByteArray, outcome);
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    ModemSimulator modem;
    QVERIFY(modem.start());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The program finds the bus as a desktop session tells it, in its environment.
    if (!rules.isNull()) {
        QFile file(dir.filePath(u"screening.csv"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rules);
    }
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(VARNEL_BINARY),
                  QStringList {u"--port"_qs, modem.portName()} + options);
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("AT#CID=1"), 10000);
    modem.ring("0405550199");
    QElapsedTimer sinceRing;
    sinceRing.start();
    // Written once the call has rung for the last time: missed, 8 to 11 s after its last RING.
    QFile calls(dir.filePath(u"calls.csv"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(calls.size() > 0, 15000);
    QVERIFY2(sinceRing.elapsed() >= 7900, qPrintable(QString::number(sinceRing.elapsed())));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QVERIFY2(calls.readAll().endsWith(",\"0405550199\",\"\"," + outcome + ",\"\",\"\"\r\n"),
             outcome.constData());
    if (notifications > 0)
        QTRY_COMPARE(int(service.received.size()), notifications);
    else
        QTest::qWait(300); // as long again as a notification takes to arrive, many times over
    QCOMPARE(int(service.received.size()), notifications);
    if (notifications > 0) {
        QCOMPARE(service.received[0].replacesId, 0u);
        QCOMPARE(service.received[1].replacesId, 1u); // the id the first Notify returned
        QVERIFY2(service.received[1].summary.startsWith(u"Missed call"_qs),
                 qPrintable(service.received[1].summary));
    }
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

void tst_WindowNotify::numbersShownForTheCountry_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Italy") << "[General]\ncountry=IT\n"_ba << "0405550199"_ba << u"040 555 0199"_s;
    QTest::newRow("US") << "[General]\ncountry=US\n"_ba << "2015550123"_ba << u"(201) 555-0123"_s;
    QTest::newRow("Germany") << "[General]\ncountry=DE\n"_ba << "0301234567"_ba << u"030 1234567"_s;
    QTest::newRow("no country") << "[General]\ncountry=\n"_ba << "0405550199"_ba << u"0405550199"_s;
    QTest::newRow("short number") << "[General]\ncountry=IT\n"_ba << "112"_ba << u"112"_s;
}

void tst_WindowNotify::numbersShownForTheCountry()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, number);
    QFETCH(QString, shown);
    QVERIFY(writeSettings(settings));
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.send("\r\nRING\r\n\r\nNMBR = " + number + "\r\nNAME = JOHN DOE\r\nRING\r\n");
    QTRY_COMPARE(service.received.size(), 1);
    QCOMPARE(service.received.first().summary, u"JOHN DOE, "_s + shown);
    // The list keeps what the modem sent; its tooltip shows the number as the country does.
    const QModelIndex listed = inCalls->model()->index(0, 0);
    QVERIFY2(listed.data().toString().endsWith(u") "_s + QString::fromLatin1(number)),
             qPrintable(listed.data().toString()));
    const QStringList tip = listed.data(Qt::ToolTipRole).toString().split(u'\n');
    QCOMPARE(tip.mid(1), (QStringList {u"JOHN DOE"_s, shown}));
    // Recalled and written as received.
    window.clickRow(inCalls, 0);
    QCOMPARE(window.form->toDial(), QString::fromLatin1(number));
}

void tst_WindowNotify::callerSpokenOnceWithTheNotification_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("block"); // after the first RING, with its line ends
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("earliestMs"); // from the number line's CR

    const QByteArray on = "[General]\ncountry=IT\n[CallerId]\nspeak=true\n";
    const QByteArray named = "NMBR = 4075552120\r\nNAME = JOHN DOE\r\nRING\r\n";
    QTest::newRow("off by default") << "[General]\ncountry=IT\n"_ba << named << QStringList() << 0;
    QTest::newRow("turned off") << "[CallerId]\nspeak=false\n"_ba << named << QStringList() << 0;
    // The name comes after the number: spoken once the block has ended, not before.
    QTest::newRow("network's name") << on << named << QStringList {u"JOHN DOE"_s} << 0;
    QTest::newRow("phone book first") << on << "NMBR = 0401234567\r\nNAME = A SMITH\r\nRING\r\n"_ba
                                      << QStringList {u"Alice"_s} << 0;
    QTest::newRow("digits after a quiet second")
            << on << "NMBR=4075552120\r\n"_ba << QStringList {u"4 0 7 5 5 5 2 1 2 0"_s} << 900;
    QTest::newRow("withheld") << on << "NMBR = P\r\nRING\r\n"_ba
                              << QStringList {u"Private caller"_s} << 0;
}

void tst_WindowNotify::callerSpokenOnceWithTheNotification()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, block);
    QFETCH(QStringList, words);
    QFETCH(int, earliestMs);
    QVERIFY(writeSettings(settings));
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    QVERIFY(window.start("\"Alice\",\"0401234567\"\r\n"));
    QCOMPARE(window.form->callerSpeaker().isEnabled(), !words.isEmpty());
    Spoken spoken;
    QElapsedTimer sinceNumber;
    window.form->callerSpeaker().setSink([&](const QString &text) {
        spoken.words << text;
        spoken.atMs << sinceNumber.elapsed();
    });
    window.modem.send("\r\nRING\r\n\r\n" + block);
    sinceNumber.start();
    QTRY_COMPARE_WITH_TIMEOUT(service.received.size(), 1, 3000);
    // Spoken as the notification went out, and not again as the call rings on.
    QCOMPARE(spoken.words, words);
    window.modem.send("RING\r\n");
    QTest::qWait(300);
    window.modem.send("RING\r\n");
    QTest::qWait(300);
    QCOMPARE(spoken.words, words);
    if (!words.isEmpty())
        QVERIFY2(spoken.atMs.first() >= earliestMs, qPrintable(QString::number(spoken.atMs.first())));
}

void tst_WindowNotify::missedCallIsNotSpokenAgain()
{
    QVERIFY(writeSettings("[General]\ncountry=IT\n[CallerId]\nspeak=true\n"));
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    QVERIFY(window.start());
    QStringList spoken;
    window.form->callerSpeaker().setSink([&spoken](const QString &text) { spoken << text; });
    window.modem.send("\r\nRING\r\n\r\nNMBR = 0405550199\r\nNAME = JOHN DOE\r\nRING\r\n");
    // The call stops ringing and its notification is replaced by one of a missed call.
    QTRY_COMPARE_WITH_TIMEOUT(service.received.size(), 2, 15000);
    QCOMPARE(service.received[1].summary, u"Missed call: JOHN DOE, 040 555 0199"_s);
    QCOMPARE(spoken, QStringList {u"JOHN DOE"_s});
}

// While the answering machine records, its notification's Hang up ends the call as the
// window's does, and the notification goes with it.
void tst_WindowNotify::recordingIsHungUpFromTheNotification()
{
    QVERIFY(writeSettings("[General]\ncountry=\n[AnsweringMachine]\nenabled=true\nrings=1\nmaxSeconds=30\n"));
    FakeNotifications service;
    QVERIFY(service.registerOn(m_bus));
    WindowFixture window;
    // No ending report: only the notification ends it.
    window.modem.voice().setMessageSeconds(3);
    window.modem.voice().setMessageEnd(0);
    QVERIFY(window.start({}, CommandSet::v253()));
    window.modem.clearReceived();
    window.modem.ring("0401234567");

    const auto offered = [&service]() -> uint {
        for (qsizetype i = 0; i < service.received.size(); ++i) {
            if (service.received.at(i).actions.contains(u"hang-up"_s))
                return uint(i + 1); // the fake's ids count the notifications
        }
        return 0;
    };
    // The machine's exchange runs in the modem link's waits: the user's click in the
    // notification comes from the event loop, as this timer's does.
    QTimer user;
    bool clicked = false;
    connect(&user, &QTimer::timeout, &service, [&] {
        if (clicked || offered() == 0)
            return;
        clicked = true;
        QVERIFY(!window.modem.commands().contains("ATH"));
        QVERIFY(service.invokeAction(offered(), u"hang-up"_s));
    });
    user.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(window.modem.commands().contains("ATH"), 20000);
    QVERIFY(clicked);
    QVERIFY(window.modem.received().contains(QByteArray("\x10!", 2)));
    QTRY_COMPARE(service.closed, QList<uint> {offered()});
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
