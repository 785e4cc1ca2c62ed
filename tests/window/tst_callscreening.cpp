/*
 * Tests call screening end to end. Rules go into screening.csv and settings into varnel.conf under
 * a temporary XDG_CONFIG_HOME. The window starts on the simulated modem with a phone book and a
 * command set, and CallerScript or direct rings play the callers. Tests then read the commands the
 * modem received, the rows of the InCalls view and the lines of calls.csv. ATH1 is counted as a
 * rejected call, and each call's calls.csv line gives its outcome: rejected, answered, busy or
 * missed.
 */
#include "windowfixture.h"

#include <sim/callerscript.h>
#include <window/callscreen.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Screening through the real window, the pseudo-terminal and callers the simulator plays:
// which calls are picked up and dropped, which ring on, and what each call's line in
// calls.csv says became of it.
class tst_CallScreening : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rejectedBeforeSecondRing_data();
    void rejectedBeforeSecondRing();
    void ringRuleBeatsPrefixReject();
    void knownModeAndRepeatCaller();
    void callWaitingDuringAnsweredCallSendsNothing();
    void failedAnswerEndsItsWait();
    void rejectDroppedWhileCommandWaits();
    void callWithoutCallerIdListedOnce();
    void damagedRulesLineSkippedAndReported();
    void noRulesNoSettingsSendNothingNew();

private:
    // Creates missing folders first. A failed open fails the test through QVERIFY, which returns
    // only from this helper, so the caller carries on.
    static void writeFile(const QString &path, const QByteArray &bytes);
    // The window started on the modem with this phone book and screening.csv (null: none).
    bool start(WindowFixture &window, const QByteArray &rules,
               const QByteArray &book = "\"Alice\",\"0401234567\"\r\n",
               const CommandSet &commands = CommandSet::hash());
    static QList<QByteArray> historyLines();
    static int count(const QList<QByteArray> &commands, const QByteArray &command)
    {
        // Counts exact matches of the whole command text.
        return int(commands.count(command));
    }

    // Temporary root given to XDG_CONFIG_HOME in every init.
    QTemporaryDir m_config;
};

void tst_CallScreening::init()
{
    // The settings file of each test its own, never the user's.
    QVERIFY(m_config.isValid());
    // Removes only the settings file, so a setting written by one test does not reach the next.
    QFile::remove(m_config.filePath(u"varnel/varnel.conf"_s));
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void tst_CallScreening::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool tst_CallScreening::start(WindowFixture &window, const QByteArray &rules,
                               const QByteArray &book, const CommandSet &commands)
{
    // A null array, as {} gives, writes no file; an empty but non-null one would write an empty
    // file.
    if (!rules.isNull())
        writeFile(u"screening.csv"_s, rules);
    return window.start(book, commands);
}

QList<QByteArray> tst_CallScreening::historyLines()
{
    QFile file(u"calls.csv"_s);
    // No file yet gives no lines.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Assumes a header first and a line end after the last line, as the two removals below rely
    // on.
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeFirst(); // the header
    lines.removeLast(); // empty, behind the last line end
    return lines;
}

void tst_CallScreening::rejectedBeforeSecondRing_data()
{
    // The exact-number row shows that spaces, hyphens and dots in a pattern still match the
    // caller's plain digits; the withheld row uses P as both caller and pattern.
    QTest::addColumn<QByteArray>("caller");
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("set");

    QTest::newRow("prefix, #") << "0900123456"_ba << "0900*,reject,premium\r\n"_ba
                               << int(CommandSet::Id::Hash);
    QTest::newRow("prefix, V.253") << "0900123456"_ba << "0900*,reject,premium\r\n"_ba
                                   << int(CommandSet::Id::V253);
    QTest::newRow("exact number with separators")
            << "0612345678"_ba << "\"061 234-56.78\",reject,\r\n"_ba << int(CommandSet::Id::Hash);
    QTest::newRow("withheld") << "P"_ba << "P,reject,\r\n"_ba << int(CommandSet::Id::Hash);
}

void tst_CallScreening::rejectedBeforeSecondRing()
{
    QFETCH(QByteArray, caller);
    QFETCH(QByteArray, rule);
    QFETCH(int, set);
    // Set ids travel as int in the data table and are turned back into the command set here.
    const CommandSet &commands = CommandSet::byId(CommandSet::Id(set));
    WindowFixture window;
    QVERIFY(start(window, "pattern,action,note\r\n" + rule, "\"Alice\",\"0401234567\"\r\n",
                  commands));

    QElapsedTimer clock;
    clock.start();
    QHash<QByteArray, qint64> sentAt;
    // Records when each command arrived, keyed by its text, so the gap between ATH1 and ATH can be
    // measured.
    connect(&window.modem, &ModemSimulator::commandReceived, this,
            [&](const QByteArray &command) { sentAt.insert(command, clock.elapsed()); });
    CallerScript script(window.modem, {{caller, 3, 0}});
    // With rings 1800 apart, a reject sent after the first RING has to land before the second.
    script.setRingCadence(1800);
    QSignalSpy started(&script, &CallerScript::callStarted);
    QSignalSpy dropped(&script, &CallerScript::callerDropped);
    QSignalSpy gaveUp(&script, &CallerScript::callerGaveUp);
    script.start();

    QTRY_COMPARE(dropped.size(), 1); // ATH1 while it still rang: before the second RING
    QTRY_VERIFY(sentAt.contains("ATH"));
    QVERIFY(sentAt.contains("ATH1"));
    // ATH must follow ATH1 by 800 to 2000 on the clock: ATH1 at 2100 and ATH at 3200 gives 1100
    // and passes.
    const qint64 pause = sentAt.value("ATH") - sentAt.value("ATH1");
    QVERIFY2(pause >= 800 && pause <= 2000, qPrintable(QString::number(pause)));
    QCOMPARE(gaveUp.size(), 0);

    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    // A rejected call is still listed once in the window.
    QCOMPARE(inCalls->rowCount(), 1);
    QTRY_COMPARE(historyLines().size(), 1);
    // The caller quoted, an empty name because the number is not in the book, then rejected.
    QVERIFY2(historyLines()[0].contains(",\"" + caller + "\",\"\",rejected,"),
             historyLines()[0].constData());
    QVERIFY(window.messages.isEmpty());
}

void tst_CallScreening::ringRuleBeatsPrefixReject()
{
    WindowFixture window;
    // Both rules match 0900555123, and that caller must ring through; only 0900777123 is rejected.
    QVERIFY(start(window, "pattern,action,note\r\n0900555*,ring,\r\n0900*,reject,\r\n"));
    CallerScript script(window.modem, {{"0900555123", 2, 0}, {"0900777123", 2, 0}});
    script.setRingCadence(1200);
    QSignalSpy dropped(&script, &CallerScript::callerDropped);
    QSignalSpy gaveUp(&script, &CallerScript::callerGaveUp);
    script.start();

    QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 10000);
    QCOMPARE(gaveUp.size(), 1); // the first rang to the end
    QCOMPARE(dropped.first().first().toByteArray(), "0900777123"_ba);
    QCOMPARE(count(window.modem.commands(), "ATH1"), 1);
}

