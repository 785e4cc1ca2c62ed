#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QObject>
#include <QString>

class SerialPort;

// Every byte exchanged with the modem, one line per chunk as it went out or came in:
//   12:00:01.234 -> ATZ<CR>
//   12:00:01.260 <- ATZ<CR><CR><LF>OK<CR><LF>
// so a user whose modem speaks another dialect can see why a wait does not end.
class ModemTrace : public QObject
{
    Q_OBJECT
public:
    enum class Direction { Sent, Received };

    explicit ModemTrace(QObject *parent = nullptr);

    bool openStandardError();
    // Creates or empties path; false with errorString() when it cannot be written.
    bool openFile(const QString &path);
    QString errorString() const { return m_out.errorString(); }

    // Records everything the port writes and reads from now on.
    void attach(const SerialPort &port);
    // Writes one line; when it cannot (a full disk), the trace is closed and failed emitted.
    void record(Direction direction, QByteArrayView bytes);

    // The bytes as one line of text: CR, LF and the key code mark by name, every other
    // byte outside printable ASCII, and '<' itself, as two hex digits in angle brackets.
    static QByteArray readable(QByteArrayView bytes);

signals:
    // The trace could not be written; reason is the system's text. Nothing more is written.
    void failed(const QString &reason);

private:
    QFile m_out;
};
