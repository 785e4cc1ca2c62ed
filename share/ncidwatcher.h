#pragma once

#include "ncidline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QTcpSocket;

// Watches the calls of an NCID server: reads its lines and says what each one means. Runs on
// the window's thread and never waits: when the server goes away it connects again after a
// pause that grows with each failure.
class NcidWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 3333;
    // A server cannot make the client hold more than this of one line: the rest is dropped.
    static constexpr qsizetype MaxLine = 1024;
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LongestRetryMs = 30000;

    struct Server
    {
        QString host;
        quint16 port = DefaultPort;
    };
    // "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT"; nothing when text is none of those.
    static std::optional<Server> parseServer(const QString &text);
    // The call of a "CID:", "CIDLOG:" or "HUP:" line: its own date and time, its number
    // ("-" read as none) and the server's name ("NO NAME" read as none) as the network's.
    // Nothing when the line's date or time cannot be read.
    static std::optional<NcidLine::Call> callOf(const NcidLine::Parsed &line);

    explicit NcidWatcher(QObject *parent = nullptr);
    ~NcidWatcher() override;

    void start(const Server &server);
    void stop();
    const Server &server() const { return m_server; }
    bool isConnected() const;

signals:
    void connected();
    // The server went away, or could not be reached: the reason, and when the next try is.
    void disconnected(const QString &reason, int retryMs);
    // A call of the history sent at connect ("CIDLOG:"), or a live one ("CID:").
    void logCall(const NcidLine::Call &call);
    void liveCall(const NcidLine::Call &call);
    // A call the server hung up ("HUP:").
    void hungUp(const NcidLine::Call &call);
    // The history is complete ("300").
    void logEnded();
    // "MSG:" text from the server.
    void message(const QString &text);

private:
    void connectNow();
    void read();
    void takeLine(QByteArrayView line);
    void lost(const QString &reason);

    Server m_server;
    QTcpSocket *m_socket = nullptr;
    QTimer m_retry;
    int m_retryMs = FirstRetryMs;
    QByteArray m_line; // the line received so far
    bool m_dropping = false; // the line is over-long: the rest of it is dropped
    bool m_running = false;
};
