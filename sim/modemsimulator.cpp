#include "modemsimulator.h"

#include "simdialect.h"
#include "simlog.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr char CodeMark = 16;

QString systemError(const char *what)
{
    return QLatin1StringView(what) + QLatin1StringView(": ")
            + QString::fromLocal8Bit(strerror(errno));
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QByteArray callerIdLine(const char *tag, const QByteArray &value,
                        ModemSimulator::CallerIdFormat format)
{
    const char *equals = format == ModemSimulator::CallerIdFormat::Compact ? "=" : " = ";
    return "\r\n" + QByteArray(tag) + equals + value + "\r\n";
}

constexpr const char *CountryCommand = "AT+GCI=";
constexpr const char *CountryQuery = "AT+GCI?";

bool setFlag(int fd, int getCmd, int setCmd, int flag)
{
    const int flags = ::fcntl(fd, getCmd);
    return flags >= 0 && ::fcntl(fd, setCmd, flags | flag) == 0;
}

} // namespace

ModemSimulator::ModemSimulator(QObject *parent)
    : QObject(parent)
{
    setCommandSet(CommandSet::Id::Hash);
}

ModemSimulator::~ModemSimulator() { unplug(); }

bool ModemSimulator::start()
{
    if (isRunning())
        return true;
    m_error.clear();

    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        m_error = systemError("openpty");
        return false;
    }
    m_master = master;
    m_slave = slave;

    auto fail = [this](const char *what) {
        m_error = systemError(what);
        closeFd(m_master);
        closeFd(m_slave);
        m_portName.clear();
        return false;
    };

    // Raw, so the tty neither echoes nor translates CR and LF: only the simulator echoes.
    termios raw {};
    if (::tcgetattr(m_slave, &raw) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_slave, TCSANOW, &raw) != 0)
        return fail("tcsetattr");

    if (!setFlag(m_master, F_GETFL, F_SETFL, O_NONBLOCK)
        || !setFlag(m_master, F_GETFD, F_SETFD, FD_CLOEXEC)
        || !setFlag(m_slave, F_GETFD, F_SETFD, FD_CLOEXEC))
        return fail("fcntl");

    char name[PATH_MAX] = {};
    if (const int err = ::ttyname_r(m_slave, name, sizeof name)) {
        errno = err;
        return fail("ttyname_r");
    }
    m_portName = QString::fromLocal8Bit(name);

    // Open the path once as the program will, so a caller may open it the moment we return.
    const int probe = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return fail("open");
    ::close(probe);

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ModemSimulator::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ModemSimulator::flushOutput);

    qCDebug(lcSim) << "modem on" << m_portName;
    return true;
}

void ModemSimulator::setCommandSet(CommandSet::Id set)
{
    m_set = set;
    m_replies.clear();
    for (const SimDialect::Reply &reply : SimDialect::of(set).replies)
        m_replies.insert(reply.command, reply.lines);
    // The country is the modem's, not the command set's: it still reports the one it took.
    if (!m_country.isEmpty())
        m_replies.insert(CountryQuery, {"+GCI: " + m_country, "OK"});
}

QStringList ModemSimulator::callerIdFormatNames()
{
    return {QStringLiteral("spaced"), QStringLiteral("compact"), QStringLiteral("name-first"),
            QStringLiteral("before-ring"), QStringLiteral("none")};
}

std::optional<ModemSimulator::CallerIdFormat> ModemSimulator::callerIdFormatFromName(
        QStringView name)
{
    const qsizetype index = callerIdFormatNames().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return CallerIdFormat(index);
}

void ModemSimulator::setReply(const QByteArray &command, const QByteArray &reply)
{
    m_replies.insert(command.toUpper(),
                     reply.isEmpty() ? QByteArrayList {} : QByteArrayList {reply});
}

void ModemSimulator::releaseReplies()
{
    const QList<QByteArray> held = std::exchange(m_held, {});
    for (const QByteArray &reply : held)
        sendLine(reply);
}

void ModemSimulator::clearReceived()
{
    m_received.clear();
    m_commands.clear();
}

void ModemSimulator::send(const QByteArray &bytes) { writeMaster(bytes); }

