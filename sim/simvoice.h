#pragma once

#include <modem/commandset.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// The voice data of a simulated V.253 modem between CONNECT and <DLE><ETX>: after AT+VTX it
// takes the program's samples (a greeting) and keeps them de-framed; after AT+VRX it sends a
// caller's message at 8000 samples a second, framed, then a key, the report of silence,
// and silence until the program stops it with <DLE>!.
class SimVoice : public QObject
{
    Q_OBJECT
public:
    static constexpr int SampleRate = 8000;
    static constexpr double DefaultMessageSeconds = 3;

    // write sends bytes to the program; line sends a reply line.
    SimVoice(std::function<void(const QByteArray &)> write,
             std::function<void(const QByteArray &)> line, QObject *parent = nullptr);

    void setMessageSeconds(double seconds) { m_messageSeconds = seconds; }
    // The report that follows the message and its key: 's' (silence, the default), 'b'
    // (busy), 'd' (dial tone), 'q' (quiet); 0 for none, so only the program ends it.
    void setMessageEnd(char event) { m_messageEnd = event; }
    // The ends --message-end takes, in the order above, and their codes.
    static QStringList messageEndNames();
    static std::optional<char> messageEndFromName(QStringView name);
    // Where each greeting the program sends is written, de-framed, when it ends; none: kept
    // only in greeting().
    void setGreetingOut(const QString &path) { m_greetingOut = path; }

    bool isActive() const { return m_mode != Mode::Idle; }
    // CONNECT went out for AT+VTX or AT+VRX.
    void startTransmit();
    void startReceive(CommandSet::Id set);
    // Bytes from the program while active; returns how many were voice data or codes: the
    // rest, after the end of the data, are commands again.
    qsizetype take(QByteArrayView bytes);
    // As a modem whose firmware hung in the middle of voice data: nothing more is sent, and
    // all the program sends goes unheard, <DLE>! and commands alike.
    void hang();

    // The samples of the last greeting, de-framed.
    QByteArray greeting() const { return m_greeting; }
    // A caller's message: a waveform that holds every byte value, 16 included.
    static QByteArray messageSamples(double seconds);

signals:
    // The program's greeting ended with <DLE><ETX>; the modem answered OK.
    void greetingReceived(const QByteArray &samples);
    // A recording ended at the program's <DLE>!.
    void recordingStopped();

private:
    enum class Mode { Idle, Transmit, Receive };
    void sendSome();
    void endTransmit();
    void endReceive();

    std::function<void(const QByteArray &)> m_write;
    std::function<void(const QByteArray &)> m_line;
    Mode m_mode = Mode::Idle;
    bool m_dlePending = false;
    bool m_hung = false;
    double m_messageSeconds = DefaultMessageSeconds;
    char m_messageEnd = 's';
    QString m_greetingOut;
    QByteArray m_greeting;
    // The caller's samples, and how many samples went out since CONNECT.
    QByteArray m_message;
    qsizetype m_sentSamples = 0;
    CommandSet::Id m_set = CommandSet::Id::V253;
    QTimer m_pace;
    QElapsedTimer m_clock;
};
