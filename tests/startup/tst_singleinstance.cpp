#include <startup/singleinstance.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The running Varnel's side of the hand-over: which runtime folder it trusts, which
// requests it takes, and how it ends connections that send something else.
class tst_SingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void socketPath_data();
    void socketPath();
    void requests_data();
    void requests();
    void silentConnectionIsCut();
    void staleSocketIsReplaced();

private:
    QByteArray m_oldRuntime;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

namespace {
// What a Varnel killed without cleaning up leaves: a socket file with no one listening.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(name.cbegin(), name.cend(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}
} // namespace

void tst_SingleInstance::init()
{
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void tst_SingleInstance::cleanup()
{
    m_runtime.reset();
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

void tst_SingleInstance::socketPath_data()
{
    QTest::addColumn<QString>("folder"); // below the temporary runtime folder
    QTest::addColumn<int>("permissions"); // octal, for the folder made
    QTest::addColumn<bool>("trusted");

    QTest::newRow("private folder") << QStringLiteral("run") << 0700 << true;
    QTest::newRow("group may enter") << QStringLiteral("run") << 0750 << false;
    QTest::newRow("others may pass") << QStringLiteral("run") << 0701 << false;
    QTest::newRow("shared, like /tmp") << QStringLiteral("run") << 01777 << false;
    QTest::newRow("not set") << QString() << 0 << false;
    QTest::newRow("relative") << QStringLiteral("relative") << 0 << false;
    QTest::newRow("a file") << QStringLiteral("file") << 0 << false;
}

void tst_SingleInstance::socketPath()
{
    QFETCH(QString, folder);
    QFETCH(int, permissions);
    QFETCH(bool, trusted);

    QString path = m_runtime->filePath(folder);
    if (folder.isEmpty()) {
        path.clear();
    } else if (folder == u"relative") {
        path = folder;
    } else if (folder == u"file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkdir(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(permissions)) == 0);
    }
    if (path.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));

    QString why;
    const QString socket = SingleInstance::socketPath(&why);
    QCOMPARE(!socket.isEmpty(), trusted);
    QCOMPARE(why.isEmpty(), trusted);
    if (trusted)
        QCOMPARE(socket, path + QStringLiteral("/varnel.socket"));
    else
        QCOMPARE(SingleInstance().claim({}), SingleInstance::Role::Alone);
}

void tst_SingleInstance::requests_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("dialled"); // the number for ToDial, if any
    QTest::addColumn<bool>("shown");

    const QByteArray ok = "ok\n";
    const QByteArray refused = "refused\n";
    QTest::newRow("show") << QByteArray("show\n") << ok << QString() << true;
    QTest::newRow("dial") << QByteArray("dial +390405550199\n") << ok
                          << QStringLiteral("+390405550199") << false;
    QTest::newRow("dial, checked again") << QByteArray("dial (040)555-0199;ext=1\n") << ok
                                         << QStringLiteral("0405550199") << false;
    QTest::newRow("one request a connection")
            << QByteArray("dial 040\nshow\n") << ok << QStringLiteral("040") << false;
    QTest::newRow("unknown word") << QByteArray("call 040\n") << refused << QString() << false;
    QTest::newRow("capitals") << QByteArray("DIAL 040\n") << refused << QString() << false;
    QTest::newRow("CR before LF") << QByteArray("show\r\n") << refused << QString() << false;
    QTest::newRow("a command") << QByteArray("dial ATH\n") << refused << QString() << false;
    QTest::newRow("number then command")
            << QByteArray("dial 040\rATH\n") << refused << QString() << false;
    QTest::newRow("no number") << QByteArray("dial \n") << refused << QString() << false;
    QTest::newRow("NUL") << QByteArray("dial 040\0\n", 10) << refused << QString() << false;
    QTest::newRow("non-ASCII") << QByteArray("dial \xd9\xa0\xd9\xa4\n") << refused << QString()
                               << false;
    QTest::newRow("empty line") << QByteArray("\n") << refused << QString() << false;
    QTest::newRow("long line") << "dial " + QByteArray(400, '1') + '\n'
                               << refused << QString() << false;
    QTest::newRow("no line end, too long")
            << QByteArray(100000, 'x') << refused << QString() << false;
}

void tst_SingleInstance::requests()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    QFETCH(QString, dialled);
    QFETCH(bool, shown);

    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::First);
    QSignalSpy dial(&instance, &SingleInstance::dialRequested);
    QSignalSpy show(&instance, &SingleInstance::showRequested);
    QVERIFY(dial.isValid() && show.isValid());

    QLocalSocket client;
    client.connectToServer(SingleInstance::socketPath());
    QVERIFY(client.waitForConnected(5000));
    client.write(sent);
    QByteArray answered;
    QTRY_VERIFY_WITH_TIMEOUT(
            (answered += client.readAll(), client.state()) == QLocalSocket::UnconnectedState, 5000);
    answered += client.readAll();

    QCOMPARE(answered, reply);
    QCOMPARE(dial.size(), dialled.isEmpty() ? 0 : 1);
    if (!dialled.isEmpty())
        QCOMPARE(dial.first().first().toString(), dialled);
    QCOMPARE(show.size(), shown ? 1 : 0);
}

// A connection that never ends its request does not stay open.
void tst_SingleInstance::silentConnectionIsCut()
{
    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::First);
    QSignalSpy dial(&instance, &SingleInstance::dialRequested);

    QLocalSocket client;
    client.connectToServer(SingleInstance::socketPath());
    QVERIFY(client.waitForConnected(5000));
    client.write("dial 040");
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState,
                              SingleInstance::RequestTimeoutMs + 3000);
    QCOMPARE(dial.size(), 0);
}

void tst_SingleInstance::staleSocketIsReplaced()
{
    const QString path = SingleInstance::socketPath();
    QVERIFY(leaveStaleSocket(path));
    QLocalSocket probe;
    probe.connectToServer(path);
    QVERIFY(!probe.waitForConnected(1000));

    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::First);
    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(5000));
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
