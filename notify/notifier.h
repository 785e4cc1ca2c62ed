#pragma once

#include <remote/inboundcall.h>

#include <QDBusConnection>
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

    // Sends the notification and returns at once; the service answers later, or never.
    void notify(const InboundCall &call);

    // "Alice, 0401234567", the number alone, or the words for a withheld number.
    static QString summary(const InboundCall &call);
    static QString body(const InboundCall &call);

signals:
    // The bus or the service refused a notification; reason is D-Bus's text.
    void failed(const QString &reason);

private:
    void reportOnce(const QString &reason);

    BusConnector m_connector;
    std::optional<QDBusConnection> m_bus;
    bool m_enabled = true;
    bool m_reported = false;
};