void ModemSimulator::sendLine(const QByteArray &text) { writeMaster("\r\n" + text + "\r\n"); }

QByteArray ModemSimulator::ringBurst(const QByteArray &number, const QByteArray &name,
                                     CallerIdFormat format)
{
    return firstRing(number, name, format) + "\r\nRING\r\n";
}

QByteArray ModemSimulator::callerIdBlock(const QByteArray &number, const QByteArray &name,
                                         CallerIdFormat format)
{
    if (format == CallerIdFormat::None)
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray block =
            callerIdLine("DATE", now.toString(QStringLiteral("MMdd")).toLatin1(), format);
    block += callerIdLine("TIME", now.toString(QStringLiteral("HHmm")).toLatin1(), format);
    const QByteArray nameLine = name.isEmpty() ? QByteArray() : callerIdLine("NAME", name, format);
    const QByteArray numberLine = callerIdLine("NMBR", number, format);
    if (format == CallerIdFormat::NameFirst)
        return block + nameLine + numberLine;
    return block + numberLine + nameLine;
}

QByteArray ModemSimulator::firstRing(const QByteArray &number, const QByteArray &name,
                                     CallerIdFormat format)
{
    const QByteArray ring = "\r\nRING\r\n";
    const QByteArray block = callerIdBlock(number, name, format);
    // Most modems report the caller between the first and second ring, as the exchange
    // sends it; some hold the first RING back until the block has come.
    return format == CallerIdFormat::BeforeRing ? block + ring : ring + block;
}

QByteArray ModemSimulator::firstRing(const QByteArray &number, const QByteArray &name) const
{
    return firstRing(number, name, withholdsCallerId() ? CallerIdFormat::None : m_callerIdFormat);
}

void ModemSimulator::ring(const QByteArray &number, const QByteArray &name)
{
    send(firstRing(number, name) + "\r\nRING\r\n");
}

QByteArray ModemSimulator::keyCode(char key, CommandSet::Id set)
{
    if (!SimDialect::of(set).framesTones)
        return eventCode(key);
    return eventCode(SimDialect::ToneStart) + eventCode(key) + eventCode(SimDialect::ToneEnd);
}

QByteArray ModemSimulator::eventCode(char event)
{
    QByteArray code(2, CodeMark);
    code[1] = event;
    return code;
}

QByteArray ModemSimulator::keyPresses(QByteArrayView keys, CommandSet::Id set)
{
    QByteArray codes;
    for (const char key : keys) {
        if (!codes.isEmpty() && SimDialect::of(set).framesTones)
            codes += eventCode(SimDialect::Silence);
        codes += keyCode(key, set);
    }
    return codes;
}

void ModemSimulator::sendKey(char key) { send(keyCode(key, m_set)); }

void ModemSimulator::sendKeys(QByteArrayView keys) { send(keyPresses(keys, m_set)); }

void ModemSimulator::unplug()
{
    if (!isRunning())
        return;
    qCDebug(lcSim) << "unplugged" << m_portName;
    delete m_notifier;
    m_notifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_unwritten.clear();
    m_pending.clear();
    closeFd(m_master);
    closeFd(m_slave);
}

int ModemSimulator::unreadByProgram() const
{
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

void ModemSimulator::readMaster()
{
    char chunk[4096];
    while (isRunning()) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            // No slave side open at all. Cannot last while we keep our own slave copy.
            qCDebug(lcSim) << "no reader on" << m_portName;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                qCWarning(lcSim) << "read:" << strerror(errno);
            return;
        }
        if (n == 0)
            return;

        const QByteArray bytes(chunk, n);
        qCDebug(lcSim) << "from program" << bytes;
        m_received += bytes;
        QByteArrayView rest(bytes);
        while (!rest.isEmpty() && isRunning()) {
            // Between CONNECT and the end of the data every byte is voice or a DLE code.
            rest = rest.sliced(m_voice.isActive() ? m_voice.take(rest) : takeCommands(rest));
        }
    }
}

