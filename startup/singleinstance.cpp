#include "singleinstance.h"

#include "instancelog.h"
#include "telurl.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <unistd.h>

namespace {

const QString SocketName = QStringLiteral("varnel.socket");
constexpr int ConnectTimeoutMs = 1000;
constexpr int ReplyTimeoutMs = 3000;
// Two starts at once: the second waits while the first connects or starts listening.
constexpr int ClaimLockTimeoutMs = 5000;
// A few starts in the same second are plenty; more are not served.
constexpr int MaxConnections = 8;

const QByteArray Show = "show";
const QByteArray DialPrefix = "dial ";

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    // Only this user may connect, also where the folder's own permissions would allow more.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(MaxConnections);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath(QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        return fail(tr("XDG_RUNTIME_DIR is not set"));
    const QFileInfo info(folder);
    if (!info.isAbsolute() || !info.isDir())
        return fail(tr("XDG_RUNTIME_DIR (%1) is no folder").arg(folder));
    // The folder's owner alone may enter it, as the desktop's login sets it up.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (info.ownerId() != ::getuid() || (info.permissions() & others))
        return fail(tr("XDG_RUNTIME_DIR (%1) is not this user's own").arg(folder));
    return QDir(folder).filePath(SocketName);
}

SingleInstance::Role SingleInstance::claim(const QString &number)
{
    m_error.clear();
    QString why;
    const QString path = socketPath(&why);
    if (path.isEmpty()) {
        qCInfo(lcInstance, "%s: a second start will not reach this one", qPrintable(why));
        return Role::Alone;
    }

    // Connecting and, failing that, listening is one step: two starts at the same moment
    // must not both find no one and both listen.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(ClaimLockTimeoutMs)) {
        qCWarning(lcInstance, "cannot lock %s: running without hand-over", qPrintable(path));
        return Role::Alone;
    }

    const Role role = handOver(path, number);
    if (role != Role::Alone)
        return role;

    // No one listens: a socket left by a Varnel that crashed goes.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        qCWarning(lcInstance, "cannot listen on %s: %s", qPrintable(path),
                  qPrintable(m_server.errorString()));
        return Role::Alone;
    }
    return Role::First;
}

SingleInstance::Role SingleInstance::handOver(const QString &path, const QString &number)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ConnectTimeoutMs)) {
        const QLocalSocket::LocalSocketError error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError
            || error == QLocalSocket::ConnectionRefusedError)
            return Role::Alone;
        m_error = tr("Cannot reach the Varnel already running: %1").arg(socket.errorString());
        return Role::Failed;
    }

    const QByteArray request = number.isEmpty() ? Show : DialPrefix + number.toUtf8();
    socket.write(request + '\n');
    socket.flush();
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 64 && socket.waitForReadyRead(ReplyTimeoutMs))
        reply += socket.readAll();
    if (reply == "ok\n")
        return Role::HandedOver;
    m_error = reply.isEmpty() ? tr("The Varnel already running did not answer.")
                              : tr("The Varnel already running refused the request.");
    return Role::Failed;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (m_connections >= MaxConnections) {
            qCWarning(lcInstance, "too many starts at once: one refused");
            socket->abort();
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        // Requests are short: a connection that neither sends one nor ends is cut.
        socket->setReadBufferSize(MaxRequestBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(RequestTimeoutMs, socket, [socket] {
            qCWarning(lcInstance, "a request did not come in time");
            socket->abort();
        });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= MaxRequestBytes)
            refuse(socket, "too long", socket->peek(MaxRequestBytes));
        return;
    }
    QByteArray line = socket->readLine(MaxRequestBytes);
    if (!line.endsWith('\n'))
        return refuse(socket, "too long", line);
    line.chop(1);
    answer(socket, line);
}

void SingleInstance::answer(QLocalSocket *socket, const QByteArray &line)
{
    if (line == Show) {
        socket->write("ok\n");
        socket->disconnectFromServer();
        emit showRequested();
        return;
    }
    if (!line.startsWith(DialPrefix))
        return refuse(socket, "unknown", line);
    // The sender checked the number; checked again, since any program of this user may
    // connect.
    const TelUrl::Number number = TelUrl::parse(QString::fromUtf8(line.sliced(DialPrefix.size())));
    if (!number.isValid())
        return refuse(socket, "bad number in", line);
    socket->write("ok\n");
    socket->disconnectFromServer();
    emit dialRequested(number.number);
}

void SingleInstance::refuse(QLocalSocket *socket, const char *why, const QByteArray &line)
{
    qCWarning(lcInstance, "%s request refused: %s", why,
              qPrintable(TelUrl::printable(QString::fromLatin1(line))));
    socket->write("refused\n");
    socket->disconnectFromServer();
}