void tst_CallScreening::knownModeAndRepeatCaller()
{
    // Known mode with reject for unknown callers turns away numbers outside the phone book.
    writeFile(m_config.filePath(u"varnel/varnel.conf"_s),
              "[Screening]\nmode=known\nunknownAction=reject\n");
    WindowFixture window;
    QVERIFY(start(window, {}));
    // Alice is in the book; the stranger is rejected, then rings through when trying again
    // within the repeat window.
    CallerScript script(window.modem, {{"0401234567", 2, 0}, {"0612345678", 2, 0},
                                       {"0612345678", 2, 0}});
    script.setRingCadence(1200);
    QSignalSpy dropped(&script, &CallerScript::callerDropped);
    QSignalSpy finished(&script, &CallerScript::finished);
    script.start();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    // One reject, for the stranger's first try, yet all three calls are listed.
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().first().toByteArray(), "0612345678"_ba);
    QCOMPARE(count(window.modem.commands(), "ATH1"), 1);
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    QCOMPARE(inCalls->rowCount(), 3);
}

void tst_CallScreening::callWaitingDuringAnsweredCallSendsNothing()
{
    WindowFixture window;
    QVERIFY(start(window, "pattern,action,note\r\n0612345678,reject,\r\n"));
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    window.modem.ring("0401234567");
    QTRY_COMPARE(inCalls->rowCount(), 1);
    QTest::mouseClick(window.control<QPushButton>("Rispuonne"), Qt::LeftButton);
    // Commands sent so far, the baseline once the call is answered.
    const qsizetype sent = window.modem.commands().size();

    // A second caller's identification, heard during the call.
    window.modem.sendLine("NMBR = 0612345678");
    // The second caller is listed, and for 300 after that the command count stays at the baseline:
    // the reject rule sends nothing during a call.
    QTRY_COMPARE(inCalls->rowCount(), 2);
    QTest::qWait(300);
    QCOMPARE(window.modem.commands().size(), sent);
    QTRY_COMPARE(historyLines().size(), 2);
    // The answered call is logged first, then the second caller as busy.
    QVERIFY2(historyLines()[0].contains(",answered,"), historyLines()[0].constData());
    QVERIFY2(historyLines()[1].contains(",\"0612345678\",\"\",busy,"),
             historyLines()[1].constData());

    // After Hangup the same caller is rejected again.
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    window.modem.ring("0612345678");
    QTRY_COMPARE(count(window.modem.commands(), "ATH1"), 1);
}

