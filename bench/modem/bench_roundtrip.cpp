// Command round trip through a pseudo-terminal: SerialPort + ModemLink::SendCommand against
// the simulator answering at once in the same process, beside the least a single-threaded
// program can do on the same kind of pseudo-terminal: one poll() loop over both sides that
// writes the command, lets the other side read it and answer, and reads until the reply.
// A third loop, QSerialPort alone in the same event loop with no Varnel code, shows how much
// of the difference is Qt's own.

#include "../summary.h"

#include <modem/modemlink.h>
#include <modem/serialport.h>
#include <sim/modemsimulator.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Warmup = 100;
constexpr int Exchanges = 500; // a round; the rounds of the three loops alternate
constexpr int Rounds = 6;

struct Stats
{
    double median = 0;
    double p90 = 0;
};

Stats stats(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

void openSimulator(ModemSimulator &modem, bool echo)
{
    if (!modem.start()) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", qPrintable(modem.errorString()));
        std::exit(1);
    }
    modem.setEcho(echo);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_roundtrip: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void varnelRoundTrip(bool echo, std::vector<double> &us)
{
    ModemSimulator modem;
    openSimulator(modem, echo);
    SerialPort port;
    ModemLink link(port);
    if (!port.open(modem.portName())) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", qPrintable(port.errorString()));
        std::exit(1);
    }
    for (int i = 0; i < Warmup + Exchanges; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!link.SendCommand("ATZ", "OK")) {
            std::fprintf(stderr, "bench_roundtrip: exchange failed\n");
            std::exit(1);
        }
        if (i >= Warmup)
            us.push_back(timer.nsecsElapsed() / 1e3);
    }
    if (link.buffer().count() != 0) {
        std::fprintf(stderr, "bench_roundtrip: bytes left over\n");
        std::exit(1);
    }
    port.close();
}

// The floor under SendCommand: QSerialPort with the settings SerialPort uses, read on
// readyRead, waiting in the event loop the way WaitReply does.
void qtRoundTrip(bool echo, std::vector<double> &us)
{
    ModemSimulator modem;
    openSimulator(modem, echo);
    QSerialPort port;
    port.setPortName(modem.portName());
    port.setBaudRate(QSerialPort::Baud9600);
    port.setReadBufferSize(1024);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", qPrintable(port.errorString()));
        std::exit(1);
    }
    QByteArray received;
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&] { received += port.readAll(); });
    for (int i = 0; i < Warmup + Exchanges; ++i) {
        QElapsedTimer timer;
        timer.start();
        received.clear();
        port.write("ATZ\r");
        while (!received.endsWith("OK\r\n"))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (i >= Warmup)
            us.push_back(timer.nsecsElapsed() / 1e3);
    }
}

// The modem's side answers as the simulator does: the echo (when on) in one write, then the
// framed reply in another.
void rawRoundTrip(bool echo, std::vector<double> &us)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    termios raw {};
    if (::tcgetattr(slave, &raw) != 0)
        fail("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(slave, TCSANOW, &raw) != 0)
        fail("tcsetattr");
    for (const int fd : {master, slave}) {
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
            fail("fcntl");
    }

    static const char command[] = "ATZ\r";
    static const char reply[] = "\r\nOK\r\n";
    char chunk[256];
    for (int i = 0; i < Warmup + Exchanges; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (::write(slave, command, 4) != 4)
            fail("write command");
        std::string heardByModem;
        std::string received;
        const std::string wanted = std::string(echo ? command : "") + reply;
        while (received.size() < wanted.size()) {
            pollfd fds[2] = {{master, POLLIN, 0}, {slave, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                fail("poll");
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n < 0 && errno != EAGAIN)
                    fail("read master");
                if (n > 0) {
                    heardByModem.append(chunk, size_t(n));
                    if (heardByModem.back() == '\r') {
                        if (echo && ::write(master, heardByModem.data(), heardByModem.size()) < 0)
                            fail("write echo");
                        if (::write(master, reply, 6) != 6)
                            fail("write reply");
                        heardByModem.clear();
                    }
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(slave, chunk, sizeof chunk);
                if (n < 0 && errno != EAGAIN)
                    fail("read slave");
                if (n > 0)
                    received.append(chunk, size_t(n));
            }
        }
        if (received != wanted) {
            std::fprintf(stderr, "bench_roundtrip: raw reply garbled\n");
            std::exit(1);
        }
        if (i >= Warmup)
            us.push_back(timer.nsecsElapsed() / 1e3);
    }
    ::close(master);
    ::close(slave);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("command round trip \"ATZ\" -> \"OK\" on a pseudo-terminal, %d rounds of %d "
                "exchanges each loop, alternated, after %d warm-up a round; microseconds\n",
                Rounds, Exchanges, Warmup);

    // Qt's event dispatcher of its own instead of GLib's, for comparison.
    const bool unixDispatcher = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (unixDispatcher)
        std::printf("  QT_NO_GLIB is set: Qt's own event dispatcher, not GLib's\n");
    for (const bool echo : {false, true}) {
        std::vector<double> raw, qt, varnel;
        for (int round = 0; round < Rounds; ++round) {
            rawRoundTrip(echo, raw);
            qtRoundTrip(echo, qt);
            varnelRoundTrip(echo, varnel);
        }
        const Stats r = stats(raw);
        const Stats q = stats(qt);
        const Stats v = stats(varnel);
        const double ratio = v.median / r.median;
        std::printf("  echo %-3s raw poll loop %6.1f (p90 %6.1f) | QSerialPort alone %6.1f (p90 "
                    "%6.1f) | SendCommand %6.1f (p90 %6.1f) | ratio to raw %.2fx, to "
                    "QSerialPort alone %.2fx\n",
                    echo ? "on" : "off", r.median, r.p90, q.median, q.p90, v.median, v.p90, ratio,
                    v.median / q.median);
        const QByteArray value = QByteArray::number(v.median, 'f', 1) + " us vs raw "
                + QByteArray::number(r.median, 'f', 1)
                + " us = " + QByteArray::number(ratio, 'f', 2) + "x (QSerialPort alone "
                + QByteArray::number(q.median, 'f', 1) + " us)";
        const QByteArray figure = QByteArray("Command round trip, echo ") + (echo ? "on" : "off")
                + (unixDispatcher ? ", QT_NO_GLIB=1" : "");
        summaryRow(figure.constData(), value.constData(), "<= 2x raw", ratio <= 2.0);
    }
    return 0;
}
