#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// A D-Bus daemon of the test's own, so no notification reaches the desktop of whoever runs
// the tests. A session bus with a configuration of its own (--session would read the
// machine's session.conf, which starts the notification daemon installed there on demand).
class PrivateBus
{
public:
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    // Starts the daemon; true once it prints the address to connect to.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(
                QStringLiteral("<!DOCTYPE busconfig PUBLIC"
                               " \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type>"
                               "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                               "<policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                               "</policy></busconfig>\n")
                        .arg(m_dir.path())
                        .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config,
                        QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        while (m_daemon.waitForReadyRead(10000)) {
            if (m_daemon.canReadLine()) {
                m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
                return !m_address.isEmpty();
            }
        }
        return false;
    }

    QString address() const { return m_address; }
    QString errorString() const { return m_daemon.errorString(); }

    // A connection of its own under name, as another program on the bus would have.
    QDBusConnection connect(const QString &name) const
    {
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// The desktop's notification service, reduced to remembering what it was sent.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    // Registers the service on its own connection to the bus.
    bool registerOn(const PrivateBus &bus)
    {
        m_bus = bus.connect(QStringLiteral("fake-notifications"));
        return m_bus.isConnected()
                && m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                        QDBusConnection::ExportAllSlots)
                && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    ~FakeNotifications() override
    {
        if (m_bus.isConnected())
            QDBusConnection::disconnectFromBus(m_bus.name());
    }

    QList<Notification> received;
    QList<uint> closed;

    // The user chose action in the notification id, as the desktop tells every client.
    bool invokeAction(uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        return m_bus.send(signal);
    }

public slots:
    void CloseNotification(uint id) { closed << id; }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        received << Notification {appName, replacesId, appIcon, summary,
                                  body,    actions,    hints,   expireTimeout};
        return uint(received.size());
    }

private:
    QDBusConnection m_bus {QString()};
};
