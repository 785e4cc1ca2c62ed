#include "windowfixture.h"

#include "../standarderror.h"

#include <common/settingsfile.h>
#include <voice/answeringsettings.h>
#include <window/answeringdesk.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

using namespace Qt::StringLiterals;

// The answering machine in the real window, on the simulated V.253 modem through a
// pseudo-terminal: when it takes a call, what the history keeps, its controls, the screening
// actions that want it, and a modem that cannot record.
class tst_Form1Answering : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QFile::remove(SettingsFile::path()); }
    void takesTheCallAtItsRing();
    void windowControlsEndTheMessage_data();
    void windowControlsEndTheMessage();
    void screeningTakesAtOnce_data();
    void screeningTakesAtOnce();
    void hashModemSendsNothing();

private:
    QTemporaryDir m_config;
};

namespace {

constexpr int EndMs = 20000; // a bound for a broken exchange, far beyond a working one

bool enable(int rings, bool on = true)
{
    AnsweringSettings settings;
    settings.enabled = on;
    settings.rings = rings;
    QString error;
    return settings.save(SettingsFile::path(), &error);
}

// calls.csv's lines after its header, each split at its commas.
QList<QStringList> callRows()
{
    QFile file(u"calls.csv"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows << lines.at(i).trimmed().remove(u'"').split(u',');
    return rows;
}

bool sent(const ModemSimulator &modem, const QByteArray &command)
{
    return modem.commands().contains(command);
}

} // namespace

void tst_Form1Answering::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void tst_Form1Answering::takesTheCallAtItsRing()
{
    QVERIFY(enable(3));
    WindowFixture window;
    window.modem.voice().setMessageSeconds(1);
    QVERIFY(window.start({}, CommandSet::v253()));
    // Asked once caller identification is on, the last start-up command.
    const QByteArrayList started = window.modem.commands();
    QCOMPARE(started.count("AT+VSM=?"), 1);
    QCOMPARE(started.constLast(), "AT+VSM=?");
    QCOMPARE(started.at(started.size() - 2), CommandSet::v253().startUp.constLast().command);
    window.modem.clearReceived();

    // Two RINGs and the number: too few.
    window.modem.ring("0401234567");
    QTRY_COMPARE(window.form->inboundCalls().rowCount(), 1);
    QTest::qWait(1500);
    QCOMPARE(window.modem.commands(), QByteArrayList());

    QElapsedTimer sinceRing;
    window.modem.sendLine("RING");
    sinceRing.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent(window.modem, "AT+FCLASS=8"), 2000);
    QVERIFY(sinceRing.elapsed() < 2000);
    QTRY_VERIFY_WITH_TIMEOUT(sent(window.modem, "ATH"), EndMs);
    QVERIFY(!sent(window.modem, "ATA"));

    QTRY_COMPARE(callRows().size(), 1);
    const QStringList row = callRows().constFirst();
    QCOMPARE(row.size(), 7);
    QCOMPARE(row.at(2), u"0401234567"_s);
    QCOMPARE(row.at(4), u"message"_s);
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d_\\d{6}_0401234567\\.wav$"_s)
                     .match(row.at(5))
                     .hasMatch(),
             qPrintable(row.at(5)));
    QVERIFY(QFileInfo(u"messages/"_s + row.at(5)).size() > 44 + 8000 / 2);
    // Listed as any call, once.
    QCOMPARE(window.form->inboundCalls().rowCount(), 1);
    // A RING left over from the call it took does not start a message on its own.
    window.modem.clearReceived();
    window.modem.sendLine("RING");
    QTest::qWait(500);
    QCOMPARE(window.modem.commands(), QByteArrayList());
}

void tst_Form1Answering::windowControlsEndTheMessage_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("hang up") << QByteArray("Appicc") << u"message"_s;
    QTest::newRow("pick up") << QByteArray("PickUp") << u"answered"_s;
}

