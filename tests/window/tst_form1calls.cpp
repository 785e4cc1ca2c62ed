#include "windowfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>

// Calls through the window and the simulated modem: dialling, answering, the caller's
// keypad and caller identification.
class tst_Form1Calls : public QObject
{
    Q_OBJECT
private slots:
    void callDialsTheNumberField();
    void failedDialIsToldAndEndsItsWait_data();
    void failedDialIsToldAndEndsItsWait();
    void remoteCallerStoresAnEntry_data();
    void remoteCallerStoresAnEntry();
    void toneFieldKeepsWhatTheKeysGave();
    void longToneTextShowsItsEnd();
    void endingTheProgramStopsAFlood_data();
    void endingTheProgramStopsAFlood();
    void commandDuringAFlood();
    void callersAreListedAndRecalled();
    void ringSplitAnywhereIsListedOnce();
    void callerIdFormats_data();
    void callerIdFormats();
    void hangupWhileAnswerWaits();
    void tooManyNestedWaitsRefuseTheNextCommand();
};

void tst_Form1Calls::callDialsTheNumberField()
{
    WindowFixture window;
    QVERIFY(window.start());
    QTest::keyClicks(window.control<QLineEdit>("ToDial"), QStringLiteral("040 12-3"));
    QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATDT040 12-3H"));
}

void tst_Form1Calls::failedDialIsToldAndEndsItsWait_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no dial tone") << QByteArray("NO DIALTONE");
    QTest::newRow("busy") << QByteArray("BUSY");
    QTest::newRow("refused, in lower case") << QByteArray("error");
}

// Every failed dial would otherwise leave a wait behind that its reply never ends, and the
// user, told nothing, clicks Call again: soon not even Hangup would go out.
void tst_Form1Calls::failedDialIsToldAndEndsItsWait()
{
    QFETCH(QByteArray, reply);
    WindowFixture window;
    QVERIFY(window.start());
    window.modem.setReply("ATDT*", reply);
    window.form->setToDial(QStringLiteral("0401"));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
        QCOMPARE(window.form->modemLink().waitDepth(), 0);
        QCOMPARE(window.messages.size(), attempt);
        QCOMPARE(window.messages.last().title, QStringLiteral("Number not dialled"));
        QVERIFY2(window.messages.last().text.contains(QString::fromLatin1(reply)),
                 qPrintable(window.messages.last().text));
    }
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATH"));
    QCOMPARE(window.messages.size(), 3);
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

// Key codes as the modem sends them: the byte 16 before each key.
static QByteArray keyCodes(const QByteArray &keys)
{
    QByteArray codes;
    for (const char key : keys)
        codes += '\x10' + QByteArray(1, key);
    return codes;
}

void tst_Form1Calls::toneFieldKeepsWhatTheKeysGave()
{
    WindowFixture window;
    QVERIFY(window.start());
    auto *special = window.control<QPlainTextEdit>("Special");

    // A no-break space and a CR in a number, the no-break space in a name, then "#".
    QVERIFY(window.sendApart({keyCodes("0\xa0\r1"), keyCodes("*2\xa0"), keyCodes("*#")}));
    QCOMPARE(window.form->toDial(), QStringLiteral("0\u00a0\r1"));
    QCOMPARE(window.form->toName(), QStringLiteral("a\u00a0"));
    QCOMPARE(window.book(), QByteArray("\"a\xc2\xa0\",\"0\xc2\xa0\r1\"\r\n"));

    // The user types into the field behind the keys; "Copy" moves both as they were.
    QVERIFY(window.sendApart({keyCodes("\xa0\r")}));
    QTRY_COMPARE(special->document()->toRawText(), QStringLiteral("\u00a0\u2029"));
    special->setFocus();
    QTest::keyClicks(special, QStringLiteral("5"));
    QVERIFY(window.sendApart({keyCodes("6")}));
    QCOMPARE(window.form->special(), QStringLiteral("\u00a0\r56"));
    QTest::mouseClick(window.control<QPushButton>("MsgCopy"), Qt::LeftButton);
    QCOMPARE(window.form->toDial(), QStringLiteral("\u00a0\r56"));
    QCOMPARE(special->document()->toRawText(), QString());

    // Letters changed and typed within one notification show as they end up.
    QVERIFY(window.sendApart({keyCodes("*2226")}));
    QCOMPARE(window.form->special(), QStringLiteral("cm"));
    QTRY_COMPARE(special->document()->toRawText(), QStringLiteral("cm"));
}

