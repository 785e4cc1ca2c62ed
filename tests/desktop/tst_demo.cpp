#include <common/settingsfile.h>
#include <sim/demomodem.h>
#include <sim/demoscript.h>
#include <sim/modemsimulator.h>
#include <window/form1.h>
#include <window/messages.h>
#include <voice/answeringsettings.h>

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The demo modem's story played against the real window: a call rings and is listed,
// "Answer" opens the line, and the caller's keys store their entry in the phone book file.
class tst_Demo : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answeredCallerStoresTheirEntry_data();
    void answeredCallerStoresTheirEntry();
    void unansweredCallsRingThenWait();
    void answerWithNothingRinging_data();
    void answerWithNothingRinging();
    void answeringMachineTakesTheSecondCallersMessage();

private:
    // Each test's PBook.KDX and calls.csv land in a folder of its own.
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_config;
    QString m_oldCurrent;
};

void tst_Demo::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The settings of this test alone: the answering machine is off unless a test turns it on.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QFile::remove(SettingsFile::path());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_Demo::cleanup()
{
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_Demo::answeredCallerStoresTheirEntry_data()
{
    QTest::addColumn<CommandSet::Id>("set");
    QTest::newRow("hash") << CommandSet::Id::Hash;
    QTest::newRow("v253") << CommandSet::Id::V253;
}

void tst_Demo::answeredCallerStoresTheirEntry()
{
    QFETCH(CommandSet::Id, set);
    const CommandSet &commands = CommandSet::byId(set);
    QList<Messages::Message> messages;
    Messages::setInterceptor([&](const Messages::Message &m) { messages << m; });
    auto noInterceptor = qScopeGuard([] { Messages::setInterceptor({}); });

    ModemSimulator modem;
    modem.setCommandSet(set);
    DemoModem::Timing timing;
    timing.firstRingMs = 0;
    timing.pace = 0.02;
    DemoModem demo(modem, timing);
    QSignalSpy rang(&demo, &DemoModem::rang);
    QSignalSpy done(&demo, &DemoModem::remoteCallerDone);
    QVERIFY(rang.isValid() && done.isValid());
    QVERIFY(modem.start());

    Form1 form;
    QCOMPARE(form.StartUp(modem.portName(), commands), Form1::StartResult::Ready);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The first caller of the script is not in the (empty) book: listed by number.
    const QByteArray number = DemoScript::callers().front().number.toByteArray();
    auto *view = form.findChild<QAbstractItemView *>(QStringLiteral("InCalls"));
    QVERIFY(view);
    const QAbstractItemModel *calls = view->model();
    QTRY_COMPARE_WITH_TIMEOUT(calls->rowCount(), 1, 5000);
    QCOMPARE(rang.size(), 1);
    const QString entry = calls->index(0, 0).data().toString();
    QVERIFY2(entry.endsWith(QLatin1StringView(") ") + QLatin1StringView(number)),
             qPrintable(entry));

    modem.clearReceived();
    auto *answer = form.findChild<QPushButton *>(QStringLiteral("Rispuonne"));
    QVERIFY(answer);
    // The click runs the whole answer sequence in waits of its own; the caller's keys may
    // arrive while the last one still runs.
    QTest::mouseClick(answer, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(done.size() == 1, 10000);

    const QByteArray line = '"' + DemoScript::remoteName().toByteArray() + "\",\""
            + DemoScript::remoteNumber().toByteArray() + "\"\r\n";
    QFile book(QStringLiteral("PBook.KDX"));
    QTRY_VERIFY_WITH_TIMEOUT(book.exists(), 5000);
    QVERIFY(book.open(QIODevice::ReadOnly));
    QCOMPARE(book.readAll(), line);
    QByteArrayList answerCommands;
    for (const Exchange &exchange : commands.answer)
        answerCommands << exchange.command;
    QCOMPARE(modem.commands(), answerCommands);
    QCOMPARE(form.toDial(), QString::fromLatin1(DemoScript::remoteNumber()));
    QCOMPARE(form.toName(), QString::fromLatin1(DemoScript::remoteName()));
    QVERIFY(form.special().isEmpty());
    QVERIFY(messages.isEmpty());

    // Every caller of the script in turn, the one who typed her entry shown by that name.
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Appicc")), Qt::LeftButton);
    QCOMPARE(modem.commands().constLast(), "ATH");
    const auto callers = DemoScript::callers();
    for (qsizetype i = 1; i <= callers.size(); ++i) {
        demo.ringNow();
        QTRY_COMPARE_WITH_TIMEOUT(calls->rowCount(), i + 1, 5000);
        const QByteArray caller = callers[i % callers.size()].number.toByteArray();
        const QString shown = caller == DemoScript::remoteNumber()
                ? QString::fromLatin1(DemoScript::remoteName())
                : QString::fromLatin1(caller);
        const QString latest = calls->index(0, 0).data().toString();
        QVERIFY2(latest.endsWith(QStringLiteral(") ") + shown), qPrintable(latest));
    }
    form.ShutDown();
}

// The schedule the README and --help describe: a call rings four cadences long, gives up,
// and the next rings the wait later, a quarter either way.
void tst_Demo::unansweredCallsRingThenWait()
{
    ModemSimulator modem;
    DemoModem::Timing timing;
    timing.firstRingMs = 0;
    timing.ringEveryMs = 1000;
    timing.pace = 0.02; // a RING every 100 ms: 400 ms of ringing
    DemoModem demo(modem, timing);
    QSignalSpy rang(&demo, &DemoModem::rang);
    QVERIFY(rang.isValid());
    QVERIFY(modem.start());
    QElapsedTimer clock;
    QList<qint64> rangAt;
    connect(&demo, &DemoModem::rang, this, [&] { rangAt << clock.elapsed(); });

    Form1 form;
    clock.start();
    QCOMPARE(form.StartUp(modem.portName()), Form1::StartResult::Ready);
    QTRY_COMPARE_WITH_TIMEOUT(rangAt.size(), 3, 10000);
    for (int i = 1; i < rangAt.size(); ++i) {
        const qint64 apart = rangAt[i] - rangAt[i - 1];
        // Qt's coarse timers may fire up to 5% early; late by up to a second on a busy machine.
        QVERIFY2(apart >= (400 + 750) * 95 / 100 && apart <= 400 + 1250 + 1000,
                 qPrintable(QString::number(apart)));
    }
    form.ShutDown();
}

void tst_Demo::answerWithNothingRinging_data() { answeredCallerStoresTheirEntry_data(); }

// "Answer" pressed with no call: the modem finds no carrier, and no caller types an entry.
void tst_Demo::answerWithNothingRinging()
{
    QFETCH(CommandSet::Id, set);
    const CommandSet &commands = CommandSet::byId(set);

    ModemSimulator modem;
    modem.setCommandSet(set);
    DemoModem::Timing timing;
    timing.firstRingMs = 600000; // no call during the test
    timing.pace = 0.02; // keys, had the caller been put through, every few milliseconds
    DemoModem demo(modem, timing);
    QSignalSpy done(&demo, &DemoModem::remoteCallerDone);
    QVERIFY(done.isValid());
    QVERIFY(modem.start());
    Form1 form;
    QCOMPARE(form.StartUp(modem.portName(), commands), Form1::StartResult::Ready);
    modem.clearReceived();

    // The answer's waits run inside the click: the click comes from the event loop, and the
    // window is closed once the caller would long have typed, which ends a wait still running.
    auto *answer = form.findChild<QPushButton *>(QStringLiteral("Rispuonne"));
    QVERIFY(answer);
    QTimer::singleShot(0, answer, &QPushButton::click);
    QTimer::singleShot(1500, &form, [&form] { form.ShutDown(); });
    QTest::qWait(2000);

    QCOMPARE(modem.commands().value(1), QByteArray("ATA"));
    QCOMPARE(done.size(), 0);
    QVERIFY2(form.special().isEmpty(), qPrintable(form.special()));
    QVERIFY(!QFile::exists(QStringLiteral("PBook.KDX")));
}

// With the answering machine on, the first caller of the script hangs up on it and the second
// leaves a message, as the demo shows a new user.
void tst_Demo::answeringMachineTakesTheSecondCallersMessage()
{
    AnsweringSettings settings;
    settings.enabled = true;
    settings.rings = 2;
    QString error;
    QVERIFY(QDir().mkpath(QFileInfo(SettingsFile::path()).path()));
    QVERIFY2(settings.save(SettingsFile::path(), &error), qPrintable(error));
    Messages::setInterceptor([](const Messages::Message &) {});
    auto noInterceptor = qScopeGuard([] { Messages::setInterceptor({}); });

    ModemSimulator modem;
    modem.setCommandSet(CommandSet::Id::V253);
    DemoModem::Timing timing;
    timing.firstRingMs = 0;
    timing.ringEveryMs = 600000; // the second caller rings when the test says
    timing.pace = 0.02;
    DemoModem demo(modem, timing);
    QVERIFY(modem.start());
    Form1 form;
    QCOMPARE(form.StartUp(modem.portName(), CommandSet::v253()), Form1::StartResult::Ready);

    const auto callers = DemoScript::callers();
    QVERIFY(!callers[0].leavesMessage && callers[1].leavesMessage);
    QFile calls(QStringLiteral("calls.csv"));
    const auto lines = [&calls] {
        if (!calls.open(QIODevice::ReadOnly))
            return QByteArrayList();
        const QByteArrayList read = calls.readAll().split('\n');
        calls.close();
        return read;
    };
    // The first hangs up when the machine answers: nothing is kept.
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 3, 15000);
    QVERIFY2(lines().at(1).contains(callers[0].number.toByteArray())
                     && lines().at(1).contains(",missed,"),
             lines().at(1).constData());

    demo.ringNow();
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 4, 20000);
    const QByteArray line = lines().at(2);
    QVERIFY2(line.contains(callers[1].number.toByteArray()) && line.contains(",message,"),
             line.constData());
    const QStringList kept = QDir(QStringLiteral("messages")).entryList({QStringLiteral("*.wav")});
    QCOMPARE(kept.size(), 1);
    QVERIFY(line.contains(kept.first().toUtf8()));
    QVERIFY(kept.first().endsWith(QLatin1StringView(callers[1].number) + QStringLiteral(".wav")));
    form.ShutDown();
}

QTEST_MAIN(tst_Demo)
#include "tst_demo.moc"
