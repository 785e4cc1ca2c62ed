#pragma once

#include <remote/inboundcall.h>

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Tells the desktop about each inbound call through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Without a bus or a service nothing is
// shown and nothing else happens: a notification is a courtesy, the list is the record.
class Notifier : public QObject
{
    Q_OBJECT
public:
    using BusConnector = std::function<QDBusConnection()>;

    // The session bus, connected at the first call rather than at start-up.
    explicit Notifier(QObject *parent = nullptr);
    explicit Notifier(BusConnector bus, QObject *parent = nullptr);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // How the summaries show the caller's number.
    void setNumberShown(InboundCall::NumberShown shown) { m_numberShown = std::move(shown); }

    // A line the notifications of calls end with, such as "2 unheard messages"; none while
    // it is empty.
    void setMessagesLine(const QString &line) { m_messagesLine = line; }
    // Says line in a notification of its own, as when a message was kept. Each replaces the
    // one before, so they do not pile up.
    void notifyMessages(const QString &line);

    // Sends the notification and returns at once; the service answers later, or never.
    // The key names it for notifyMissed(); 0 when nothing was sent.
    quint64 notify(const InboundCall &call);
    // Replaces the notification sent under key with one that says the call was missed. When
    // the service has not yet said which notification it showed, the replacement waits
    // for that answer.
    void notifyMissed(quint64 key, const InboundCall &call);

    // While the answering machine records call: a notification offering the actions below,
    // the one chosen coming back as recordingAction(). endRecording() takes it away.
    static constexpr QLatin1StringView ListenAction {"listen"};
    static constexpr QLatin1StringView PickUpAction {"pick-up"};
    static constexpr QLatin1StringView HangUpAction {"hang-up"};
    void notifyRecording(const InboundCall &call);
    void endRecording();

    // "Alice, 0401234567", the number alone, or the words for a withheld number; the number
    // as shown gives it, or as received.
    static QString summary(const InboundCall &call, const InboundCall::NumberShown &shown = {});
    static QString body(const InboundCall &call, const QString &messagesLine = {});
    static QString missedSummary(const InboundCall &call,
                                 const InboundCall::NumberShown &shown = {});

signals:
    // The bus or the service refused a notification; reason is D-Bus's text.
    void failed(const QString &reason);
    // The user chose action (ListenAction, PickUpAction or HangUpAction) in the notification
    // of the message being recorded.
    void recordingAction(const QString &action);

private slots:
    // The service's signal, for every notification of every program on the bus.
    void serviceActionInvoked(uint id, const QString &action);

private:
    // Sends a notification; shown gets the service's id for it.
    void send(const QString &summary, const QString &body, uint replacesId,
              std::function<void(uint id)> shown, const QStringList &actions = {});
    void close(uint id);
    bool connectBus();
    void reportOnce(const QString &reason);

    BusConnector m_connector;
    std::optional<QDBusConnection> m_bus;
    InboundCall::NumberShown m_numberShown;
    bool m_enabled = true;
    bool m_reported = false;
    quint64 m_lastKey = 0;
    QString m_messagesLine;
    uint m_messagesId = 0; // the service's id of the last notifyMessages()
    bool m_messagesPending = false; // sent, the service's id not yet known
    QString m_messagesWaiting; // the line to send once it is
    // The service's id of each call's notification, and the replacements waiting for one.
    QHash<quint64, uint> m_shown;
    QHash<quint64, InboundCall> m_missedWaiting;
    // The recording's notification: its id once the service said it, and whether it ended
    // before that.
    uint m_recordingId = 0;
    bool m_recordingPending = false;
    bool m_recordingEnded = false;
    bool m_actionsWatched = false;
};