void tst_Form1Calls::longToneTextShowsItsEnd()
{
    WindowFixture window;
    QVERIFY(window.start());
    auto *special = window.control<QPlainTextEdit>("Special");

    // Far more than anyone types: the field shows the end, the whole text stays.
    QByteArray keys;
    for (int i = 0; i < 1000; ++i)
        keys += char('0' + i % 10);
    QVERIFY(window.sendApart({keyCodes(keys.first(600)), keyCodes(keys.sliced(600))}));
    QCOMPARE(window.form->special(), QString::fromLatin1(keys));
    const auto showsTheEnd = [&] {
        const QString shown = special->document()->toRawText();
        return shown.size() < 600 && shown.startsWith(u'\u2026')
                && keys.endsWith(shown.sliced(1).toLatin1());
    };
    QTRY_VERIFY2(showsTheEnd(), qPrintable(special->document()->toRawText()));
    QVERIFY(special->isReadOnly());

    QTest::mouseClick(window.control<QPushButton>("MsgCopy"), Qt::LeftButton);
    QCOMPARE(window.form->toDial(), QString::fromLatin1(keys));
    QCOMPARE(special->document()->toRawText(), QString());
    QVERIFY(!special->isReadOnly());
}

void tst_Form1Calls::endingTheProgramStopsAFlood_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("signal") << false;
    QTest::newRow("window closed") << true;
}

void tst_Form1Calls::endingTheProgramStopsAFlood()
{
    QFETCH(bool, closeWindow);
    WindowFixture window;
    QVERIFY(window.start());
    window.form->setToName(QStringLiteral("Ko"));
    window.form->setToDial(QStringLiteral("040"));

    // A flood of "#", each storing the fields and rewriting the file. The program is told to
    // end while it takes the first bytes the port handed over.
    qsizetype firstRead = 0;
    connect(&window.form->serialPort(), &SerialPort::bytesReceived, this, [&] {
        if (firstRead++ > 0)
            return;
        QTimer::singleShot(0, this, [&] {
            if (closeWindow)
                window.form->close();
            else
                window.form->ShutDown(); // as SIGTERM does
        });
    });
    // All of it waits in the device at once: a program that took a flood to its end before
    // serving events would store every one. Each rewrite of the growing file takes a good
    // part of a millisecond, so the flood lasts far longer than a frame.
    constexpr int Keys = 2000;
    window.modem.send(keyCodes(QByteArray(Keys, '#')));
    QTRY_VERIFY(!window.form->serialPort().isOpen());
    QCOMPARE(window.form->isVisible(), !closeWindow);
    // It ended after the first frame, not after every "#" the port had received.
    const int stored = window.form->phoneBook().BookCount();
    QVERIFY2(stored >= ModemLink::IntakeSlice / 2 && stored < Keys, QByteArray::number(stored));
}

void tst_Form1Calls::commandDuringAFlood()
{
    WindowFixture window;
    QVERIFY(window.start());
    window.form->setToDial(QStringLiteral("1"));
    ModemLink &link = window.form->modemLink();
    // A wait that does not end fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &link, &ModemLink::abandonWaits);
    watchdog.start(10000);

    // The user clicks "Call" as the first keys of a flood come in.
    bool clicked = false;
    connect(&window.form->serialPort(), &SerialPort::bytesReceived, this, [&] {
        if (std::exchange(clicked, true))
            return;
        QTimer::singleShot(0, this, [&] { window.control<QPushButton>("Call")->click(); });
    });
    QByteArray keys;
    for (int i = 0; i < 1000; ++i)
        keys += char('0' + i % 10);
    window.modem.send(keyCodes(keys));

    // The click lands between two frames of the flood when it lasts longer than one frame,
    // and after it when the whole flood fits in one: either way the keys are all typed and
    // the command goes out once.
    QTRY_COMPARE(window.form->special().size(), keys.size());
    QTRY_COMPARE(window.modem.commands().last(), QByteArray("ATDT1H"));
    QCOMPARE(window.form->special(), QString::fromLatin1(keys));
    QVERIFY(!link.isAbandoned());
    QCOMPARE(window.modem.commands().count("ATDT1H"), 1);
    QCOMPARE(link.waitDepth(), 0);
    QCOMPARE(link.buffer().count(), 0);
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
    // Below the last call, the current one counts, and stays selected.
    window.form->setToDial(QString());
    WindowFixture::clickEmptyArea(inCalls);
    QCOMPARE(window.form->toDial(), QStringLiteral("555777"));
    QCOMPARE(inCalls->selectionModel()->selectedRows(), QModelIndexList {inCalls->currentIndex()});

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

void tst_Form1Calls::callerIdFormats_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("number");
    // What the listed call holds once the block has come: a NAME line behind the number line
    // updates the call listed at the number line's CR.
    QTest::addColumn<QString>("networkName");

    QTest::newRow("spaced") << QByteArray("\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\n"
                                          "NMBR = 0401234567\r\nNAME = JOHN DOE\r\n\r\nRING\r\n")
                            << QStringLiteral("0401234567") << QStringLiteral("JOHN DOE");
    QTest::newRow("compact") << QByteArray("\r\nRING\r\n\r\nDATE=0321\r\nTIME=1405\r\n"
                                           "NMBR=0401234567\r\nNAME=JOHN DOE\r\n\r\nRING\r\n")
                             << QStringLiteral("0401234567") << QStringLiteral("JOHN DOE");
    QTest::newRow("name first") << QByteArray("\r\nRING\r\n\r\nNAME = JOHN DOE\r\n"
                                              "NMBR = 0401234567\r\n\r\nRING\r\n")
                                << QStringLiteral("0401234567") << QStringLiteral("JOHN DOE");
    QTest::newRow("before the first ring")
            << QByteArray("\r\nDATE = 0321\r\nTIME = 1405\r\nNAME = JOHN DOE\r\n"
                          "NMBR = 0401234567\r\n\r\nRING\r\n\r\nRING\r\n")
            << QStringLiteral("0401234567") << QStringLiteral("JOHN DOE");
    QTest::newRow("DDN_NMBR") << QByteArray("\r\nRING\r\n\r\nNAME=JOHN DOE\r\n"
                                            "DDN_NMBR=0401234567\r\n\r\nRING\r\n")
                              << QStringLiteral("0401234567") << QStringLiteral("JOHN DOE");
    QTest::newRow("private with a name")
            << QByteArray("\r\nRING\r\n\r\nNAME = P\r\nNMBR = P\r\n\r\nRING\r\n")
            << QStringLiteral("P") << QStringLiteral("P");
}

