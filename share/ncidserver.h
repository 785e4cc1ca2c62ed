#pragma once

#include "ncidline.h"
#include "sharesettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// Serves the calls to NCID clients: on connect the announce line, the last calls of
// calls.csv and "300 End of call log", then each call as it comes. Runs on the window's
// thread and never waits: a client that stops reading is dropped, not waited for.
class NcidServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxClients = 16;
    static constexpr int LogCalls = 200;
    static constexpr qint64 MaxQueued = 64 * 1024;
    static constexpr qint64 MaxInputLine = 1024;

    explicit NcidServer(QObject *parent = nullptr);
    ~NcidServer() override;

    // Listens as settings say, with the history read from callsPath at each connect; stops
    // first. False, with failed() emitted, when a port could not be had; nothing is waited on.
    bool start(const ShareSettings &settings, const QString &callsPath);
    void stop();
    bool isListening() const;
    // The port listened on: settings' port, or the one chosen for port 0.
    quint16 serverPort() const;
    int clientCount() const { return int(m_clients.size()); }

    // Live lines to every client.
    void sendCall(const InboundCall &call);
    void sendHangUp(const InboundCall &call);
    void sendMessage(const QString &text);

signals:
    // The port could not be listened on: the reason, in a sentence.
    void failed(const QString &reason);
    // A client was closed because too much was queued for it.
    void clientDropped();

private:
    void accept(QTcpServer *server);
    void welcome(QTcpSocket *client);
    void send(QTcpSocket *client, const QByteArray &bytes);
    void broadcast(const QByteArray &bytes);
    void discardInput(QTcpSocket *client);
    void forget(QTcpSocket *client);

    ShareSettings m_settings;
    QString m_callsPath;
    QList<QTcpServer *> m_servers;
    QList<QTcpSocket *> m_clients;
};
