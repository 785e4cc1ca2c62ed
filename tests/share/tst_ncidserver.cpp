// The NCID server through real connections on the loopback: what a client reads at connect
// and after, and the limits that keep a client from harming the others or the program.

#include "ncidclient.h"

#include <share/ncidline.h>
#include <share/ncidserver.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

class tst_NcidServer : public QObject
{
    Q_OBJECT
private slots:
    void callLine_data();
    void callLine();
    void parsesWhatItSends();
    void historyAtConnect_data();
    void historyAtConnect();
    void liveCallsReachEveryClient();
    void seventeenthClientIsRefused();
    void allowList_data();
    void allowList();
    void stalledClientIsDropped();
    void portInUseIsReported();
    void settingsRoundTripAndNonsense();

private:
    static ShareSettings local()
    {
        ShareSettings settings;
        settings.mode = ShareSettings::Mode::Local;
        settings.port = 0;
        return settings;
    }
    QTemporaryDir m_dir;
};

void tst_NcidServer::callLine_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("networkName");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray head = "CID: *DATE*03072026*TIME*0905*LINE*";
    QTest::newRow("book name") << "0401234" << "Bob" << "BOB NET" << "-"
                               << head + "-*NMBR*0401234*MESG*NONE*NAME*Bob*\r\n";
    QTest::newRow("network name") << "0401234" << "" << "BOB NET" << "HOME"
                                  << head + "HOME*NMBR*0401234*MESG*NONE*NAME*BOB NET*\r\n";
    QTest::newRow("no name, no number") << "" << "" << "" << "-"
                                        << head + "-*NMBR*-*MESG*NONE*NAME*NO NAME*\r\n";
    QTest::newRow("star forges a field") << "0401234" << "Eve*NMBR*999" << "" << "-"
                                         << head + "-*NMBR*0401234*MESG*NONE*NAME*EveNMBR999*\r\n";
    QTest::newRow("line ends forge a line") << "04*01\r\n234" << "Eve\r\nCID: x" << "" << "l*1\n"
                                            << head + "l1*NMBR*0401234*MESG*NONE*NAME*EveCID: x*\r\n";
    QTest::newRow("name of stars only") << "0401234" << "***" << "N*" << "-"
                                        << head + "-*NMBR*0401234*MESG*NONE*NAME*N*\r\n";
}

void tst_NcidServer::callLine()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, networkName);
    QFETCH(QString, line);
    QFETCH(QByteArray, expected);
    const NcidLine::Call call {QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59)), number, name,
                               networkName};
    const QByteArray sent = NcidLine::call(NcidLine::Kind::Cid, call, line);
    QCOMPARE(sent, expected);
    // Exactly the six pairs, in order, whatever the data held.
    const auto parsed = NcidLine::parse(sent);
    QVERIFY(parsed);
    QCOMPARE(parsed->label, QStringLiteral("CID"));
    QStringList names;
    for (const auto &pair : parsed->fields)
        names << pair.first;
    QCOMPARE(names, QStringList({u"DATE"_s, u"TIME"_s, u"LINE"_s, u"NMBR"_s, u"MESG"_s, u"NAME"_s}));
}

void tst_NcidServer::parsesWhatItSends()
{
    const auto announce = NcidLine::parse(NcidLine::announce());
    QVERIFY(announce);
    QCOMPARE(announce->label, QStringLiteral("200"));
    const auto end = NcidLine::parse(NcidLine::endOfLog());
    QVERIFY(end);
    QCOMPARE(end->label, QStringLiteral("300"));
    QCOMPARE(end->text, QStringLiteral("End of call log"));
    const auto message = NcidLine::parse(NcidLine::message(QStringLiteral("Too many\r\nclients")));
    QVERIFY(message);
    QCOMPARE(message->label, QStringLiteral("MSG"));
    QCOMPARE(message->text, QStringLiteral("Too manyclients"));
    const auto log = NcidLine::parse(NcidLine::call(
            NcidLine::Kind::CidLog, {QDateTime(QDate(2026, 1, 2), QTime(23, 59)), u"5"_s, {}, {}}, u"-"_s));
    QVERIFY(log);
    QCOMPARE(log->label, QStringLiteral("CIDLOG"));
    QCOMPARE(log->value(QStringLiteral("TIME")), QStringLiteral("2359"));
    QCOMPARE(log->value(QStringLiteral("NAME")), QStringLiteral("NO NAME"));
}

void tst_NcidServer::historyAtConnect_data()
{
    QTest::addColumn<int>("calls");
    QTest::newRow("empty") << 0;
    QTest::newRow("missing file") << -1;
    QTest::newRow("fewer than 200") << 3;
    QTest::newRow("more than 200") << 205;
}

