/*
 * Checks how the country settings shape what the window sends and lists, using the window and the
 * simulated modem. A country turns a typed number into the digits the line needs on every dial
 * path. A modem country sends AT+GCI between ATZ and the caller identification command at
 * start-up, and a refusal of it is reported on standard error. The [CallerId] matching rule
 * decides which phone book entry a ring is listed under. Each test writes its settings before
 * start(), because init() deletes the settings file ahead of every test and data row.
 */
#include "../settingstext.h"
#include "../standarderror.h"
#include "windowfixture.h"

#include <common/settingsfile.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// The user's country through the window and the simulated modem: what goes out after ATDT on
// every dial path, the country the modem is told at start-up, and which phone book entry a
// caller is.
class tst_Form1Country : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void callDialsWhatTheLineNeeds_data();
    void callDialsWhatTheLineNeeds();
    void everyDialPathConverts();
    void refusedNumberSendsNothing();
    void modemToldItsCountry_data();
    void modemToldItsCountry();
    void callersMatchedByTheChosenRule_data();
    void callersMatchedByTheChosenRule();
};

namespace {

// Keeps only commands beginning with ATD, in the order sent, so start-up commands do not count as
// dials.
QByteArrayList dialCommands(const ModemSimulator &modem)
{
    QByteArrayList dials;
    for (const QByteArray &command : modem.commands()) {
        if (command.startsWith("ATD"))
            dials << command;
    }
    return dials;
}

} // namespace

// QTest runs this before each test function and each data row, so no row sees settings that an
// earlier one left.
void tst_Form1Country::init() { QFile::remove(SettingsFile::path()); }

void tst_Form1Country::callDialsWhatTheLineNeeds_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("command");

    // In Italy the country code and the spaces go: "+39 040 555 0199" becomes 0405550199. From the
    // US the same number becomes 011, then 39, then 0405550199. A national number and a service
    // code are sent as typed, spaces and hyphen included. Every dial ends in H.
    QTest::newRow("Italy, own number") << QByteArray("[General]\ncountry=IT\n")
                                       << "+39 040 555 0199" << QByteArray("ATDT0405550199H");
    QTest::newRow("US, Italian number") << QByteArray("[General]\ncountry=US\n")
                                        << "+39 040 555 0199"
                                        << QByteArray("ATDT011390405550199H");
    QTest::newRow("Italy, national as typed") << QByteArray("[General]\ncountry=IT\n")
                                              << "040 555-0199" << QByteArray("ATDT040 555-0199H");
    QTest::newRow("Italy, service code") << QByteArray("[General]\ncountry=IT\n") << "*31#040"
                                         << QByteArray("ATDT*31#040H");
    // No country: the bytes of a program that knows none.
    QTest::newRow("no country") << QByteArray("[General]\ncountry=\n") << "+39 040 555 0199"
                                << QByteArray("ATDT+39 040 555 0199H");
}

void tst_Form1Country::callDialsWhatTheLineNeeds()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, typed);
    QFETCH(QByteArray, command);
    QVERIFY(writeSettings(settings));
    WindowFixture window;
    QVERIFY(window.start());
    QTest::keyClicks(window.control<QLineEdit>("ToDial"), typed);
    QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
    QCOMPARE(dialCommands(window.modem), QByteArrayList {command});
    // The field keeps what the user typed.
    QCOMPARE(window.form->toDial(), typed);
    // A number that converts raises no message.
    QVERIFY(window.messages.isEmpty());
}

// Three dial paths, each with its own count: a double click on the Book entry, Call back from the
// inbound calls menu, and Call after a caller is recalled. All three must send the same converted
// command.
void tst_Form1Country::everyDialPathConverts()
{
    QVERIFY(writeSettings("[General]\ncountry=IT\n"));
    WindowFixture window;
    const QByteArray book = "\"Ko\",\"+39 040 555 0199\"\r\n";
    QVERIFY(window.start(book));

    auto *bookList = window.control<QListView>("Book");
    WindowFixture::doubleClickRow(bookList, 0);
    QTRY_COMPARE(dialCommands(window.modem).size(), 1);

    // Call back from the inbound calls menu.
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    const QPoint at = inCalls->visualRect(inCalls->model()->index(0, 0)).center();
    // The menu is opened over the center of the listed call. The last InCallsMenu child found is
    // the one searched for the CallBack action.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, inCalls->viewport()->mapToGlobal(at));
    QApplication::sendEvent(inCalls->viewport(), &event);
    const QList<QMenu *> menus = inCalls->findChildren<QMenu *>(QStringLiteral("InCallsMenu"));
    QVERIFY(!menus.isEmpty());
    auto *callBack = menus.last()->findChild<QAction *>(QStringLiteral("CallBack"));
    QVERIFY(callBack && callBack->isEnabled());
    callBack->trigger();
    menus.last()->close();
    QTRY_COMPARE(dialCommands(window.modem).size(), 2);

    // A recalled caller, then Call.
    WindowFixture::clickRow(inCalls, 0);
    QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
    QTRY_COMPARE(dialCommands(window.modem).size(), 3);

    for (const QByteArray &command : dialCommands(window.modem))
        QCOMPARE(command, QByteArray("ATDT0405550199H"));
    // The phone book keeps what the user stored.
    QCOMPARE(WindowFixture::book(), book);
}

