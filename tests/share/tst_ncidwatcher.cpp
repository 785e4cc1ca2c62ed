#include <share/ncidwatcher.h>
#include <share/recentcalls.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The client side of NCID, against a scripted server on the loopback; and the server's
// history read from the end of calls.csv.
class tst_NcidWatcher : public QObject
{
    Q_OBJECT
private slots:
    void parseServer_data();
    void parseServer();
    void readsWhatAServerSends();
    void overLongLineIsCut();
    void connectsAgainWhenTheServerGoes();
    void recentCallsAreTheLastOfTheFile_data();
    void recentCallsAreTheLastOfTheFile();
};

void tst_NcidWatcher::parseServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("name") << "nas.local" << true << "nas.local" << 3333;
    QTest::newRow("name and port") << "nas:4000" << true << "nas" << 4000;
    QTest::newRow("ipv4 and port") << "192.168.1.20:3334" << true << "192.168.1.20" << 3334;
    QTest::newRow("ipv6") << "[::1]" << true << "::1" << 3333;
    QTest::newRow("ipv6 and port") << "[fe80::1]:3333" << true << "fe80::1" << 3333;
    QTest::newRow("empty") << "" << false << "" << 0;
    QTest::newRow("port alone") << ":3333" << false << "" << 0;
    QTest::newRow("port 0") << "nas:0" << false << "" << 0;
    QTest::newRow("port too big") << "nas:65536" << false << "" << 0;
    QTest::newRow("port not a number") << "nas:x" << false << "" << 0;
    QTest::newRow("ipv6 without brackets") << "::1:3333" << false << "" << 0;
    QTest::newRow("bracket left open") << "[::1:3333" << false << "" << 0;
    QTest::newRow("name in brackets") << "[nas]:3333" << false << "" << 0;
    QTest::newRow("junk behind brackets") << "[::1]x" << false << "" << 0;
    QTest::newRow("space") << "nas local" << false << "" << 0;
}

void tst_NcidWatcher::parseServer()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto server = NcidWatcher::parseServer(text);
    QCOMPARE(server.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(server->host, host);
    QCOMPARE(int(server->port), port);
}

namespace {
// A server that sends what the test gives it to each client that connects.
struct ScriptedServer
{
    ScriptedServer() { QVERIFY(server.listen(QHostAddress::LocalHost)); }
    QTcpSocket *waitForClient()
    {
        if (!server.hasPendingConnections() && !server.waitForNewConnection(5000))
            return nullptr;
        return server.nextPendingConnection();
    }
    QTcpServer server;
};
} // namespace

void tst_NcidWatcher::readsWhatAServerSends()
{
    ScriptedServer scripted;
    NcidWatcher watcher;
    QSignalSpy log(&watcher, &NcidWatcher::logCall);
    QSignalSpy live(&watcher, &NcidWatcher::liveCall);
    QSignalSpy hungUp(&watcher, &NcidWatcher::hungUp);
    QSignalSpy ended(&watcher, &NcidWatcher::logEnded);
    QSignalSpy message(&watcher, &NcidWatcher::message);
    QVERIFY(log.isValid() && live.isValid() && hungUp.isValid() && ended.isValid()
            && message.isValid());
    watcher.start({QStringLiteral("127.0.0.1"), scripted.server.serverPort()});
    QTcpSocket *client = scripted.waitForClient();
    QVERIFY(client);
    // Split in the middle of a line, as TCP may deliver it.
    client->write(
            "200 Some NCID server\r\n"
            "CIDLOG: *DATE*12012026*TIME*0905*LINE*-*NMBR*0405550199*MESG*NONE*NAME*NO NAME*\r\n"
            "CIDLOG: *DATE*12022026*TIME*1710*LINE*-*NMBR*-*MESG*NONE*NAME*PRIVATE*\r\n"
            "CIDLOG: *DATE*1202*TIME*1710*LINE*-*NMBR*1*MESG*NONE*NAME*x*\r\n"
            "300 End of call log\r\nCID: *DATE*12142026*TIME*13");
    client->flush();
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(log.size(), 2); // the line with a date of four digits is not a call
    const auto first = log.at(0).at(0).value<NcidLine::Call>();
    QCOMPARE(first.when, QDateTime(QDate(2026, 12, 1), QTime(9, 5)));
    QCOMPARE(first.number, QStringLiteral("0405550199"));
    QVERIFY(first.networkName.isEmpty());
    const auto second = log.at(1).at(0).value<NcidLine::Call>();
    QVERIFY(second.number.isEmpty());
    QCOMPARE(second.networkName, QStringLiteral("PRIVATE"));
    QCOMPARE(live.size(), 0);

    client->write("45*LINE*-*NMBR*0405550123*MESG*NONE*NAME*ROSSI M*\r\n"
                  "HUP: *DATE*12142026*TIME*1346*LINE*-*NMBR*0900123*MESG*NONE*NAME*NO NAME*\r\n"
                  "MSG: Message left by Rossi\r\n");
    QTRY_COMPARE(message.size(), 1);
    QCOMPARE(live.size(), 1);
    const auto call = live.at(0).at(0).value<NcidLine::Call>();
    QCOMPARE(call.when, QDateTime(QDate(2026, 12, 14), QTime(13, 45)));
    QCOMPARE(call.networkName, QStringLiteral("ROSSI M"));
    QCOMPARE(hungUp.size(), 1);
    QCOMPARE(hungUp.at(0).at(0).value<NcidLine::Call>().number, QStringLiteral("0900123"));
    QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("Message left by Rossi"));
}

