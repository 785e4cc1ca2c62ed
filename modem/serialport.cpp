#include "serialport.h"

#include "modemlog.h"

#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#    include <cerrno>
#    include <cstring>
#    include <poll.h>
#    include <termios.h>
#    include <unistd.h>
#endif

SerialPort::SerialPort(QObject *parent)
    : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::handleError);
}

QString SerialPort::defaultPortName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("/dev/ttyS0");
#endif
}

QStringList SerialPort::availablePorts()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.systemLocation();
    return names;
}

bool SerialPort::open(const QString &name, qint32 baudRate)
{
    m_name = name;
    m_ahead.clear();
    m_aheadFrom = 0;
    // QSerialPort's own lock takes a UUCP lock of a running program for stale (it has no
    // program name in it) and overwrites it, and it refuses a stale one it cannot remove
    // as if it were held: the lock is read here first.
    m_lock = PortLock::check(name);
    m_lockRefused =
            m_lock.state == PortLock::State::Held || m_lock.state == PortLock::State::StaleStuck;
    if (m_lockRefused)
        return false;
    if (m_lock.state == PortLock::State::StaleRemoved)
        qCWarning(lcModem).noquote() << QStringLiteral("%1: %2").arg(name, m_lock.describe());
    m_port.setPortName(name);
    m_port.setBaudRate(baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Enough for a burst of caller-id lines. A flood, taken a slice at a time, waits in the
    // device beyond this instead of piling up in the program.
    m_port.setReadBufferSize(ReadAhead);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;

    // Pseudo-terminals and some USB adapters have no modem control lines: the ioctl fails
    // ("Inappropriate ioctl for device") and the line works all the same.
    if (!m_port.setDataTerminalReady(true) || !m_port.setRequestToSend(false)) {
        qCDebug(lcModem) << "modem control lines not set on" << name << ':' << m_port.errorString();
        m_port.clearError();
    }
    return true;
}

QString SerialPort::errorString() const
{
    return m_lockRefused ? m_lock.describe() : m_port.errorString();
}

QSerialPort::SerialPortError SerialPort::error() const
{
    return m_lockRefused ? QSerialPort::PermissionError : m_port.error();
}

void SerialPort::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_ahead.clear();
    m_aheadFrom = 0;
}

bool SerialPort::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    emit bytesSent(bytes);
    // QSerialPort only queues, and writes on a later pass of the event loop: each command
    // would cost the wait for its reply an extra wake-up. With nothing queued ahead of them,
    // the bytes go out now; what the device does not take at once is queued behind them.
    const qsizetype done = m_port.bytesToWrite() == 0 ? writeNow(bytes) : 0;
    const qsizetype rest = bytes.size() - done;
    return rest == 0 || m_port.write(bytes.constData() + done, rest) == rest;
}

qint64 SerialPort::bytesToWrite() const { return m_port.bytesToWrite(); }

qsizetype SerialPort::writeNow(QByteArrayView bytes)
{
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // QSerialPort opens the device non-blocking, so a full device refuses (EAGAIN) rather
    // than blocking the window. Any other error is left to QSerialPort: the queued rest
    // fails there the same way and is reported as the device's failure.
    const int fd = int(m_port.handle());
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
#else
    Q_UNUSED(bytes);
#endif
    return done;
}

bool SerialPort::awaitWaiting(std::chrono::milliseconds within)
{
#ifdef Q_OS_UNIX
    const int fd = m_port.isOpen() ? int(m_port.handle()) : -1;
    if (fd < 0)
        return false;
    pollfd watched {fd, POLLIN, 0};
    // Not retried when a signal cuts it short: the event loop has that signal to serve.
    if (::poll(&watched, 1, int(within.count())) <= 0)
        return false;
    if (watched.revents == POLLIN)
        return true;
    // A device that hung up or failed: QSerialPort looks, and reports it (handleError).
    return m_port.waitForReadyRead(0) && m_port.bytesAvailable() > 0;
#else
    Q_UNUSED(within);
    return false;
#endif
}

QByteArray SerialPort::readAll()
{
    QByteArray bytes = takeAhead(m_ahead.size());
    bytes += m_port.readAll();
    if (!bytes.isEmpty())
        emit bytesReceived(bytes);
    return bytes;
}

QByteArray SerialPort::read(qint64 maxSize)
{
    if (!m_port.isOpen())
        return {};
    if (m_aheadFrom == m_ahead.size() && m_port.bytesAvailable() == 0)
        readAhead();
    // What was read ahead is older than anything the port's notification has taken since.
    QByteArray bytes = m_aheadFrom < m_ahead.size() ? takeAhead(maxSize) : m_port.read(maxSize);
    if (!bytes.isEmpty())
        emit bytesReceived(bytes);
    return bytes;
}

QByteArray SerialPort::takeAhead(qint64 maxSize)
{
    const qsizetype count = qMin<qsizetype>(maxSize, m_ahead.size() - m_aheadFrom);
    const QByteArray bytes = m_ahead.sliced(m_aheadFrom, count);
    m_aheadFrom += count;
    return bytes;
}

void SerialPort::readAhead()
{
    m_ahead.resize(0);
    m_aheadFrom = 0;
#ifdef Q_OS_UNIX
    // The device is read here as QSerialPort would, without waiting for its notification:
    // a reply costs one read, and a flood one read per ReadAhead bytes. The line is set to
    // return at once, so nothing there reads as no bytes; a device that hung up reads the
    // same, and is reported from its notification or awaitWaiting().
    m_ahead.resize(ReadAhead);
    ssize_t n;
    do
        n = ::read(int(m_port.handle()), m_ahead.data(), size_t(ReadAhead));
    while (n < 0 && errno == EINTR);
    m_ahead.resize(n > 0 ? n : 0);
#else
    // Elsewhere the port's notification is the only reader.
#endif
}

void SerialPort::handleError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        if (m_port.isOpen()) {
            const QString reason = failureReason();
            qCWarning(lcModem) << "serial device failed:" << m_name << reason;
            // Closing stops the notifier at once: a vanished device would otherwise keep
            // reporting readable with nothing to read, and spin the event loop.
            m_port.close();
            emit failed(reason);
        }
        break;
    default:
        break;
    }
}

QString SerialPort::failureReason() const
{
#ifdef Q_OS_UNIX
    // A terminal that has hung up (the USB device gone, a pseudo-terminal's other side
    // closed) reads as end of file, and QSerialPort then reports whatever errno an earlier
    // call left behind ("Resource temporarily unavailable"). Asking the device once more
    // gives the system's own reason, "Input/output error".
    termios attributes {};
    const int fd = int(m_port.handle());
    if (fd >= 0 && ::tcgetattr(fd, &attributes) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#endif
    return m_port.errorString();
}
