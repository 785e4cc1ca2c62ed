#include "processfigures.h"

#include <window/form1.h>

#include <sim/modemsimulator.h>

#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

// The modem's device disappears after start-up (a USB modem pulled out; here the
// pseudo-terminal's other side closed): the program says why and ends with status 1, it does
// not spin meanwhile, and the phone book file is left as it was.
class tst_DeviceLoss : public QObject
{
    Q_OBJECT
public:
    enum class Moment {
        StartUpWait, // waiting for the reply to "ATZ"
        Idle, // the window up, nothing going on
        CommandWait, // waiting for the reply to "ATH"
    };
    Q_ENUM(Moment)

private slots:
    void init();
    void cleanup();
    void lostInTheWindow_data();
    void lostInTheWindow();
    void lostUnderTheProgram_data();
    void lostUnderTheProgram();

private:
    void unplugOn(ModemSimulator &modem, const QByteArray &command);
    QByteArray bookBytes() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

namespace {
// What the system says of a hung-up terminal; not a stale errno of some earlier call.
QString hangUpReason() { return QString::fromLocal8Bit(std::strerror(EIO)); }

const QByteArray Book = "\"alice\",\"0401\"\r\n\"bob\",\"0402\"\r\n";
// A busy loop takes a whole core; an idle one a few milliseconds a second.
constexpr double MaxIdleCpuShare = 0.2;
} // namespace

void tst_DeviceLoss::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QFile book(QStringLiteral("PBook.KDX"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    QCOMPARE(book.write(Book), Book.size());
}

void tst_DeviceLoss::cleanup()
{
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_DeviceLoss::unplugOn(ModemSimulator &modem, const QByteArray &command)
{
    modem.holdReplies(true);
    connect(&modem, &ModemSimulator::commandReceived, &modem,
            [&modem, command](const QByteArray &received) {
                if (received == command)
                    modem.unplug();
            });
}

QByteArray tst_DeviceLoss::bookBytes() const
{
    QFile book(m_dir->filePath(QStringLiteral("PBook.KDX")));
    return book.open(QIODevice::ReadOnly) ? book.readAll() : QByteArray("(unreadable)");
}

void tst_DeviceLoss::lostInTheWindow_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::newRow("during the start-up wait") << Moment::StartUpWait;
    QTest::newRow("while idle") << Moment::Idle;
    QTest::newRow("during a command's wait") << Moment::CommandWait;
}

void tst_DeviceLoss::lostInTheWindow()
{
    QFETCH(Moment, moment);
    ModemSimulator modem;
    QVERIFY2(modem.start(), qPrintable(modem.errorString()));
    Form1 form;
    QSignalSpy failed(&form, &Form1::portFailed);
    QVERIFY(failed.isValid());

    if (moment == Moment::StartUpWait) {
        unplugOn(modem, "ATZ");
        QCOMPARE(form.StartUp(modem.portName()), Form1::StartResult::PortFailed);
        QCOMPARE(failed.size(), 1);
        QVERIFY2(form.startError().contains(failed[0][0].toString()),
                 qPrintable(form.startError()));
    } else {
        QCOMPARE(form.StartUp(modem.portName()), Form1::StartResult::Ready);
        if (moment == Moment::Idle) {
            modem.unplug();
            QTRY_COMPARE(failed.size(), 1);
        } else {
            unplugOn(modem, "ATH");
            // The click's wait runs here and ends with the loss.
            form.findChild<QPushButton *>(QStringLiteral("Appicc"))->click();
            QCOMPARE(failed.size(), 1);
            QCOMPARE(form.modemLink().waitDepth(), 0);
        }
    }
    const QString reason = failed[0][0].toString();
    qInfo() << "the platform says:" << reason;
    QCOMPARE(reason, hangUpReason());
    QVERIFY(!form.serialPort().isOpen());
    // Nothing waits on a port that is gone: a later command gives up at once.
    QVERIFY(!form.modemLink().SendCommand("ATH", "OK"));

    const double before = ProcessFigures::cpuSeconds();
    QTest::qWait(1000);
    const double used = ProcessFigures::cpuSeconds() - before;
    qInfo("CPU in the second after the loss: %.3f s", used);
    QVERIFY2(used < MaxIdleCpuShare, "the event loop spins on the lost device");
    QCOMPARE(failed.size(), 1);
    QCOMPARE(bookBytes(), Book);
}

void tst_DeviceLoss::lostUnderTheProgram_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::newRow("during the start-up wait") << Moment::StartUpWait;
    QTest::newRow("while idle") << Moment::Idle;
}

// The executable as the user runs it: the loss is reported on standard error and in a dialog
// (offscreen here, so ended from outside), and the program ends with status 1.
void tst_DeviceLoss::lostUnderTheProgram()
{
    QFETCH(Moment, moment);
    ModemSimulator modem;
    QVERIFY2(modem.start(), qPrintable(modem.errorString()));
    if (moment == Moment::StartUpWait)
        unplugOn(modem, "ATZ");

    QProcess program;
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(VARNEL_BINARY), {QStringLiteral("--port"), modem.portName()});
    QVERIFY(program.waitForStarted());
    if (moment == Moment::Idle) {
        QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("AT#CID=1"), 20000);
        // The last "OK" taken: the program is past start-up with its window up.
        QTRY_COMPARE_WITH_TIMEOUT(modem.unreadByProgram(), 0, 10000);
        QTest::qWait(200);
        QCOMPARE(program.state(), QProcess::Running);
        modem.unplug();
    }

    QByteArray errors;
    const QByteArray reported =
            modem.portName().toLocal8Bit() + " failed: " + hangUpReason().toLocal8Bit();
    QTRY_VERIFY2_WITH_TIMEOUT((errors += program.readAllStandardError()).contains(reported),
                              errors.constData(), 20000);

    // The dialog is up; the program waits for the user and does nothing else.
    QCOMPARE(program.state(), QProcess::Running);
    const double before = ProcessFigures::cpuSeconds(program.processId());
    QTest::qWait(1000);
    const double used = ProcessFigures::cpuSeconds(program.processId()) - before;
    qInfo("CPU of the program in the second after the loss: %.3f s", used);
    QVERIFY(before >= 0);
    QVERIFY2(used < MaxIdleCpuShare, "the program spins on the lost device");

    ::kill(pid_t(program.processId()), SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 10000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(bookBytes(), Book);
}

QTEST_MAIN(tst_DeviceLoss)
#include "tst_deviceloss.moc"