void tst_NcidWatcher::overLongLineIsCut()
{
    ScriptedServer scripted;
    NcidWatcher watcher;
    QSignalSpy live(&watcher, &NcidWatcher::liveCall);
    QSignalSpy message(&watcher, &NcidWatcher::message);
    QVERIFY(live.isValid() && message.isValid());
    watcher.start({QStringLiteral("127.0.0.1"), scripted.server.serverPort()});
    QTcpSocket *client = scripted.waitForClient();
    QVERIFY(client);
    // A name of 3 MB: only the first KB of the line is kept, and the line still counts as
    // one, so the next call is read whole.
    const QByteArray longName(3 * 1024 * 1024, 'A');
    client->write(
            "CID: *DATE*12142026*TIME*1345*LINE*-*NMBR*0405550123*MESG*NONE*NAME*" + longName
            + "*\r\nCID: *DATE*12142026*TIME*1346*LINE*-*NMBR*0405550124*MESG*NONE*NAME*B*\r\n"
              "MSG: "
            + longName + "\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(message.size(), 1, 10000);
    QCOMPARE(live.size(), 2);
    const auto cut = live.at(0).at(0).value<NcidLine::Call>();
    QCOMPARE(cut.number, QStringLiteral("0405550123"));
    QVERIFY(cut.networkName.size() < NcidWatcher::MaxLine);
    QCOMPARE(live.at(1).at(0).value<NcidLine::Call>().networkName, QStringLiteral("B"));
    QVERIFY(message.at(0).at(0).toString().size() < NcidWatcher::MaxLine);
}

void tst_NcidWatcher::connectsAgainWhenTheServerGoes()
{
    ScriptedServer scripted;
    NcidWatcher watcher;
    QSignalSpy connected(&watcher, &NcidWatcher::connected);
    QSignalSpy disconnected(&watcher, &NcidWatcher::disconnected);
    QVERIFY(connected.isValid() && disconnected.isValid());
    watcher.start({QStringLiteral("127.0.0.1"), scripted.server.serverPort()});
    QTcpSocket *client = scripted.waitForClient();
    QVERIFY(client);
    QTRY_COMPARE(connected.size(), 1);
    client->close();
    QTRY_COMPARE(disconnected.size(), 1);
    QVERIFY(!watcher.isConnected());
    QCOMPARE(disconnected.at(0).at(1).toInt(), NcidWatcher::FirstRetryMs);
    // The server is back (it never went): the watcher is too, after its pause.
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 5000);
    QVERIFY(scripted.waitForClient());

    // A server that is not there: each try waits longer than the one before.
    const quint16 port = scripted.server.serverPort();
    scripted.server.close();
    watcher.stop();
    disconnected.clear();
    watcher.start({QStringLiteral("127.0.0.1"), port});
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 2, 5000);
    QCOMPARE(disconnected.at(1).at(1).toInt(), 2 * disconnected.at(0).at(1).toInt());
}

void tst_NcidWatcher::recentCallsAreTheLastOfTheFile_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("header");
    QTest::addColumn<int>("nameLength"); // the longest name
    QTest::newRow("no file") << -1 << false << 37;
    QTest::newRow("header only") << 0 << true << 37;
    QTest::newRow("one call") << 1 << true << 37;
    QTest::newRow("200 calls") << 200 << true << 37;
    QTest::newRow("201 calls") << 201 << true << 37;
    QTest::newRow("201 calls, no header") << 201 << false << 37;
    QTest::newRow("100000 calls") << 100000 << true << 37;
    // 200 calls take more than the first tail read: it is read again, longer.
    QTest::newRow("5000 calls, long names") << 5000 << true << 1000;
}

void tst_NcidWatcher::recentCallsAreTheLastOfTheFile()
{
    QFETCH(int, lines);
    QFETCH(bool, header);
    QFETCH(int, nameLength);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("calls.csv"));
    if (lines >= 0) {
        QByteArray bytes = header ? CallsFile::header() : QByteArray();
        for (int i = 0; i < lines; ++i) {
            CallsFile::Call call {QDate(2020, 1, 1).addDays(i / 50),
                                  QTime(0, 0).addSecs(i % 50 * 60),
                                  QString::number(405550000 + i % 997)};
            // Names of every length, with the quotes and commas a CSV field must carry, some
            // over two lines.
            call.name = QString(i % nameLength, QLatin1Char('n'))
                    + (i % 5 == 0 ? QStringLiteral("\"a, b\"") : QString())
                    + (i % 11 == 0 ? QStringLiteral("\r\nsecond line") : QString());
            call.outcome = i % 3 == 0 ? CallOutcome::Missed : CallOutcome::None;
            bytes += CallsFile::formatLine(call);
            // Lines a crash or another program left, which both readers skip.
            if (i % 97 == 0)
                bytes += "garbage,\"open quote\r\n";
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    CallsFile::Parsed whole;
    QVERIFY(!CallsFile(path).read(whole));
    CallsFile::Parsed recent;
    QVERIFY(!RecentCalls::read(path, 200, recent));
    const size_t expected = std::min<size_t>(whole.rows.size(), 200);
    QCOMPARE(recent.rows.size(), expected);
    for (size_t i = 0; i < expected; ++i)
        QCOMPARE(recent.call(i), whole.call(whole.rows.size() - expected + i));
}

QTEST_GUILESS_MAIN(tst_NcidWatcher)
#include "tst_ncidwatcher.moc"