qsizetype ModemSimulator::takeCommands(QByteArrayView bytes)
{
    QByteArray echoed;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char byte = bytes.at(i);
        // Hayes modems echo every character as typed, the CR included.
        if (m_echo && !m_silent)
            echoed += byte;
        if (byte == LF)
            continue;
        if (byte != CR) {
            m_pending += byte;
            continue;
        }
        const QByteArray command = std::exchange(m_pending, {});
        writeMaster(std::exchange(echoed, {}));
        if (command.isEmpty())
            continue; // an empty line is no command, modems ignore it
        m_commands += command;
        answer(command);
        emit commandReceived(command);
        if (!isRunning() || m_voice.isActive())
            return i + 1; // a receiver unplugged us, or voice data follows
    }
    writeMaster(echoed);
    return bytes.size();
}

void ModemSimulator::answer(const QByteArray &command)
{
    const QByteArray upper = command.toUpper();
    const QByteArrayList reply = replyFor(upper);
    // A modem in quiet mode still takes its commands.
    takeCountry(upper, reply);
    if (m_silent)
        return;
    // Echo changes after the command line itself was echoed, as on a real modem.
    if (reply == QByteArrayList {"OK"} && (upper == "ATE0" || upper == "ATE1"))
        m_echo = upper == "ATE1";
    // Voice data follows CONNECT at once, however slow the modem's other replies are.
    if (reply == QByteArrayList {"CONNECT"} && (upper == "AT+VTX" || upper == "AT+VRX")) {
        sendLine("CONNECT");
        if (upper == "AT+VTX")
            m_voice.startTransmit();
        else
            m_voice.startReceive(m_set);
        return;
    }
    if (m_replyDelayMs > 0 && !m_hold) {
        // Timers of one length fire in the order started: replies keep the commands' order.
        // Precise: a coarse timer may fire up to 5% early, and a late modem is never early.
        QTimer::singleShot(m_replyDelayMs, Qt::PreciseTimer, this, [this, reply] {
            for (const QByteArray &line : reply)
                sendLine(line);
        });
        return;
    }
    for (const QByteArray &line : reply) {
        if (m_hold)
            m_held += line;
        else
            sendLine(line);
    }
}

void ModemSimulator::takeCountry(const QByteArray &upper, const QByteArrayList &reply)
{
    // "AT+GCI=?" asks for the countries the modem knows; it sets none. A country refused
    // (ERROR, as for "AT+GCI=" with no code) leaves the one the modem had.
    if (!upper.startsWith(CountryCommand) || upper == "AT+GCI=?" || !reply.contains("OK"))
        return;
    m_country = upper.mid(qstrlen(CountryCommand));
    m_replies.insert(CountryQuery, {"+GCI: " + m_country, "OK"});
    qCDebug(lcSim) << "country" << m_country;
}

QByteArrayList ModemSimulator::replyFor(const QByteArray &command) const
{
    if (const auto it = m_replies.constFind(command); it != m_replies.cend())
        return it.value();
    QByteArrayList best;
    qsizetype bestLength = -1;
    for (auto it = m_replies.cbegin(); it != m_replies.cend(); ++it) {
        const QByteArray &key = it.key();
        if (!key.endsWith('*'))
            continue;
        const QByteArrayView prefix = QByteArrayView(key).chopped(1);
        if (command.startsWith(prefix) && prefix.size() > bestLength) {
            best = it.value();
            bestLength = prefix.size();
        }
    }
    return bestLength >= 0 ? best : QByteArrayList {"ERROR"};
}

void ModemSimulator::writeMaster(const QByteArray &bytes)
{
    if (!isRunning() || bytes.isEmpty())
        return;
    qCDebug(lcSim) << "to program" << bytes;
    m_unwritten += bytes;
    // Bytes still waiting for room go first, so order is kept.
    if (m_unwritten.size() == bytes.size())
        flushOutput();
}

void ModemSimulator::flushOutput()
{
    while (isRunning() && !m_unwritten.isEmpty()) {
        const ssize_t n = ::write(m_master, m_unwritten.constData(), size_t(m_unwritten.size()));
        if (n > 0) {
            m_unwritten.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The program's input queue is full: go on when it has read some.
            m_writeNotifier->setEnabled(true);
            return;
        }
        // EIO: nobody holds the slave side, so there is no one to read these bytes.
        qCDebug(lcSim) << "write dropped:" << strerror(errno);
        m_unwritten.clear();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}
