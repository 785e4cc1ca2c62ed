#include "ncidwatcher.h"

#include <QCoreApplication>
#include <QDate>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTime>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcShare)

namespace {
QString tr(const char *text) { return QCoreApplication::translate("NcidWatcher", text); }

std::optional<quint16> portOf(QStringView text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}
} // namespace

std::optional<NcidWatcher::Server> NcidWatcher::parseServer(const QString &text)
{
    Server server;
    QString rest;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        server.host = text.mid(1, close - 1);
        if (QHostAddress(server.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
    } else {
        // More than one colon is an IPv6 address, which needs its brackets before a port.
        if (text.count(u':') > 1)
            return std::nullopt;
        const qsizetype colon = text.indexOf(u':');
        server.host = colon < 0 ? text : text.left(colon);
        rest = colon < 0 ? QString() : text.mid(colon);
        // What a host name or an IPv4 address may hold; no spaces, no path.
        const bool plain = std::all_of(server.host.cbegin(), server.host.cend(), [](QChar c) {
            return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_';
        });
        if (!plain)
            return std::nullopt;
    }
    if (server.host.isEmpty())
        return std::nullopt;
    if (!rest.isEmpty()) {
        const std::optional<quint16> port = portOf(QStringView(rest).mid(1));
        if (!port)
            return std::nullopt;
        server.port = *port;
    }
    return server;
}

std::optional<NcidLine::Call> NcidWatcher::callOf(const NcidLine::Parsed &line)
{
    const QDate date = QDate::fromString(line.value(QStringLiteral("DATE")), u"MMddyyyy");
    const QTime time = QTime::fromString(line.value(QStringLiteral("TIME")), u"HHmm");
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    NcidLine::Call call;
    call.when = QDateTime(date, time);
    call.number = line.value(QStringLiteral("NMBR"));
    if (call.number == u"-")
        call.number.clear();
    call.networkName = line.value(QStringLiteral("NAME"));
    if (call.networkName == u"NO NAME" || call.networkName == u"-")
        call.networkName.clear();
    return call;
}

NcidWatcher::NcidWatcher(QObject *parent)
    : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &NcidWatcher::connectNow);
}

NcidWatcher::~NcidWatcher() { stop(); }

void NcidWatcher::start(const Server &server)
{
    stop();
    m_server = server;
    m_running = true;
    m_retryMs = FirstRetryMs;
    connectNow();
}

void NcidWatcher::stop()
{
    m_running = false;
    m_retry.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

bool NcidWatcher::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void NcidWatcher::connectNow()
{
    if (!m_running)
        return;
    m_line.clear();
    m_dropping = false;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        qCDebug(lcShare) << "watching calls from" << m_server.host << m_server.port;
        m_retryMs = FirstRetryMs;
        emit connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &NcidWatcher::read);
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { lost(tr("the server closed the connection")); });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this] { lost(m_socket ? m_socket->errorString() : QString()); });
    m_socket->connectToHost(m_server.host, m_server.port);
}

void NcidWatcher::lost(const QString &reason)
{
    // Both the error and the disconnection may report one loss.
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
    const int wait = m_retryMs;
    m_retryMs = std::min(m_retryMs * 2, LongestRetryMs);
    qCDebug(lcShare) << "lost" << m_server.host << reason << "- again in" << wait << "ms";
    if (m_running)
        m_retry.start(wait);
    emit disconnected(reason, wait);
}

void NcidWatcher::read()
{
    // A handler of a line may stop the client, and the socket with it.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(16 * 1024);
        qsizetype from = 0;
        while (from < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', from);
            const qsizetype to = end < 0 ? bytes.size() : end;
            if (!m_dropping) {
                const qsizetype room = MaxLine - m_line.size();
                if (to - from > room) {
                    m_line.append(bytes.constData() + from, room);
                    m_dropping = true;
                } else {
                    m_line.append(bytes.constData() + from, to - from);
                }
            }
            if (end < 0)
                break;
            // The line's first MaxLine bytes are kept; an over-long call line then lacks its
            // last fields and its closing "*", which its reader tolerates.
            const QByteArray line = std::exchange(m_line, {});
            m_dropping = false;
            takeLine(line);
            if (!m_socket)
                return;
            from = end + 1;
        }
    }
}

void NcidWatcher::takeLine(QByteArrayView bytes)
{
    const std::optional<NcidLine::Parsed> line = NcidLine::parse(bytes);
    if (!line)
        return;
    const QString &label = line->label;
    if (label == u"CID" || label == u"CIDLOG" || label == u"HUP") {
        const std::optional<NcidLine::Call> call = callOf(*line);
        if (!call) {
            qCDebug(lcShare) << "unreadable call line from the server:"
                             << bytes.first(std::min<qsizetype>(bytes.size(), 80));
            return;
        }
        if (label == u"CID")
            emit liveCall(*call);
        else if (label == u"CIDLOG")
            emit logCall(*call);
        else
            emit hungUp(*call);
    } else if (label == u"300") {
        emit logEnded();
    } else if (label == u"MSG") {
        emit message(line->text);
    }
}