void tst_Form1Country::refusedNumberSendsNothing()
{
    QVERIFY(writeSettings("[General]\ncountry=IT\n"));
    WindowFixture window;
    QVERIFY(window.start());
    // Counts every byte the modem received, not only the dial commands, so a refused number must
    // send nothing at all.
    const qsizetype before = window.modem.received().size();
    QTest::keyClicks(window.control<QLineEdit>("ToDial"), QStringLiteral("+999 123"));
    QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
    QCOMPARE(window.modem.received().size(), before);
    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Warning);
    QVERIFY2(window.messages.first().text.contains(u"+999 123"),
             qPrintable(window.messages.first().text));
    // The window goes on: the next number is dialled.
    window.form->setToDial(QStringLiteral("+39 040 555 0199"));
    QTest::mouseClick(window.control<QPushButton>("Call"), Qt::LeftButton);
    // Exactly one dial in the list: the refused number sent no ATD, and the window still dials the
    // next one.
    QCOMPARE(dialCommands(window.modem), QByteArrayList {"ATDT0405550199H"});
}

void tst_Form1Country::modemToldItsCountry_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<CommandSet::Id>("set");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<bool>("reported");

    // With only country set, no AT+GCI is sent. modemCountry adds it right after ATZ, written in
    // lower case as well, and each command set uses its own caller identification command. An
    // ERROR reply is reported, and start-up goes on with the next command.
    QTest::newRow("not set") << QByteArray("[General]\ncountry=IT\n") << CommandSet::Id::Hash
                             << QByteArray("OK") << QByteArrayList {"ATZ", "AT#CID=1"} << false;
    QTest::newRow("Italy, hash") << QByteArray("[General]\nmodemCountry=IT\n")
                                 << CommandSet::Id::Hash << QByteArray("OK")
                                 << QByteArrayList {"ATZ", "AT+GCI=59", "AT#CID=1"} << false;
    QTest::newRow("US, v253") << QByteArray("[General]\nmodemCountry=us\n")
                              << CommandSet::Id::V253 << QByteArray("OK")
                              << QByteArrayList {"ATZ", "AT+GCI=B5", "AT+VCID=1"} << false;
    QTest::newRow("refused") << QByteArray("[General]\nmodemCountry=DE\n") << CommandSet::Id::Hash
                             << QByteArray("ERROR")
                             << QByteArrayList {"ATZ", "AT+GCI=42", "AT#CID=1"} << true;
}

void tst_Form1Country::modemToldItsCountry()
{
    QFETCH(QByteArray, settings);
    QFETCH(CommandSet::Id, set);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArrayList, commands);
    QFETCH(bool, reported);
    QVERIFY(writeSettings(settings));

    WindowFixture window;
    // start() sets the modem's command set, which drops the replies set before: this one is
    // set once the reset has come, before the program can send anything else.
    connect(&window.modem, &ModemSimulator::commandReceived, this,
            [&](const QByteArray &command) {
                if (command == "ATZ")
                    window.modem.setReply("AT+GCI=*", reply);
            });
    // Captures standard error while the window starts, so the refused AT+GCI can be counted.
    StandardError errors;
    QVERIFY(window.start({}, CommandSet::byId(set)));
    const QByteArray said = errors.text();
    QCOMPARE(window.modem.commands(), commands);
    QCOMPARE(said.contains("AT+GCI"), reported);
    // A refusal is reported in exactly one line, and a success prints nothing.
    QCOMPARE(said.count('\n'), reported ? 1 : 0);
}

void tst_Form1Country::callersMatchedByTheChosenRule_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("caller");
    QTest::addColumn<QString>("listed");

    // Slot 0 is a piece of the caller's number, slot 1 the caller written another way.
    const QByteArray substring = "[General]\ncountry=IT\n";
    // The number rule is chosen under [CallerId]. The rows without this section use the substring
    // rule.
    const QByteArray number = "[General]\ncountry=IT\n[CallerId]\nmatching=number\n";
    // Under the substring rule the full number is listed as Pino, whose 0555 is contained in it.
    QTest::newRow("substring: the piece") << substring << QByteArray("0405550199") << "Pino";
    QTest::newRow("number: the number") << number << QByteArray("0405550199") << "Ko";
    // Under the number rule, 0039 before the national number still matches Ko's "+39" entry.
    QTest::newRow("number: with 0039") << number << QByteArray("00390405550199") << "Ko";
    QTest::newRow("substring: the piece alone") << substring << QByteArray("0555") << "Pino";
    // When no entry matches, the call is listed by its number.
    QTest::newRow("number: no one") << number << QByteArray("0556") << "0556";
}

void tst_Form1Country::callersMatchedByTheChosenRule()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, caller);
    QFETCH(QString, listed);
    QVERIFY(writeSettings(settings));
    WindowFixture window;
    // Pino's number is a piece of the caller's number, and Ko holds the full number written with
    // the country code and spaces.
    QVERIFY(window.start("\"Pino\",\"0555\"\r\n\"Ko\",\"+39 040 555 0199\"\r\n"));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring(caller);
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    const QString text = inCalls->model()->index(0, 0).data().toString();
    QVERIFY2(text.endsWith(QStringLiteral(") ") + listed), qPrintable(text));
}

QTEST_MAIN(tst_Form1Country)
#include "tst_form1country.moc"