void tst_NcidServer::historyAtConnect()
{
    QFETCH(int, calls);
    const QString path = m_dir.filePath(QStringLiteral("calls-%1.csv").arg(calls));
    const CallsFile file(path);
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0));
    for (int i = 0; i < calls; ++i) {
        const QDateTime when = start.addSecs(i * 60);
        // A name with a star, as a phone book entry may hold one.
        QVERIFY(!file.append({when.date(), when.time(), QString::number(1000 + i),
                              i == 0 ? QStringLiteral("A*NMBR*1") : QString()}));
    }
    if (calls == 0)
        QVERIFY(!file.upgrade()); // leaves nothing but what is there: make it exist, empty
    NcidServer server;
    QVERIFY(server.start(local(), path));
    NcidClient client(server.serverPort());
    QTRY_VERIFY(client.received.endsWith(NcidLine::endOfLog()));

    const QList<QByteArray> lines = client.lines();
    QVERIFY(lines.first().startsWith("200 "));
    const int sent = std::min(std::max(calls, 0), NcidServer::LogCalls);
    QCOMPARE(lines.size(), sent + 2);
    for (int i = 0; i < sent; ++i) {
        const int call = std::max(calls, 0) - sent + i; // oldest first
        const QDateTime when = start.addSecs(call * 60);
        const QByteArray expected = NcidLine::call(
                NcidLine::Kind::CidLog,
                {when, QString::number(1000 + call), call == 0 ? u"A*NMBR*1"_s : QString(), {}},
                u"-"_s);
        QCOMPARE(lines.at(i + 1), expected);
    }
    if (calls > 0 && calls <= NcidServer::LogCalls)
        QVERIFY(lines.at(1).endsWith("*NMBR*1000*MESG*NONE*NAME*ANMBR1*\r\n"));
}

void tst_NcidServer::liveCallsReachEveryClient()
{
    NcidServer server;
    QVERIFY(server.start(local(), m_dir.filePath(QStringLiteral("none.csv"))));
    NcidClient first(server.serverPort());
    NcidClient second(server.serverPort(), QHostAddress::LocalHostIPv6);
    QTRY_VERIFY(first.received.endsWith(NcidLine::endOfLog()));
    if (second.closed())
        QSKIP("no IPv6 loopback here");
    QTRY_VERIFY(second.received.endsWith(NcidLine::endOfLog()));
    InboundCall call;
    call.when = QDateTime(QDate(2026, 12, 14), QTime(12, 30, 5));
    call.number = QStringLiteral("0401234");
    call.networkName = QStringLiteral("BOB");
    server.sendCall(call);
    server.sendHangUp(call);
    const QByteArray cid = "CID: *DATE*12142026*TIME*1230*LINE*-*NMBR*0401234*MESG*NONE*NAME*BOB*\r\n";
    const QByteArray hup = "HUP: *DATE*12142026*TIME*1230*LINE*-*NMBR*0401234*MESG*NONE*NAME*BOB*\r\n";
    for (NcidClient *client : {&first, &second}) {
        QTRY_VERIFY(client->received.endsWith(hup));
        QCOMPARE(client->lines().mid(2), QList<QByteArray>({cid, hup}));
    }
}

void tst_NcidServer::seventeenthClientIsRefused()
{
    NcidServer server;
    QVERIFY(server.start(local(), m_dir.filePath(QStringLiteral("none.csv"))));
    std::vector<std::unique_ptr<NcidClient>> clients;
    for (int i = 0; i < NcidServer::MaxClients; ++i) {
        clients.push_back(std::make_unique<NcidClient>(server.serverPort()));
        QTRY_VERIFY(clients.back()->received.endsWith(NcidLine::endOfLog()));
    }
    NcidClient extra(server.serverPort());
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY(extra.closed());
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(extra.received, QByteArray("MSG: Too many clients\r\n"));
    QCOMPARE(server.clientCount(), NcidServer::MaxClients);
    // A place freed is a place taken.
    clients.front()->socket.abort();
    QTRY_COMPARE(server.clientCount(), NcidServer::MaxClients - 1);
    NcidClient next(server.serverPort());
    QTRY_VERIFY(next.received.endsWith(NcidLine::endOfLog()));
}

void tst_NcidServer::allowList_data()
{
    QTest::addColumn<QString>("allow");
    QTest::addColumn<bool>("served");
    QTest::newRow("everyone") << "" << true;
    QTest::newRow("loopback range") << "10.0.0.0/8, 127.0.0.0/8" << true;
    QTest::newRow("loopback address") << "127.0.0.1" << true;
    QTest::newRow("outside") << "192.168.1.0/24, 10.0.0.0/8" << false;
    QTest::newRow("IPv6 only") << "::1/128" << false;
}

