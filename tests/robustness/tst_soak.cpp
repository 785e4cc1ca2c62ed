#include "processfigures.h"

#include <window/form1.h>
#include <window/messages.h>

#include <sim/modemsimulator.h>

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// A long day on the line, through the pseudo-terminal: rings with caller lines, a caller
// typing numbers and names on their keypad, and the user answering, dialling and hanging up.
class tst_Soak : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void longRun();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

namespace {

constexpr int Rounds = 400;
constexpr int RingsPerRound = 50; // 20,000 rings
constexpr int KeysPerRound = 50; // 20,000 key codes
// Each round: "Answer" (three commands), "Call" and "Hangup": 2,000 exchanges.
constexpr int ExchangesPerRound = 5;
constexpr int WarmUpRounds = Rounds / 10;
// A listed call holds an item and its text of some 20 characters; far below this.
constexpr qint64 MaxBytesPerListedCall = 2048;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so resident memory grows with every
// allocation; its leak check at exit stands in for the bound there.
constexpr bool ResidentMemoryMeaningful = false;
#else
constexpr bool ResidentMemoryMeaningful = true;
#endif

// Runs the event loop until done() or the time is up, waking at least every 100 ms.
bool waitUntil(const std::function<bool()> &done, int milliseconds = 20000)
{
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray callerNumber(int ring) { return "04" + QByteArray::number(ring).rightJustified(6, '0'); }

// What a caller types for one phone book entry: a number of the digits 5 to 9 (so that no
// caller number lies within it or it within one), "*", the name "hol" in letters ("44" h,
// "666" o, "0" to start a new letter, "555" l), "*", and on every fifth entry "#" to store it.
struct KeyedEntry
{
    QByteArray number;
    QByteArray keys;
    bool stored;
};

KeyedEntry keyedEntry(int index)
{
    KeyedEntry entry;
    for (int n = index, digit = 0; digit < 10; ++digit, n /= 5)
        entry.number += char('5' + n % 5);
    entry.stored = index % 5 == 4;
    entry.keys = entry.number + "*44666" + "0555*" + (entry.stored ? "#" : "");
    return entry;
}

} // namespace

void tst_Soak::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_Soak::cleanup()
{
    Messages::setInterceptor({});
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_Soak::longRun()
{
    QStringList messages;
    Messages::setInterceptor([&](const Messages::Message &message) { messages << message.text; });
    ModemSimulator modem;
    QVERIFY2(modem.start(), qPrintable(modem.errorString()));
    Form1 form;
    QCOMPARE(form.StartUp(modem.portName()), Form1::StartResult::Ready);
    auto *inCallsView = form.findChild<QAbstractItemView *>(QStringLiteral("InCalls"));
    QVERIFY(inCallsView);
    const QAbstractItemModel *inCalls = inCallsView->model();
    ModemLink &link = form.modemLink();

    int exchanges = 0;
    // Every exchange ends with its own reply: a wait still running after 20 s is given up,
    // which fails the test instead of hanging it.
    auto click = [&](const char *button, int commands) {
        const qsizetype before = modem.commands().size();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, &link, &ModemLink::abandonWaits);
        watchdog.start(20000);
        form.findChild<QPushButton *>(QLatin1StringView(button))->click();
        exchanges += commands;
        return !link.isAbandoned() && link.waitDepth() == 0
                && modem.commands().size() == before + commands;
    };

    int rings = 0;
    int keys = 0;
    int entries = 0;
    int stored = 0;
    qint64 rssWarm = 0;
    int listedWarm = 0;
    const qint64 rssStart = ProcessFigures::residentBytes();
    QElapsedTimer clock;
    clock.start();

    for (int round = 0; round < Rounds; ++round) {
        QVERIFY2(click("Rispuonne", 3), "an answer's exchange did not end");

        while (keys < (round + 1) * KeysPerRound) {
            const KeyedEntry entry = keyedEntry(entries++);
            QByteArray codes;
            for (const char key : entry.keys)
                codes += ModemSimulator::keyCode(key);
            modem.send(codes);
            keys += int(entry.keys.size());
            stored += entry.stored ? 1 : 0;
            const QString number = QString::fromLatin1(entry.number);
            QVERIFY2(waitUntil([&] {
                         return form.toDial() == number && form.toName() == u"hol"
                                 && form.special().isEmpty() && !form.alpha();
                     }),
                     qPrintable(QStringLiteral("keys of entry %1 lost: %2 / %3 / %4")
                                        .arg(entries)
                                        .arg(form.toDial(), form.toName(), form.special())));
        }

        QByteArray burst;
        for (int i = 0; i < RingsPerRound; ++i)
            burst += ModemSimulator::ringBurst(callerNumber(rings++));
        modem.send(burst);
        QVERIFY2(waitUntil([&] { return inCalls->rowCount() >= rings; }),
                 qPrintable(QStringLiteral("%1 of %2 calls listed")
                                    .arg(inCalls->rowCount())
                                    .arg(rings)));

        QVERIFY2(click("Call", 1), "a dial's exchange did not end");
        QVERIFY2(click("Appicc", 1), "a hang-up's exchange did not end");

        if (round + 1 == WarmUpRounds) {
            rssWarm = ProcessFigures::residentBytes();
            listedWarm = inCalls->rowCount();
        }
    }
    const qint64 rssEnd = ProcessFigures::residentBytes();

    QCOMPARE(exchanges, Rounds * ExchangesPerRound);
    QCOMPARE(rings, Rounds * RingsPerRound);
    QVERIFY(keys >= Rounds * KeysPerRound);
    QCOMPARE(form.phoneBook().BookCount(), stored);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));

    // Every caller listed once, with the time in front.
    QCOMPARE(inCalls->rowCount(), rings);
    QSet<QString> callers;
    for (int row = 0; row < inCalls->rowCount(); ++row) {
        const QString entry = inCalls->index(row, 0).data().toString();
        QVERIFY2(entry.size() > 11 && entry.startsWith(u'(') && entry.mid(9, 2) == u") ",
                 qPrintable(entry));
        callers.insert(entry.mid(11));
    }
    QCOMPARE(callers.size(), rings);
    for (int ring = 0; ring < rings; ++ring)
        QVERIFY2(callers.contains(QString::fromLatin1(callerNumber(ring))), callerNumber(ring));

    const double perCall = double(rssEnd - rssWarm) / double(rings - listedWarm);
    qInfo("%d rings, %d key codes (%d entries stored), %d exchanges in %.1f s", rings, keys, stored,
          exchanges, double(clock.elapsed()) / 1000);
    qInfo("RSS at start %.1f MiB, after %d listed calls %.1f MiB, at the end %.1f MiB",
          double(rssStart) / 1048576, listedWarm, double(rssWarm) / 1048576,
          double(rssEnd) / 1048576);
    qInfo("growth per listed call after warm-up: %.0f bytes", perCall);
    if (ResidentMemoryMeaningful)
        QVERIFY2(perCall < MaxBytesPerListedCall, "memory grows beyond the listed calls");
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