// Caller identification in each form a modem sends it, through the port: one listed call, and
// neither the tone field nor the next command's reply wait sees its lines.
void tst_Form1Calls::callerIdFormats()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, number);
    QFETCH(QString, networkName);
    WindowFixture window;
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls")->model();

    window.modem.send(stream);
    QTRY_COMPARE(inCalls->rowCount(), 1);
    QVERIFY(inCalls->index(0, 0).data().toString().endsWith(QStringLiteral(") ") + number));
    QCOMPARE(window.form->inboundCalls().call(0).number, number);
    QTRY_COMPARE(window.form->inboundCalls().call(0).networkName, networkName);
    QCOMPARE(window.form->special(), QString());
    QCOMPARE(window.form->toDial(), QString());

    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATH"));
    QCOMPARE(window.form->modemLink().buffer().count(), 0);
    QCOMPARE(inCalls->rowCount(), 1);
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

void tst_Form1Calls::tooManyNestedWaitsRefuseTheNextCommand()
{
    WindowFixture window;
    QVERIFY(window.start());
    window.form->setToDial(QStringLiteral("1"));
    auto *call = window.control<QPushButton>("Call");
    ModemLink &link = window.form->modemLink();

    // The modem stays silent; each "Call" is clicked inside the waits of the ones before.
    window.modem.holdReplies(true);
    int deepest = 0;
    int dialsEnded = 0;
    connect(call, &QPushButton::clicked, this, [&] { ++dialsEnded; });
    QMetaObject::Connection clicking;
    clicking = connect(&window.modem, &ModemSimulator::commandReceived, this, [&] {
        QTimer::singleShot(0, this, [&] {
            deepest = qMax(deepest, link.waitDepth());
            if (link.waitDepth() < ModemLink::MaxNestedWaits) {
                call->click();
                return;
            }
            disconnect(clicking);
            window.modem.holdReplies(false);
            window.modem.releaseReplies();
            const int before = dialsEnded;
            call->click(); // one too many: not sent, over at once
            QCOMPARE(dialsEnded, before + 1);
        });
    });
    call->click();

    QCOMPARE(deepest, ModemLink::MaxNestedWaits);
    QCOMPARE(window.modem.commands().count("ATDT1H"), ModemLink::MaxNestedWaits);
    QCOMPARE(dialsEnded, ModemLink::MaxNestedWaits + 1);
    QCOMPARE(link.waitDepth(), 0);
    QVERIFY(!link.isAbandoned());
    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Warning);
    QVERIFY2(window.messages.first().text.contains(u"ATDT1H"),
             qPrintable(window.messages.first().text));
    // Each of the waiting commands waits for a reply of its own.
    QVERIFY2(window.messages.first().text.contains(
                     QStringLiteral("%1 commands sent before it are each still waiting for "
                                    "their own reply")
                             .arg(ModemLink::MaxNestedWaits)),
             qPrintable(window.messages.first().text));
    // The modem is served as before.
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATH"));
}

QTEST_MAIN(tst_Form1Calls)
#include "tst_form1calls.moc"