void tst_Form1Answering::windowControlsEndTheMessage()
{
    QFETCH(QByteArray, control);
    QFETCH(QString, outcome);
    QVERIFY(enable(2));
    WindowFixture window;
    // No ending report: only the control ends it.
    window.modem.voice().setMessageSeconds(2);
    window.modem.voice().setMessageEnd(0);
    QVERIFY(window.start({}, CommandSet::v253()));
    auto *strip = window.control<QWidget>("AnsweringStrip");
    auto *lift = window.control<QLabel>("LiftHandset");
    QVERIFY(strip && !strip->isVisible());

    // The machine's exchange runs in the modem link's waits: what the user does meanwhile
    // comes from the event loop, as these timers do.
    bool stripShown = false, answerHidden = false, dialRefused = false, liftShown = false;
    connect(&window.form->answeringDesk(), &AnsweringDesk::recordingStarted, window.form.get(),
            [&] {
                QTimer::singleShot(300, window.form.get(), [&] {
                    stripShown = strip->isVisible()
                            && window.control<QPushButton>("Listen")->isVisible();
                    answerHidden = !window.control<QPushButton>("Rispuonne")->isVisible();
                    // The line is the machine's: nothing is dialled, and the user is told why.
                    window.form->setToDial(u"123"_s);
                    window.control<QPushButton>("Call")->click();
                    dialRefused = window.messages.size() == 1;
                    window.control<QPushButton>(control.constData())->click();
                });
            });
    connect(&window.form->answeringDesk(), &AnsweringDesk::liftHandset, window.form.get(), [&] {
        QTimer::singleShot(300, window.form.get(), [&] {
            liftShown = lift->isVisible() && lift->text() == u"Lift your telephone's handset"_s
                    && !sent(window.modem, "ATH");
            window.modem.send(ModemSimulator::eventCode('H'));
        });
    });

    window.modem.ring("0401234567");
    QTRY_VERIFY_WITH_TIMEOUT(sent(window.modem, "ATH"), EndMs);
    QVERIFY(stripShown);
    QVERIFY(answerHidden);
    QVERIFY(dialRefused);
    QCOMPARE(liftShown, control == "PickUp");
    QVERIFY(!window.modem.received().contains("ATD"));
    QCOMPARE(window.modem.commands().count("ATH"), 1);
    QVERIFY(window.modem.received().contains(QByteArray("\x10!", 2)));
    QTRY_VERIFY(!strip->isVisible());
    QVERIFY(window.control<QPushButton>("Rispuonne")->isVisible());
    QTRY_COMPARE(callRows().size(), 1);
    QCOMPARE(callRows().constFirst().at(4), outcome);
    // What came before the control is kept either way.
    QVERIFY(QFile::exists(u"messages/"_s + callRows().constFirst().at(5)));
}

void tst_Form1Answering::screeningTakesAtOnce_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QString>("outcome");

    const QByteArrayList taken {"AT+FCLASS=8", "AT+VSM=128,8000", "AT+VLS=1"};
    QTest::newRow("message") << QByteArray("message") << true
                             << taken + QByteArrayList {"AT+VTS=[933,0,12]", "AT+VSD=128,50",
                                                        "AT+VRX", "ATH"}
                             << u"message"_s;
    // The greeting alone (none set: not even the beep), and the line let go.
    QTest::newRow("announce") << QByteArray("announce") << true
                              << taken + QByteArrayList {"ATH"} << u"rejected"_s;
    // The machine off: the call rings as if no rule held.
    QTest::newRow("machine off") << QByteArray("message") << false << QByteArrayList()
                                 << u"missed"_s;
}

void tst_Form1Answering::screeningTakesAtOnce()
{
    QFETCH(QByteArray, action);
    QFETCH(bool, enabled);
    QFETCH(QByteArrayList, commands);
    QFETCH(QString, outcome);
    QVERIFY(enable(AnsweringSettings::MaxRings, enabled));
    WindowFixture window;
    window.modem.voice().setMessageSeconds(1);
    {
        QFile rules(u"screening.csv"_s);
        QVERIFY(rules.open(QIODevice::WriteOnly));
        rules.write("pattern,action,note\n0401234567," + action + ",\n");
    }
    QVERIFY(window.start({}, CommandSet::v253()));
    window.modem.clearReceived();

    window.modem.ring("0401234567");
    if (!commands.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(sent(window.modem, "ATH"), EndMs);
        QCOMPARE(window.modem.commands(), commands);
    }
    // The missed call ends once it no longer rings.
    QTRY_COMPARE_WITH_TIMEOUT(callRows().size(), 1, CallTracker::MissedAfterMs + 5000);
    QCOMPARE(callRows().constFirst().at(4), outcome);
    QCOMPARE(window.modem.commands(), commands);
}

void tst_Form1Answering::hashModemSendsNothing()
{
    QVERIFY(enable(2));
    StandardError err;
    WindowFixture window;
    QVERIFY(window.start());
    window.modem.clearReceived();
    window.modem.ring("0401234567");
    window.modem.sendLine("RING");
    QTRY_COMPARE(window.form->inboundCalls().rowCount(), 1);
    QTest::qWait(2500);
    // Started again, it does not say it twice.
    window.form->ShutDown();
    QCOMPARE(window.form->StartUp(window.modem.portName(), CommandSet::hash()),
             Form1::StartResult::Ready);
    const QString said = QString::fromLocal8Bit(err.text());
    QCOMPARE(said.count(u"V.253"_s), 1);
    QVERIFY(!window.modem.received().contains("AT+V"));
    QVERIFY(!window.modem.received().contains("AT+FCLASS"));
    QVERIFY(!window.modem.received().contains("ATA"));
    QVERIFY(window.messages.isEmpty());
}

QTEST_MAIN(tst_Form1Answering)
#include "tst_form1answering.moc"
