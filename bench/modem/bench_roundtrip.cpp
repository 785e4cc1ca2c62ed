// Command round trip through a pseudo-terminal: SerialPort + ModemLink::SendCommand beside
// the least a program can do on the same pseudo-terminal, a raw write/poll/read loop. On the
// modem's side of both, the same responder thread answers as the simulator does (the echo,
// when on, in one write; then "\r\nOK\r\n" in another), so the anchor is not a
// single-threaded loop that plays both sides. A third client, QSerialPort alone in the same
// event loop with no Varnel code, shows how much of the cost is Qt's own.
//
// The clients take turns in blocks of exchanges, so a change of machine load falls on all
// alike; each block gives the wall time and the client thread's CPU time (getrusage) per
// exchange, and the figures are the medians over the blocks.

#include "../summary.h"

#include <modem/modemlink.h>
#include <modem/serialport.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Exchanges = 200; // a block
constexpr int Blocks = 25; // of each client, after one unmeasured block each
constexpr double WallGoal = 1.25;
constexpr double CpuGoal = 1.3;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_roundtrip: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void setNonBlocking(int fd)
{
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        fail("fcntl");
}

// The modem's side of every client: one thread answering each pseudo-terminal's commands,
// CR-terminated, until stopped. One thread for all, so every client's exchanges cross the
// same threads and CPUs.
class Responder
{
public:
    explicit Responder(int lines)
    {
        for (int i = 0; i < lines; ++i) {
            Line line;
            int slave = -1;
            if (::openpty(&line.master, &slave, nullptr, nullptr, nullptr) != 0)
                fail("openpty");
            termios raw {};
            if (::tcgetattr(slave, &raw) != 0)
                fail("tcgetattr");
            ::cfmakeraw(&raw);
            if (::tcsetattr(slave, TCSANOW, &raw) != 0)
                fail("tcsetattr");
            char name[PATH_MAX] = {};
            if (::ttyname_r(slave, name, sizeof name) != 0)
                fail("ttyname_r");
            line.portName = name;
            line.slave = slave;
            setNonBlocking(line.master);
            m_lines.push_back(line);
        }
        m_stop = ::eventfd(0, EFD_NONBLOCK);
        if (m_stop < 0)
            fail("eventfd");
        m_thread = std::thread([this] { run(); });
    }
    ~Responder()
    {
        const quint64 one = 1;
        if (::write(m_stop, &one, sizeof one) != sizeof one)
            fail("eventfd write");
        m_thread.join();
        for (const Line &line : m_lines) {
            ::close(line.master);
            ::close(line.slave);
        }
        ::close(m_stop);
    }

    const std::string &portName(int line) const { return m_lines[size_t(line)].portName; }
    void setEcho(bool echo) { m_echo = echo; }

private:
    struct Line
    {
        int master = -1;
        int slave = -1; // held open, so the port stays while clients come and go
        std::string portName;
        std::string heard;
    };

    void run()
    {
        static const char reply[] = "\r\nOK\r\n";
        std::vector<pollfd> fds;
        for (const Line &line : m_lines)
            fds.push_back({line.master, POLLIN, 0});
        fds.push_back({m_stop, POLLIN, 0});
        char chunk[256];
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                fail("poll responder");
            }
            if (fds.back().revents & POLLIN)
                return;
            for (size_t i = 0; i < m_lines.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                Line &line = m_lines[i];
                const ssize_t n = ::read(line.master, chunk, sizeof chunk);
                if (n < 0 && errno != EAGAIN && errno != EIO)
                    fail("read responder");
                if (n <= 0)
                    continue;
                line.heard.append(chunk, size_t(n));
                for (size_t end; (end = line.heard.find('\r')) != std::string::npos;) {
                    if (m_echo
                        && ::write(line.master, line.heard.data(), end + 1) != ssize_t(end + 1))
                        fail("write echo");
                    if (::write(line.master, reply, 6) != 6)
                        fail("write reply");
                    line.heard.erase(0, end + 1);
                }
            }
        }
    }

    std::vector<Line> m_lines;
    int m_stop = -1;
    std::atomic<bool> m_echo {true};
    std::thread m_thread;
};

// One way of sending "ATZ" and taking the reply: a block of exchanges per call.
struct Client
{
    const char *name;
    std::function<void(int exchanges)> block;
    std::vector<double> wallUs; // per exchange, one entry per block
    std::vector<double> cpuUs;
};

