#include "ncidserver.h"

#include "recentcalls.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShare, "varnel.share")

namespace {
QString tr(const char *text) { return QCoreApplication::translate("NcidServer", text); }

// A small kernel buffer, so that a client that stops reading shows in bytesToWrite() soon
// rather than after megabytes.
constexpr int KernelSendBuffer = 16 * 1024;
// Time a refused 17th client has to read its line before it is cut off.
constexpr int RefusedCloseMs = 1000;
} // namespace

NcidServer::NcidServer(QObject *parent)
    : QObject(parent)
{
}

NcidServer::~NcidServer()
{
    stop();
}

bool NcidServer::start(const ShareSettings &settings, const QString &callsPath)
{
    stop();
    m_settings = settings;
    m_callsPath = callsPath;
    if (settings.mode == ShareSettings::Mode::Off)
        return true;
    QList<QHostAddress> addresses;
    if (settings.mode == ShareSettings::Mode::Local)
        addresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    else
        addresses = {QHostAddress(QHostAddress::Any)};
    quint16 port = settings.port;
    for (const QHostAddress &address : addresses) {
        auto *server = new QTcpServer(this);
        server->setMaxPendingConnections(MaxClients + 4);
        if (!server->listen(address, port)) {
            // A computer without IPv6 still serves its local clients on 127.0.0.1.
            const bool noIpv6 = address.protocol() == QAbstractSocket::IPv6Protocol
                    && server->serverError() == QAbstractSocket::UnsupportedSocketOperationError;
            const QString reason = server->errorString();
            delete server;
            if (noIpv6 && !m_servers.isEmpty())
                continue;
            stop();
            emit failed(tr("Calls cannot be shared on port %1 of %2: %3")
                                .arg(settings.port)
                                .arg(address.toString(), reason));
            return false;
        }
        // Port 0 chooses one: the second address takes the same.
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        m_servers << server;
    }
    qCInfo(lcShare) << "sharing calls on port" << port << ShareSettings::modeName(settings.mode);
    return true;
}

void NcidServer::stop()
{
    const QList<QTcpSocket *> clients = m_clients;
    m_clients.clear();
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    // A refused client still reading its line goes with its server.
    qDeleteAll(m_servers);
    m_servers.clear();
}

bool NcidServer::isListening() const
{
    return !m_servers.isEmpty();
}

quint16 NcidServer::serverPort() const
{
    return m_servers.isEmpty() ? 0 : m_servers.first()->serverPort();
}

void NcidServer::accept(QTcpServer *server)
{
    while (QTcpSocket *client = server->nextPendingConnection()) {
        if (!m_settings.allows(client->peerAddress())) {
            qCInfo(lcShare) << "refused" << client->peerAddress().toString();
            client->abort();
            client->deleteLater();
            continue;
        }
        if (m_clients.size() >= MaxClients) {
            client->write(NcidLine::message(QStringLiteral("Too many clients")));
            client->disconnectFromHost();
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QTimer::singleShot(RefusedCloseMs, client, [client] {
                client->abort();
                client->deleteLater();
            });
            continue;
        }
        // Owned here, not by its server: stop() closes the clients itself before the servers go.
        client->setParent(this);
        client->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, KernelSendBuffer);
        // Qt keeps at most this much unread; whatever a client sends is read and dropped.
        client->setReadBufferSize(MaxInputLine);
        m_clients << client;
        connect(client, &QTcpSocket::readyRead, this, [this, client] { discardInput(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { forget(client); });
        connect(client, &QTcpSocket::errorOccurred, this, [this, client] { forget(client); });
        welcome(client);
    }
}

void NcidServer::welcome(QTcpSocket *client)
{
    QByteArray bytes = NcidLine::announce();
    CallsFile::Parsed history;
    if (const auto error = RecentCalls::read(m_callsPath, LogCalls, history))
        qCWarning(lcShare) << "history not sent:" << *error;
    for (size_t row = 0; row < history.rows.size(); ++row)
        bytes += NcidLine::call(NcidLine::Kind::CidLog, NcidLine::Call::from(history.call(row)),
                                m_settings.line);
    bytes += NcidLine::endOfLog();
    // The history alone may exceed what a client may have queued; it is sent whole.
    client->write(bytes);
}

void NcidServer::send(QTcpSocket *client, const QByteArray &bytes)
{
    if (client->bytesToWrite() + bytes.size() > MaxQueued) {
        qCInfo(lcShare) << "dropped a client that stopped reading:"
                        << client->peerAddress().toString();
        forget(client);
        emit clientDropped();
        return;
    }
    client->write(bytes);
}

void NcidServer::broadcast(const QByteArray &bytes)
{
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *client : clients)
        send(client, bytes);
}

void NcidServer::sendCall(const InboundCall &call)
{
    // Every call passes here, shared or not: no line is formatted for no one.
    if (m_clients.isEmpty())
        return;
    broadcast(NcidLine::call(NcidLine::Kind::Cid, NcidLine::Call::from(call), m_settings.line));
}

void NcidServer::sendHangUp(const InboundCall &call)
{
    if (m_clients.isEmpty())
        return;
    broadcast(NcidLine::call(NcidLine::Kind::Hup, NcidLine::Call::from(call), m_settings.line));
}

void NcidServer::sendMessage(const QString &text)
{
    broadcast(NcidLine::message(text));
}

void NcidServer::discardInput(QTcpSocket *client)
{
    // No client job is served: what a client says is read so that it never backs up.
    client->skip(client->bytesAvailable());
}

void NcidServer::forget(QTcpSocket *client)
{
    if (!m_clients.removeOne(client))
        return;
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}
