// Library level: the NCID server with 16 clients on the loopback, one of them stalled (it
// never reads). The time from handing the server a call to the other 15 holding its CID line
// (goal under 5 ms), and the CPU the server and its idle clients take (goal under 0.1% of a
// core). The clients live in this process and share its event loop, so each figure includes
// their reading too.

#include <bench/summary.h>
#include <share/ncidserver.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <time.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Calls = 500;
constexpr double DeliveryGoalMs = 5.0;
constexpr double IdleGoalPercent = 0.1;
constexpr int IdleSeconds = 5;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Reader
{
    QTcpSocket socket;
    int lines = 0;
};

int stalledClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("varnel.*=false"));
    QTemporaryDir dir;
    NcidServer server;
    ShareSettings settings;
    settings.mode = ShareSettings::Mode::Local;
    settings.port = 0;
    if (!server.start(settings, dir.filePath(QStringLiteral("calls.csv"))))
        return 1;

    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < NcidServer::MaxClients - 1; ++i) {
        auto reader = std::make_unique<Reader>();
        Reader *r = reader.get();
        QObject::connect(&r->socket, &QTcpSocket::readyRead, &r->socket, [r] {
            while (r->socket.canReadLine()) {
                r->socket.readLine();
                ++r->lines;
            }
        });
        r->socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        readers.push_back(std::move(reader));
    }
    // A plain socket that the event loop never looks at: it never reads, as a client on a
    // phone that went to sleep, and costs this process nothing itself.
    const int stalled = stalledClient(server.serverPort());
    if (stalled < 0)
        return 1;
    const auto allHave = [&](int lines) {
        return std::all_of(readers.cbegin(), readers.cend(),
                           [lines](const auto &r) { return r->lines >= lines; });
    };
    const auto runUntil = [&](const auto &done) {
        QElapsedTimer limit;
        limit.start();
        // The timer wakes a wait that no socket ends.
        QTimer guard;
        guard.start(50);
        while (!done() && limit.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    };
    // The announce line and "300 End of call log".
    if (!runUntil([&] { return allHave(2) && server.clientCount() == NcidServer::MaxClients; }))
        return 1;

    std::vector<double> ms;
    InboundCall call;
    call.number = QStringLiteral("0401234567");
    call.name = QStringLiteral("Caller of the benchmark");
    for (int i = 0; i < Calls; ++i) {
        call.when = QDateTime::currentDateTime();
        QElapsedTimer clock;
        clock.start();
        server.sendCall(call);
        if (!runUntil([&] { return allHave(3 + i); }))
            return 1;
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double worst = ms.back();
    std::printf("call to 15 readers, one client stalled: median %.3f ms, max %.3f ms over %d calls "
                "(stalled client %s)\n",
                median, worst, Calls,
                server.clientCount() == NcidServer::MaxClients ? "still connected" : "dropped");
    char value[64];
    std::snprintf(value, sizeof value, "%.3f ms median, %.3f ms max", median, worst);
    summaryRow("NCID call to 15 clients, 1 stalled", value, "< 5 ms", worst < DeliveryGoalMs);

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(IdleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double percent = (processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0) * 100.0;
    std::printf("idle with %d clients: %.4f%% of a core over %d s\n", server.clientCount(),
                percent, IdleSeconds);
    std::snprintf(value, sizeof value, "%.4f%% of a core", percent);
    summaryRow("NCID idle, 16 clients", value, "< 0.1%", percent < IdleGoalPercent);
    ::close(stalled);
    return 0;
}