double threadCpuUs()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto us = [](const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

void measureBlock(Client &client)
{
    const double cpu = threadCpuUs();
    QElapsedTimer timer;
    timer.start();
    client.block(Exchanges);
    client.wallUs.push_back(timer.nsecsElapsed() / 1e3 / Exchanges);
    client.cpuUs.push_back((threadCpuUs() - cpu) / Exchanges);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The raw client: write the command, poll and read until the reply has arrived.
class RawClient
{
public:
    explicit RawClient(const std::string &portName)
    {
        m_fd = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            fail("open raw client");
    }
    ~RawClient() { ::close(m_fd); }

    void exchanges(int count, bool echo)
    {
        static const char command[] = "ATZ\r";
        const std::string wanted = std::string(echo ? command : "") + "\r\nOK\r\n";
        char chunk[256];
        for (int i = 0; i < count; ++i) {
            if (::write(m_fd, command, 4) != 4)
                fail("write command");
            std::string received;
            while (received.size() < wanted.size()) {
                pollfd fd {m_fd, POLLIN, 0};
                if (::poll(&fd, 1, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    fail("poll client");
                }
                const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
                if (n < 0 && errno != EAGAIN)
                    fail("read client");
                if (n > 0)
                    received.append(chunk, size_t(n));
            }
            if (received != wanted) {
                std::fprintf(stderr, "bench_roundtrip: raw reply garbled\n");
                std::exit(1);
            }
        }
    }

private:
    int m_fd = -1;
};

void run(bool echo, bool unixDispatcher)
{
    // A line of its own for each client, all answered by the same thread.
    Responder modem(3);
    modem.setEcho(echo);

    RawClient raw(modem.portName(0));
    SerialPort port;
    ModemLink link(port);
    // QSerialPort with the settings SerialPort uses, read on readyRead, waiting in the
    // event loop the way WaitReply does.
    QSerialPort qt;
    qt.setPortName(QString::fromLocal8Bit(modem.portName(2).c_str()));
    qt.setBaudRate(QSerialPort::Baud9600);
    qt.setReadBufferSize(1024);
    if (!port.open(QString::fromLocal8Bit(modem.portName(1).c_str()))
        || !qt.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bench_roundtrip: %s %s\n", qPrintable(port.errorString()),
                     qPrintable(qt.errorString()));
        std::exit(1);
    }
    QByteArray received;
    QObject::connect(&qt, &QSerialPort::readyRead, &qt, [&] { received += qt.readAll(); });

    Client clients[] = {
            {"raw write/poll/read", [&](int count) { raw.exchanges(count, echo); }, {}, {}},
            {"SendCommand",
             [&](int count) {
                 for (int i = 0; i < count; ++i) {
                     if (!link.SendCommand("ATZ", "OK")) {
                         std::fprintf(stderr, "bench_roundtrip: exchange failed\n");
                         std::exit(1);
                     }
                 }
             },
             {},
             {}},
            {"QSerialPort alone",
             [&](int count) {
                 for (int i = 0; i < count; ++i) {
                     received.clear();
                     qt.write("ATZ\r");
                     while (!received.endsWith("OK\r\n"))
                         QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                 }
             },
             {},
             {}},
    };
    for (Client &client : clients)
        client.block(Exchanges);
    for (int block = 0; block < Blocks; ++block) {
        for (Client &client : clients)
            measureBlock(client);
    }
    if (link.buffer().count() != 0) {
        std::fprintf(stderr, "bench_roundtrip: bytes left over\n");
        std::exit(1);
    }

    const double rawWall = median(clients[0].wallUs);
    const double rawCpu = median(clients[0].cpuUs);
    for (const Client &client : clients) {
        std::printf("  echo %-3s %-20s wall %6.1f us (%.2fx raw)   CPU %6.1f us (%.2fx raw)\n",
                    echo ? "on" : "off", client.name, median(client.wallUs),
                    median(client.wallUs) / rawWall, median(client.cpuUs),
                    median(client.cpuUs) / rawCpu);
    }
    const double wall = median(clients[1].wallUs);
    const double cpu = median(clients[1].cpuUs);
    auto number = [](double value, int decimals) {
        return QByteArray::number(value, 'f', decimals);
    };
    const QByteArray value = number(wall, 1) + " us vs raw " + number(rawWall, 1)
            + " us = " + number(wall / rawWall, 2) + "x; CPU " + number(cpu, 1) + " vs "
            + number(rawCpu, 1) + " us = " + number(cpu / rawCpu, 2) + "x (QSerialPort alone "
            + number(median(clients[2].wallUs) / rawWall, 2) + "x, "
            + number(median(clients[2].cpuUs) / rawCpu, 2) + "x)";
    const QByteArray figure = QByteArray("Command round trip, echo ") + (echo ? "on" : "off")
            + (unixDispatcher ? ", QT_NO_GLIB=1" : "");
    summaryRow(figure.constData(), value.constData(), "<= 1.25x wall, <= 1.3x CPU",
               wall / rawWall <= WallGoal && cpu / rawCpu <= CpuGoal);
}

} // namespace

int main(int argc, char *argv[])
{
    // Every thread of this process on one CPU: a wake-up across CPUs costs this kind of
    // virtual machine from a few to hundreds of microseconds, depending on what else runs on
    // the other CPU, and would swamp what is measured.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        fail("sched_setaffinity");
    QCoreApplication app(argc, argv);
    std::printf("command round trip \"ATZ\" -> \"OK\" on a pseudo-terminal against a responder "
                "thread; %d blocks of %d exchanges per client, taking turns; medians over the "
                "blocks, per exchange; CPU of the client's thread\n",
                Blocks, Exchanges);
    // Qt's event dispatcher of its own instead of GLib's, for comparison.
    const bool unixDispatcher = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (unixDispatcher)
        std::printf("  QT_NO_GLIB is set: Qt's own event dispatcher, not GLib's\n");
    for (const bool echo : {false, true})
        run(echo, unixDispatcher);
    return 0;
}
