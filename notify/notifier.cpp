/*
 * Sends desktop notifications over D-Bus: each goes out asynchronously through send(), and the
 * service's id for it arrives later in a callback. Three flows share that pattern: call
 * notifications keyed by a number from notify() and replaced by notifyMissed(), a single messages
 * notification that each new line replaces, and a recording notification with actions that
 * endRecording() closes. Because the id may arrive after the replacement or close is wanted, each
 * flow keeps what is waiting and completes it in the callback. The bus is opened at first use, and
 * a missing bus or refused call is logged once.
 */
#include "notifier.h"

#include "notifylog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The icon packaging installs into the icon theme, and the menu entry's name.
const QString IconName = QStringLiteral("varnel");
const QString AppName = QStringLiteral("Varnel");
// The server's own default for how long a notification stays.
constexpr int ServerDefaultTimeout = -1;
} // namespace

Notifier::Notifier(QObject *parent)
    : Notifier([] { return QDBusConnection::sessionBus(); }, parent)
{ }

Notifier::Notifier(BusConnector bus, QObject *parent)
    : QObject(parent)
    , m_connector(std::move(bus))
{
    // A refused notification brings no id to wait for: the next line is sent as new.
    connect(this, &Notifier::failed, this, [this] { m_messagesPending = false; });
}

QString Notifier::summary(const InboundCall &call, const InboundCall::NumberShown &shown)
{
    // The modem's words for a caller without a number.
    if (call.number == u"P")
        return tr("Private caller");
    if (call.number.isEmpty() || call.number == u"O")
        return tr("Number unavailable");
    if (call.number == u"-")
        return tr("No caller ID");
    // The network's name where the phone book has none, as the telephone would show it.
    const QString name = call.name.isEmpty() ? call.networkName : call.name;
    const QString number = shown ? shown(call.number) : call.number;
    if (name.isEmpty())
        return number;
    return tr("%1, %2").arg(name, number);
}

QString Notifier::body(const InboundCall &call, const QString &messagesLine)
{
    // For example "Inbound call at 14:03:07", with the messages line below it when one is set.
    const QString at = tr("Inbound call at %1").arg(call.when.time().toString(u"hh:mm:ss"));
    return messagesLine.isEmpty() ? at : at + u'\n' + messagesLine;
}

void Notifier::notifyMessages(const QString &line)
{
    if (line.isEmpty() || !m_enabled || !connectBus())
        return;
    // While the service has not yet said which notification it showed, the newest line
    // waits for that answer, to replace it.
    if (m_messagesPending) {
        // A newer line overwrites an older one still waiting, so only the latest is sent.
        m_messagesWaiting = line;
        return;
    }
    m_messagesPending = true;
    // The first line is sent with id 0, which asks the service for a new notification; later ones
    // replace the last id.
    send(line, tr("Play them in the call history."), m_messagesId, [this](uint id) {
        m_messagesId = id;
        m_messagesPending = false;
        if (!m_messagesWaiting.isEmpty())
            notifyMessages(std::exchange(m_messagesWaiting, QString()));
    });
}

void Notifier::notifyRecording(const InboundCall &call)
{
    if (!m_enabled || !connectBus())
        return;
    // The watch is retried on the next recording until the bus connection accepts it.
    if (!m_actionsWatched)
        m_actionsWatched = m_bus->connect(Service, Path, Interface, QStringLiteral("ActionInvoked"),
                                          this, SLOT(serviceActionInvoked(uint,QString)));
    m_recordingId = 0;
    m_recordingPending = true;
    m_recordingEnded = false;
    // Pairs of action key and label, in the order the notification service expects.
    const QStringList actions = {ListenAction, tr("Listen"), PickUpAction, tr("Pick up"),
                                 HangUpAction, tr("Hang up")};
    send(summary(call, m_numberShown), tr("is leaving a message"), 0,
         [this](uint id) {
             m_recordingPending = false;
             // endRecording() came before the id, so the notification is closed as soon as it is
             // known.
             if (m_recordingEnded)
                 close(id);
             else
                 m_recordingId = id;
         },
         actions);
}

void Notifier::endRecording()
{
    if (m_recordingPending) {
        m_recordingEnded = true;
        return;
    }
    if (m_recordingId != 0)
        close(std::exchange(m_recordingId, 0));
}

void Notifier::serviceActionInvoked(uint id, const QString &action)
{
    // The service signals actions of every notification on the bus; only the current recording's
    // is passed on.
    if (id != 0 && id == m_recordingId)
        emit recordingAction(action);
}

void Notifier::close(uint id)
{
    if (!m_bus || !m_bus->isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                          QStringLiteral("CloseNotification"));
    message << id;
    m_bus->asyncCall(message);
}

QString Notifier::missedSummary(const InboundCall &call, const InboundCall::NumberShown &shown)
{
    return tr("Missed call: %1").arg(summary(call, shown));
}

quint64 Notifier::notify(const InboundCall &call)
{
    if (!m_enabled || !connectBus())
        return 0;
    // Keys start at 1, so 0 stays free to mean nothing was sent.
    const quint64 key = ++m_lastKey;
    send(summary(call, m_numberShown), body(call, m_messagesLine), 0, [this, key](uint id) {
        // notifyMissed() came before the id: the missed version replaces the notification now.
        if (const auto waiting = m_missedWaiting.constFind(key); waiting != m_missedWaiting.cend()) {
            const InboundCall missed = *waiting;
            m_missedWaiting.erase(waiting);
            send(missedSummary(missed, m_numberShown), body(missed, m_messagesLine), id, {});
        } else {
            m_shown.insert(key, id);
        }
    });
    return key;
}

void Notifier::notifyMissed(quint64 key, const InboundCall &call)
{
    if (key == 0 || !m_enabled || !connectBus())
        return;
    if (const auto shown = m_shown.constFind(key); shown != m_shown.cend()) {
        const uint id = *shown;
        m_shown.erase(shown);
        send(missedSummary(call, m_numberShown), body(call, m_messagesLine), id, {});
    } else {
        // The id is not known yet; notify()'s callback sends the missed version once it is.
        m_missedWaiting.insert(key, call);
    }
}

bool Notifier::connectBus()
{
    // The connector runs once; a disconnected bus is kept and reported again at each later call.
    if (!m_bus)
        m_bus = m_connector();
    if (m_bus->isConnected())
        return true;
    const QString reason = m_bus->lastError().message();
    reportOnce(reason);
    emit failed(reason);
    return false;
}

void Notifier::send(const QString &summary, const QString &body, uint replacesId,
                    std::function<void(uint id)> shown, const QStringList &actions)
{
    QDBusMessage message =
            QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints {{QStringLiteral("desktop-entry"), IconName}};
    // The summary is plain text on every server; the name goes there, never into the body,
    // which some servers read as markup.
    message << AppName << replacesId << IconName << summary << body << actions << hints
            << ServerDefaultTimeout;
    // Asynchronous: a notification service that hangs must not hold up the modem's bytes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown = std::move(shown)](QDBusPendingCallWatcher *finished) {
                // The watcher is deleted once its reply is handled, one per notification sent.
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    reportOnce(reply.error().message());
                    emit failed(reply.error().message());
                } else if (shown) {
                    shown(reply.value());
                }
            });
}

void Notifier::reportOnce(const QString &reason)
{
    if (m_reported)
        return;
    m_reported = true;
    // Logged only under the debug level of its category, once per notifier.
    qCDebug(lcNotify) << "no desktop notifications:" << reason;
}
