#pragma once

#include "portlock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <chrono>

// The modem's serial line: the only place that knows about QSerialPort.
// Opening applies the line settings the modem expects: 9600 baud unless told otherwise, 8 data
// bits, no parity, one stop bit, no flow control, DTR raised, RTS low.
class SerialPort : public QObject
{
    Q_OBJECT
public:
    explicit SerialPort(QObject *parent = nullptr);

    // The first serial port of the platform: /dev/ttyS0, or COM1 on Windows.
    static QString defaultPortName();
    // The ports the platform reports, as names open() takes.
    static QStringList availablePorts();

    // Refuses a port whose lock file names a running process, and one whose stale lock
    // (its process has ended) may not be removed; removes a stale lock it may.
    bool open(const QString &name, qint32 baudRate = QSerialPort::Baud9600);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    QString portName() const { return m_name; }
    QString errorString() const;
    // The kind of the last failure, e.g. why open() returned false.
    QSerialPort::SerialPortError error() const;
    // The lock file found by the last open(); Held or StaleStuck when it refused.
    const PortLock &lock() const { return m_lock; }

    // Writes every byte in order, at once as far as the device takes them and the rest from
    // the event loop; false when the device refused them.
    bool write(const QByteArray &bytes);
    // Bytes still queued for the device.
    qint64 bytesToWrite() const;
    // Everything received and not yet read.
    QByteArray readAll();
    // The oldest of it, at most maxSize bytes: what the port has taken in, else what the
    // device holds now. Empty, without waiting, when there is nothing.
    QByteArray read(qint64 maxSize);
    // Waits up to within for the device to receive something. It blocks: only for a reply or
    // a flood whose next bytes are a moment away. False when nothing came, or a signal came.
    bool awaitWaiting(std::chrono::milliseconds within);
    qint64 bytesAvailable() const
    {
        return m_port.isOpen() ? m_ahead.size() - m_aheadFrom + m_port.bytesAvailable() : 0;
    }

signals:
    void readyRead();
    // The device failed while open (unplugged, I/O error): reason is the platform's text.
    void failed(const QString &reason);
    // Every byte in either direction, for tracing.
    void bytesSent(const QByteArray &bytes);
    void bytesReceived(const QByteArray &bytes);

private:
    void handleError(QSerialPort::SerialPortError error);
    QString failureReason() const;
    // Writes what the device takes without blocking; the count written.
    qsizetype writeNow(QByteArrayView bytes);
    // Reads what the device holds now into the bytes read ahead, without the event loop: a
    // flood read through goes on without a pass of the loop per read.
    void readAhead();
    // The oldest maxSize of the bytes read ahead, or all there are.
    QByteArray takeAhead(qint64 maxSize);

    // The most bytes taken from the device at a time, by QSerialPort or readAhead().
    static constexpr qint64 ReadAhead = 1024;

    QSerialPort m_port;
    QString m_name;
    PortLock m_lock;
    bool m_lockRefused = false;
    QByteArray m_ahead; // read from the device, from m_aheadFrom on not yet read() or readAll()
    qsizetype m_aheadFrom = 0;
};
