#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One Varnel per user: the first start listens on a local socket in the user's runtime
// folder, and a later start hands its request to it there instead of opening the port.
//
// A request is one line: "show", or "dial " and a number. The running Varnel takes nothing
// else, checks the number again as if typed, and answers "ok" or "refused".
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        First, // no Varnel ran: this one now serves the requests of later starts
        HandedOver, // the running Varnel took the request: this start ends here
        Alone, // no private runtime folder, or no socket there: run without hand-over
        Failed, // a Varnel runs but did not take the request: see errorString()
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands number (empty: only "show the window") to the running Varnel, or becomes the
    // one that runs. Waits a few seconds at most, before any window exists.
    Role claim(const QString &number);
    QString errorString() const { return m_error; }

    // $XDG_RUNTIME_DIR/varnel.socket; empty, with the reason, when that folder is missing
    // or not the user's own. A shared temporary folder is never used instead: another user
    // could listen there first and take the numbers.
    static QString socketPath(QString *why = nullptr);

    // The longest request line taken and how long a connection may take to send it.
    static constexpr qsizetype MaxRequestBytes = 256;
    static constexpr int RequestTimeoutMs = 2000;

signals:
    void dialRequested(const QString &number);
    void showRequested();

private:
    Role handOver(const QString &path, const QString &number);
    void acceptConnections();
    void readRequest(QLocalSocket *socket);
    void answer(QLocalSocket *socket, const QByteArray &line);
    void refuse(QLocalSocket *socket, const char *why, const QByteArray &line);

    QLocalServer m_server;
    QString m_error;
    int m_connections = 0;
};
