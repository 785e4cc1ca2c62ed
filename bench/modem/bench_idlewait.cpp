// CPU used by a reply wait that gets no answer: the modem keeps silent for 10 s, then a timer
// abandons the wait. The wait must sleep in the event loop, not spin.

#include "../summary.h"

#include <modem/modemlink.h>
#include <modem/serialport.h>
#include <sim/modemsimulator.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int WaitMs = 10000;
constexpr double GoalPercent = 0.1;

double cpuSeconds(const rusage &usage)
{
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ModemSimulator modem;
    SerialPort port;
    ModemLink link(port);
    if (!modem.start() || !port.open(modem.portName())) {
        std::fprintf(stderr, "bench_idlewait: cannot open the simulator's port\n");
        return 1;
    }
    modem.setReply("ATZ", {}); // a modem that has hung: the command is echoed, never answered

    QTimer::singleShot(WaitMs, Qt::PreciseTimer, &link, &ModemLink::abandonWaits);
    rusage before {};
    rusage after {};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    const bool answered = link.SendCommand("ATZ", "OK");
    const double seconds = wall.nsecsElapsed() / 1e9;
    getrusage(RUSAGE_SELF, &after);
    if (answered) {
        std::fprintf(stderr, "bench_idlewait: the silent modem answered\n");
        return 1;
    }

    const double cpu = cpuSeconds(after) - cpuSeconds(before);
    const double percent = 100.0 * cpu / seconds;
    std::printf("unanswered wait: %.2f s wall, %.2f ms CPU (user+sys), %.4f%% of a core, "
                "%ld voluntary context switches\n",
                seconds, cpu * 1e3, percent, after.ru_nvcsw - before.ru_nvcsw);
    const QByteArray value = QByteArray::number(cpu * 1e3, 'f', 2) + " ms in "
            + QByteArray::number(seconds, 'f', 1) + " s = " + QByteArray::number(percent, 'f', 4)
            + "% of a core";
    summaryRow("CPU of an unanswered 10 s wait", value.constData(), "< 0.1% of a core",
               percent < GoalPercent);
    return 0;
}