void tst_NcidServer::allowList()
{
    QFETCH(QString, allow);
    QFETCH(bool, served);
    ShareSettings settings;
    settings.mode = ShareSettings::Mode::Lan;
    settings.port = 0;
    QStringList bad;
    settings.allow = ShareSettings::parseAllow(allow, &bad);
    QVERIFY(bad.isEmpty());
    NcidServer server;
    QVERIFY(server.start(settings, m_dir.filePath(QStringLiteral("none.csv"))));
    NcidClient client(server.serverPort());
    if (served) {
        QTRY_VERIFY(client.received.endsWith(NcidLine::endOfLog()));
    } else {
        QTRY_VERIFY(client.closed());
        QCOMPARE(client.received, QByteArray());
        QCOMPARE(server.clientCount(), 0);
    }
}

void tst_NcidServer::stalledClientIsDropped()
{
    NcidServer server;
    QVERIFY(server.start(local(), m_dir.filePath(QStringLiteral("none.csv"))));
    QSignalSpy dropped(&server, &NcidServer::clientDropped);
    QVERIFY(dropped.isValid());
    NcidClient reader(server.serverPort());
    // Never reads: Qt takes one byte, the kernel a little more, then the server's queue grows.
    QTcpSocket stalled;
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QTRY_VERIFY(reader.received.endsWith(NcidLine::endOfLog()));
    QTRY_COMPARE(server.clientCount(), 2);

    const QString text(1000, QLatin1Char('x'));
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (dropped.isEmpty() && sent < 10000) {
        server.sendMessage(text);
        ++sent;
        QTest::qWait(0);
        QVERIFY(QTest::qWaitFor([&] { return reader.lines().size() == sent + 2; }, 5000));
    }
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(server.clientCount(), 1);
    // The cap and the kernel's buffers of the two sockets: a few hundred kilobytes at most
    // (about 110 here, twice that under the sanitizers), far less than the megabytes a
    // loopback connection's buffers grow to without the cap.
    QVERIFY2(sent < 1000, qPrintable(QString::number(sent)));
    server.sendMessage(QStringLiteral("after"));
    QTRY_VERIFY(reader.received.endsWith("MSG: after\r\n"));
}

void tst_NcidServer::portInUseIsReported()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    ShareSettings settings = local();
    settings.port = taken.serverPort();
    NcidServer server;
    QSignalSpy failed(&server, &NcidServer::failed);
    QVERIFY(failed.isValid());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!server.start(settings, m_dir.filePath(QStringLiteral("none.csv"))));
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().first().toString().contains(QString::number(settings.port)),
             qPrintable(failed.first().first().toString()));
    QVERIFY(!server.isListening());
}

void tst_NcidServer::settingsRoundTripAndNonsense()
{
    const QString path = m_dir.filePath(QStringLiteral("varnel.conf"));
    QString problem;
    QCOMPARE(ShareSettings::load(path, &problem).mode, ShareSettings::Mode::Off);
    QVERIFY(problem.isEmpty());

    ShareSettings settings;
    settings.mode = ShareSettings::Mode::Lan;
    settings.port = 4444;
    QStringList bad;
    settings.allow = ShareSettings::parseAllow(QStringLiteral("192.168.1.0/24 fd00::/8"), &bad);
    settings.line = QStringLiteral("HOME");
    QString error;
    QVERIFY(settings.save(path, &error));
    const ShareSettings read = ShareSettings::load(path, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(read.mode, settings.mode);
    QCOMPARE(read.port, settings.port);
    QCOMPARE(read.allow, settings.allow);
    QCOMPARE(read.line, settings.line);

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Network]\nshare=everyone\nport=70000\nallow=\"10.0.0.0/8, nonsense\"\n");
    file.close();
    const ShareSettings defaults = ShareSettings::load(path, &problem);
    QCOMPARE(defaults.mode, ShareSettings::Mode::Off);
    QCOMPARE(defaults.port, quint16(3333));
    QVERIFY(defaults.allow.isEmpty());
    for (const char *named : {"share", "port", "nonsense"})
        QVERIFY2(problem.contains(QLatin1StringView(named)), qPrintable(problem));

    // A mistyped range never opens the calls to the whole network, which the default allows.
    for (const char *allow : {"10.0.0.0/88", "garbage", "\"10.0.0.0/8, nonsense\""}) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Network]\nshare=lan\nallow=") + allow + '\n');
        file.close();
        const ShareSettings narrowed = ShareSettings::load(path, &problem);
        // Local: the server listens on the loopback addresses alone.
        QCOMPARE(narrowed.mode, ShareSettings::Mode::Local);
        QVERIFY2(problem.contains(u"this computer only"), qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(tst_NcidServer)
#include "tst_ncidserver.moc"