// The caller hung up as Answer went out: the modem's NO CARRIER ends the answer, which the
// user is told; the call is not taken for answered, and screening goes on.
void tst_CallScreening::failedAnswerEndsItsWait()
{
    WindowFixture window;
    QVERIFY(start(window, "pattern,action,note\r\n0900*,reject,spam\r\n"));
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    window.modem.ring("0401234567");
    QTRY_COMPARE(inCalls->rowCount(), 1);
    // ATA gets NO CARRIER instead of its usual reply.
    window.modem.setReply("ATA", "NO CARRIER");
    QTest::mouseClick(window.control<QPushButton>("Rispuonne"), Qt::LeftButton);
    // By the time the click returns, the answer's wait has closed and AT#VLS=5 was not sent.
    QCOMPARE(window.form->modemLink().waitDepth(), 0);
    QVERIFY(!window.modem.commands().contains("AT#VLS=5"));
    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().title, u"Call not answered"_s);
    QVERIFY2(window.messages.first().text.contains(u"NO CARRIER"),
             qPrintable(window.messages.first().text));

    // Screening still works after the failure. The failed call is logged as missed, with Alice's
    // name from the book.
    window.modem.ring("0900111222");
    QTRY_COMPARE(count(window.modem.commands(), "ATH1"), 1);
    QTRY_COMPARE(historyLines().size(), 1);
    QVERIFY2(historyLines()[0].contains(",\"0401234567\",\"Alice\",missed,"),
             historyLines()[0].constData());
}

void tst_CallScreening::rejectDroppedWhileCommandWaits()
{
    WindowFixture window;
    QVERIFY(start(window, "pattern,action,note\r\n0612345678,reject,\r\n"));
    // Replies are held, so the dial's command stays waiting for one.
    window.modem.holdReplies(true);
    window.form->setToDial(u"0409999"_s);
    // The dial waits for its reply while the caller's number arrives; the test's own waits
    // run inside the dial's, so what follows the click is timed beforehand.
    QTimer::singleShot(0, this, [&] { window.control<QPushButton>("Call")->click(); });
    QTimer::singleShot(300, this, [&] { window.modem.ring("0612345678"); });
    QTimer::singleShot(1000, this, [&] {
        window.modem.holdReplies(false);
        window.modem.releaseReplies();
    });
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    QTRY_COMPARE(inCalls->rowCount(), 1);
    // The dial's wait has ended, and the caller was listed while it lasted.
    QTRY_COMPARE(window.form->modemLink().waitDepth(), 0);
    QVERIFY(window.modem.commands().contains("ATDT0409999H"));
    QTest::qWait(300);
    // Not sent later either: a reject seconds late would cut into whatever comes next.
    QCOMPARE(count(window.modem.commands(), "ATH1"), 0);
}

void tst_CallScreening::callWithoutCallerIdListedOnce()
{
    WindowFixture window;
    QVERIFY(start(window, {}));
    // The same '-' is what calls.csv must show for this caller.
    CallerScript script(window.modem, {{"-", 3, 0}});
    script.setRingCadence(300);
    QSignalSpy finished(&script, &CallerScript::finished);
    script.start();
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    QTRY_COMPARE(inCalls->rowCount(), 1);
    QVERIFY2(inCalls->index(0, 0).data().toString().endsWith(u") No caller ID"_s),
             qPrintable(inCalls->index(0, 0).data().toString()));
    // Still one row once the caller is done: its later rings add none.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QCOMPARE(inCalls->rowCount(), 1);
    // calls.csv is read right after the window closes, with no polling.
    window.form->close();
    QCOMPARE(historyLines().size(), 1);
    QVERIFY2(historyLines()[0].contains(",\"-\",\"\",missed,"), historyLines()[0].constData());
    // Nothing of the new to the modem: it was never told about this call.
    QCOMPARE(window.modem.commands(), (QList<QByteArray> {"ATZ", "AT#CID=1"}));
}

void tst_CallScreening::damagedRulesLineSkippedAndReported()
{
    WindowFixture window;
    QVERIFY(start(window, "pattern,action,note\r\n0900*,bounce,\r\n0612345678,reject,\r\n"));
    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages[0].kind, Messages::Kind::Warning);
    QVERIFY2(window.messages[0].text.contains(u"screening.csv, line 2"_s),
             qPrintable(window.messages[0].text));
    // Said once: reading the rules again after a change does not say it again.
    window.form->callScreen().reload();
    QCOMPARE(window.messages.size(), 1);
    // The other rules hold.
    window.modem.ring("0612345678");
    QTRY_COMPARE(count(window.modem.commands(), "ATH1"), 1);
}

void tst_CallScreening::noRulesNoSettingsSendNothingNew()
{
    WindowFixture window;
    QVERIFY(start(window, {}));
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    // A premium prefix, P and an ordinary number, 50 apart, with no rules and no settings.
    for (const QByteArray number : {"0900123456"_ba, "P"_ba, "0612345678"_ba}) {
        window.modem.ring(number);
        QTest::qWait(50);
    }
    QTRY_COMPARE(inCalls->rowCount(), 3);
    // A further wait before comparing, so that a late command would still be caught.
    QTest::qWait(200);
    QCOMPARE(window.modem.commands(), (QList<QByteArray> {"ATZ", "AT#CID=1"}));
    QVERIFY(window.messages.isEmpty());
}

QTEST_MAIN(tst_CallScreening)
#include "tst_callscreening.moc"
