#include "launcherdriver.h"

#include <startup/commandline.h>
#include <startup/launcher.h>
#include <window/form1.h>
#include <window/messages.h>
#include <window/varnelmenu.h>

#include <QAbstractItemView>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// --ncid: the window on the calls of an NCID server, with no modem, from the command line
// to the calls listed, against a small scripted server.
class tst_LauncherNcid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void watchesAServer();

private:
    QTemporaryDir m_dir;
};

namespace {
QStringList words(std::initializer_list<const char *> list)
{
    QStringList all;
    for (const char *word : list)
        all << QString::fromLatin1(word);
    return all;
}
} // namespace

void tst_LauncherNcid::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    QDir::setCurrent(m_dir.path());
    Messages::setInterceptor([](const Messages::Message &) {});
}

void tst_LauncherNcid::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host"); // empty: a usage error
    QTest::addColumn<int>("port");
    QTest::newRow("host") << words({"--ncid", "nas"}) << "nas" << 3333;
    QTest::newRow("ipv6 and port") << words({"--ncid=[::1]:4000"}) << "::1" << 4000;
    QTest::newRow("bad port") << words({"--ncid", "nas:99999"}) << "" << 0;
    QTest::newRow("with a port") << words({"--ncid", "nas", "--port", "/dev/ttyS0"}) << "" << 0;
    QTest::newRow("with the simulator") << words({"--ncid", "nas", "--simulate"}) << "" << 0;
    QTest::newRow("with a number to dial") << words({"--ncid", "nas", "tel:0405550199"}) << "" << 0;
}

void tst_LauncherNcid::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    QFETCH(int, port);
    CommandLineParser parser;
    const auto outcome = parser.parse(words({"varnel"}) + arguments);
    if (host.isEmpty()) {
        QCOMPARE(outcome, CommandLineParser::Outcome::UsageError);
        QVERIFY(parser.errorText().contains(u"--ncid"));
        return;
    }
    QCOMPARE(outcome, CommandLineParser::Outcome::Run);
    QCOMPARE(parser.options().ncidHost, host);
    QCOMPARE(int(parser.options().ncidPort), port);
}

namespace {
QByteArray callLine(const char *label, const char *date, const char *time, const char *number,
                    const char *name)
{
    return QByteArray(label) + ": *DATE*" + date + "*TIME*" + time + "*LINE*-*NMBR*" + number
            + "*MESG*NONE*NAME*" + name + "*\r\n";
}
} // namespace

void tst_LauncherNcid::watchesAServer()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket *client = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, &server,
                     [&] { client = server.nextPendingConnection(); });

    CommandLine options;
    options.ncidHost = QStringLiteral("127.0.0.1");
    options.ncidPort = server.serverPort();
    options.notify = false;
    Launcher launcher(options);
    Form1 &form = launcher.form();
    const auto entry = [&form](int row) { return form.inboundCalls().call(row).entry; };
    const auto button = [&form](const char *name) {
        return form.findChild<QPushButton *>(QLatin1StringView(name));
    };

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the window and a connection"),
              [&] { return form.isVisible() && client; },
              [&] {
                  form.phoneBook().AddEntry(QStringLiteral("Rossi"), QStringLiteral("0405550123"));
                  client->write("200 Scripted server\r\n"
                                + callLine("CIDLOG", "12012026", "0905", "0405550199", "NO NAME")
                                + callLine("CIDLOG", "12022026", "1710", "0405550123", "NO NAME")
                                + "300 End of call log\r\n"
                                + callLine("CID", "12142026", "1345", "0405550123", "ROSSI M")
                                + callLine("CID", "12142026", "1346", "0405550777", "BIANCHI"));
              }},
             {QStringLiteral("four calls listed"),
              [&] { return form.inboundCalls().rowCount() == 4; },
              [&] {
                  // The book's name first, then the server's; newest on top.
                  QCOMPARE(entry(0), QStringLiteral("(13:46:00) BIANCHI"));
                  QCOMPARE(entry(1), QStringLiteral("(13:45:00) Rossi"));
                  QCOMPARE(entry(2), QStringLiteral("(17:10:00) Rossi"));
                  QCOMPARE(entry(3), QStringLiteral("(09:05:00) 0405550199"));
                  QCOMPARE(form.inboundCalls().call(0).when.date(), QDate(2026, 12, 14));
                  // No modem, so nothing to dial or answer with, and the user is told why.
                  for (const char *name : {"Call", "Rispuonne", "Appicc"}) {
                      QVERIFY2(!button(name)->isEnabled(), name);
                      QVERIFY(button(name)->toolTip().contains(
                              u"Watching calls from 127.0.0.1: no modem here"));
                  }
                  QVERIFY(!form.serialPort().isOpen());
                  QVERIFY(launcher.portName().isEmpty());
                  QMenu *menu = form.varnelMenu().popup(form.mapToGlobal(QPoint(2, 2)));
                  QVERIFY(menu);
                  for (const char *name : {"ChoosePort", "CallerCheck", "AnsweringMachine"}) {
                      auto *action = menu->findChild<QAction *>(QLatin1StringView(name));
                      QVERIFY2(action && !action->isEnabled(), name);
                  }
                  QVERIFY(menu->findChild<QAction *>(QStringLiteral("History"))->isEnabled());
                  menu->close();

                  // The live calls, not the history, reach this folder's calls.csv.
                  QFile file(QStringLiteral("calls.csv"));
                  QVERIFY(file.open(QIODevice::ReadOnly));
                  const QList<QByteArray> lines = file.readAll().split('\n');
                  QCOMPARE(lines.size(), 4); // header, two calls, the empty rest
                  QVERIFY(lines.at(1).startsWith("2026-12-14,13:45:00,\"0405550123\",\"Rossi\""));
                  QVERIFY(lines.at(2).startsWith("2026-12-14,13:46:00,\"0405550777\",\"\""));
                  QVERIFY(lines.at(2).contains("BIANCHI"));

                  // A recalled call: the number into the fields as usual.
                  auto *inCalls = form.findChild<QAbstractItemView *>(QStringLiteral("InCalls"));
                  inCalls->setCurrentIndex(inCalls->model()->index(0, 0));
                  emit inCalls->clicked(inCalls->currentIndex());
                  QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("ToDial"))->text(),
                           QStringLiteral("0405550777"));

                  // The server goes; when it is back, it sends its history again, which is
                  // not listed twice.
                  client->abort();
                  client = nullptr;
              }},
             {QStringLiteral("the loss in the title"),
              [&] { return form.windowTitle().contains(u"not connected"); }},
             {QStringLiteral("the connection again"), [&] { return client != nullptr; },
              [&] {
                  client->write(callLine("CIDLOG", "12022026", "1710", "0405550123", "NO NAME")
                                + callLine("CIDLOG", "12142026", "1345", "0405550123", "ROSSI M")
                                + "300 End of call log\r\n"
                                + callLine("CID", "12142026", "1350", "0405550888", "NO NAME"));
              }},
             {QStringLiteral("the new call listed"),
              [&] { return form.inboundCalls().rowCount() >= 5; },
              [&] {
                  QCOMPARE(form.inboundCalls().rowCount(), 5);
                  QCOMPARE(entry(0), QStringLiteral("(13:50:00) 0405550888"));
                  QVERIFY(!form.windowTitle().contains(u"not connected"));
                  form.close();
              }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
}

QTEST_MAIN(tst_LauncherNcid)
#include "tst_launcherncid.moc"
