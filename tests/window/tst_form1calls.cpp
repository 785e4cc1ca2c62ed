#include "windowfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

// Calls through the window and the simulated modem: dialling, answering, the caller's
// keypad and caller identification.
class tst_Form1Calls : public QObject
{
    Q_OBJECT
private slots:
    void callDialsTheNumberField();
    void remoteCallerStoresAnEntry_data();
    void remoteCallerStoresAnEntry();
    void callersAreListedAndRecalled();
    void ringSplitAnywhereIsListedOnce();
    void hangupWhileAnswerWaits();
};

void tst_Form1Calls::callDialsTheNumberField()
{
    WindowFixture window;
    QVERIFY(window.start());
    QTest::keyClicks(window.control<QLineEdit>("ToDial"), QStringLiteral("040 12-3"));
    QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATDT040 12-3H"));
}

void tst_Form1Calls::remoteCallerStoresAnEntry_data()
{
    QTest::addColumn<CommandSet::Id>("set");
    QTest::addColumn<QByteArrayList>("commands");

    QTest::newRow("hash") << CommandSet::Id::Hash
                          << QByteArrayList {"ATZ", "AT#CID=1", "AT#CLS=8", "ATA", "AT#VLS=5"};
    // Its keys come framed by tone marks, with silence reports between them: none of those
    // may reach the tone field.
    QTest::newRow("v253") << CommandSet::Id::V253
                          << QByteArrayList {"ATZ", "AT+VCID=1", "AT+FCLASS=8", "ATA", "AT+VLS=1"};
}

void tst_Form1Calls::remoteCallerStoresAnEntry()
{
    QFETCH(CommandSet::Id, set);
    QFETCH(QByteArrayList, commands);
    WindowFixture window;
    QVERIFY(window.start({}, CommandSet::byId(set)));
    QCOMPARE(window.modem.commands(), commands.first(2));
    QTest::mouseClick(window.control<QPushButton>("Rispuonne"), Qt::LeftButton);
    QCOMPARE(window.modem.commands(), commands);

    // Every byte in a write of its own, so a code's byte 16 and its character arrive apart.
    QByteArrayList pieces;
    for (const char byte : ModemSimulator::keyPresses("040*55666*#", set))
        pieces << QByteArray(1, byte);
    QVERIFY(window.sendApart(pieces));

    QCOMPARE(window.form->toDial(), QStringLiteral("040"));
    QCOMPARE(window.form->toName(), QStringLiteral("ko"));
    QCOMPARE(window.form->special(), QString());
    QVERIFY(!window.form->alpha());
    QCOMPARE(window.control<QListView>("Book")->model()->rowCount(), 1);
    QCOMPARE(window.book(), QByteArray("\"ko\",\"040\"\r\n"));
    // The key codes never reached the reply lines: the next command still gets its reply.
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATH"));
    QCOMPARE(window.form->modemLink().buffer().count(), 0);
}

void tst_Form1Calls::callersAreListedAndRecalled()
{
    WindowFixture window;
    // Two entries of one name: the call back goes to the one that called.
    QVERIFY(window.start("\"Bob\",\"0401234\"\r\n\"Bob\",\"0405555\"\r\n"));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    const auto listed = [inCalls] { return inCalls->model()->rowCount(); };
    const auto entry = [inCalls](int row) {
        return inCalls->model()->index(row, 0).data().toString();
    };

    window.modem.ring("0405555", "BOB");
    QTRY_COMPARE(listed(), 1);
    window.modem.ring("555777");
    QTRY_COMPARE(listed(), 2);

    const QRegularExpression form(QStringLiteral("^\\(\\d\\d:\\d\\d:\\d\\d\\) (.*)$"));
    QCOMPARE(form.match(entry(0)).captured(1), QStringLiteral("555777"));
    QCOMPARE(form.match(entry(1)).captured(1), QStringLiteral("Bob"));

    WindowFixture::clickRow(inCalls, 1);
    QCOMPARE(window.form->toDial(), QStringLiteral("0405555"));
    QCOMPARE(window.form->toName(), QStringLiteral("Bob"));
    WindowFixture::clickRow(inCalls, 0);
    QCOMPARE(window.form->toDial(), QStringLiteral("555777"));
    QCOMPARE(window.form->toName(), QString());

    // The ring and caller lines left in the buffer do not disturb the next command.
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATH"));
}

void tst_Form1Calls::ringSplitAnywhereIsListedOnce()
{
    WindowFixture window;
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls")->model();

    const QByteArray burst = ModemSimulator::ringBurst("0401234", "BOB");
    const qsizetype tag = burst.indexOf("NMBR = ");
    // Cuts inside the tag, inside the number and at the line end.
    for (const qsizetype cut : {tag + 2, tag + 9, burst.indexOf("\r\nNAME")}) {
        const int before = inCalls->rowCount();
        QVERIFY(window.sendApart({burst.first(cut), burst.sliced(cut)}));
        QCOMPARE(inCalls->rowCount(), before + 1);
        QVERIFY(inCalls->index(0, 0).data().toString().endsWith(QStringLiteral(") 0401234")));
    }
}

void tst_Form1Calls::hangupWhileAnswerWaits()
{
    WindowFixture window;
    QVERIFY(window.start());
    QByteArrayList finished;
    auto *answer = window.control<QPushButton>("Rispuonne");
    auto *hangup = window.control<QPushButton>("Appicc");
    connect(answer, &QPushButton::clicked, this, [&] { finished << "answer"; });
    connect(hangup, &QPushButton::clicked, this, [&] { finished << "hangup"; });

    // The modem sits on "AT#CLS=8"; the user clicks "Hangup" meanwhile.
    window.modem.holdReplies(true);
    connect(&window.modem, &ModemSimulator::commandReceived, this, [&](const QByteArray &command) {
        if (command != "AT#CLS=8")
            return;
        window.modem.holdReplies(false);
        QTimer::singleShot(0, this, [&] {
            QTest::mouseClick(hangup, Qt::LeftButton);
            window.modem.releaseReplies();
        });
    });
    QTest::mouseClick(answer, Qt::LeftButton);

    // The click handlers connected here run after the window's own, that is once each
    // command sequence has ended: the hang-up ended first, inside the answer's wait.
    QCOMPARE(finished, (QByteArrayList {"hangup", "answer"}));
    QCOMPARE(window.modem.commands().mid(2),
             (QByteArrayList {"AT#CLS=8", "ATH", "ATA", "AT#VLS=5"}));
}

QTEST_MAIN(tst_Form1Calls)
#include "tst_form1calls.moc"
