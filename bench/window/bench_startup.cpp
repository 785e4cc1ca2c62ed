// Time from start to the window shown, and peak memory, for varnel against the simulated
// modem (with no phone book, and with one of 10,000 entries) beside a bare Qt Widgets window
// of the same size holding 20 captioned buttons, 2 line edits and 2 list views of text, all
// started the same way.
//
// "Shown": each program, with QT_LOGGING_RULES="varnel.window.info=true", logs "shown <ns>"
// (CLOCK_MONOTONIC) on standard error once its window's first frame has been painted,
// children included. The start is taken here, on the same clock, just before fork(). Peak
// memory: VmHWM read from /proc when the line arrives, and ru_maxrss from wait4() after
// SIGTERM ends the program.

#include "../summary.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    std::exit(1);
}

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Child
{
    pid_t pid = -1;
    int out = -1; // the child's standard output, or its standard error
};

// The child's stream `piped` (standard output or standard error) comes through a pipe, the
// other goes to the file.
Child spawn(const std::vector<std::string> &argv, const std::string &otherFile,
            const std::string &directory = ".", int piped = STDOUT_FILENO)
{
    int fds[2];
    if (::pipe(fds) != 0)
        fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0)
            std::_Exit(126);
        ::dup2(fds[1], piped);
        const int other = ::open(otherFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (other >= 0)
            ::dup2(other, piped == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
        ::close(fds[0]);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// The next line of the child's piped stream, or empty after the time limit.
std::string readLine(int fd, std::string &pending, int timeoutMs)
{
    const long long deadline = monotonicNs() + timeoutMs * 1000000LL;
    for (;;) {
        if (const auto eol = pending.find('\n'); eol != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            return line;
        }
        const int left = int((deadline - monotonicNs()) / 1000000);
        pollfd pfd {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pfd, 1, left) <= 0)
            return {};
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        pending.append(chunk, size_t(n));
    }
}

long vmHwmKb(pid_t pid)
{
    FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    }
    std::fclose(status);
    return kb;
}

void dumpLines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        std::fprintf(stderr, "  | %s\n", line.c_str());
}

struct Sample
{
    double startMs = 0;
    double hwmMb = 0;
    double maxRssMb = 0;
};

Sample runOnce(const std::vector<std::string> &argv, const std::string &directory)
{
    const long long start = monotonicNs();
    const Child child = spawn(argv, directory + "/stdout.txt", directory, STDERR_FILENO);
    std::string pending;
    std::string line;
    std::vector<std::string> logged;
    long long shownNs = 0;
    while (!(line = readLine(child.out, pending, 30000)).empty()) {
        // The line carries the category's name in front, unless QT_MESSAGE_PATTERN says else.
        const auto at = line.find("shown ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "shown %lld", &shownNs) == 1)
            break;
        logged.push_back(line);
    }
    const long hwm = vmHwmKb(child.pid);
    ::kill(child.pid, SIGTERM);
    int status = 0;
    rusage usage {};
    // SIGKILL if it has not ended within 10 s of SIGTERM.
    for (int i = 0; i < 1000 && ::wait4(child.pid, &status, WNOHANG, &usage) == 0; ++i)
        ::usleep(10000);
    if (::wait4(child.pid, &status, WNOHANG, &usage) == 0) {
        ::kill(child.pid, SIGKILL);
        ::wait4(child.pid, &status, 0, &usage);
    }
    ::close(child.out);
    if (shownNs == 0) {
        std::fprintf(stderr, "bench_startup: %s never reported its window shown; its stderr:\n",
                     argv[0].c_str());
        dumpLines(logged);
        std::exit(1);
    }
    return {(shownNs - start) / 1e6, hwm / 1024.0, usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Medians
{
    double startMs, hwmMb, maxRssMb;
};

Medians medians(const std::vector<Sample> &samples)
{
    std::vector<double> start, hwm, rss;
    for (const Sample &s : samples) {
        start.push_back(s.startMs);
        hwm.push_back(s.hwmMb);
        rss.push_back(s.maxRssMb);
    }
    return {median(start), median(hwm), median(rss)};
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

// A phone book file of entries names in list order, as varnel writes it.
void writeBook(const std::string &path, int entries)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        fail("cannot write " + path);
    unsigned number = 12345;
    for (int i = 1; i <= entries; ++i) {
        number = number * 1103515245u + 12345u;
        std::fprintf(file, "\"Name %05d\",\"0%09u\"\r\n", i, number % 1000000000u);
    }
    std::fclose(file);
}

int main(int argc, char *argv[])
{
    std::string platform = "offscreen";
    int runs = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    ::setenv("QT_LOGGING_RULES", "varnel.window.info=true", 1);
    ::signal(SIGPIPE, SIG_IGN);

    // Working directories: an empty one (no phone book file) and one with a large book;
    // nothing is left behind.
    char dir[] = "/tmp/varnel-startup-XXXXXX";
    if (!::mkdtemp(dir) || ::chdir(dir) != 0)
        fail("temporary directory");
    // A runtime folder of its own (mkdtemp makes it private): each start is the first one,
    // never handing over to a Varnel the user runs meanwhile. No settings either: the user's
    // saved command set must not change what is measured.
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    const std::string emptyDir = std::string(dir) + "/empty";
    const std::string bookDir = std::string(dir) + "/book";
    if (::mkdir(emptyDir.c_str(), 0700) != 0 || ::mkdir(bookDir.c_str(), 0700) != 0)
        fail("working directories");
    constexpr int BookEntries = 10000;
    writeBook(bookDir + "/PBook.KDX", BookEntries);

    const Child simulator = spawn({SIMULATOR_BINARY}, std::string(dir) + "/simulator-stderr.txt");
    std::string pending;
    const std::string port = readLine(simulator.out, pending, 10000);
    if (port.empty())
        fail("the simulator gave no port");

    struct Program
    {
        const char *label;
        std::vector<std::string> argv;
        std::string directory;
        std::vector<Sample> samples;
    };
    Program programs[] = {
            {"bare window (20 buttons, text)", {BARE_WINDOW_BINARY}, emptyDir, {}},
            {"varnel, no phone book", {VARNEL_BINARY, "--port", port}, emptyDir, {}},
            {"varnel, 10,000 entries", {VARNEL_BINARY, "--port", port}, bookDir, {}},
    };

    // One start of each first, for the page cache; then alternated, so a change of machine
    // load falls on all alike.
    for (Program &program : programs)
        runOnce(program.argv, program.directory);
    for (int i = 0; i < runs; ++i) {
        for (Program &program : programs)
            program.samples.push_back(runOnce(program.argv, program.directory));
    }
    ::kill(simulator.pid, SIGTERM);
    ::waitpid(simulator.pid, nullptr, 0);
    for (const std::string &file :
         {emptyDir + "/stderr.txt", bookDir + "/stderr.txt", bookDir + "/PBook.KDX",
          std::string(dir) + "/simulator-stderr.txt"})
        std::remove(file.c_str());
    ::rmdir(emptyDir.c_str());
    ::rmdir(bookDir.c_str());
    if (::chdir("/") == 0)
        ::rmdir(dir);

    std::printf("start-up on QT_QPA_PLATFORM=%s, median of %d starts each, alternated\n",
                platform.c_str(), runs);
    std::printf("  %-32s %9s %9s %15s %9s\n", "", "shown ms", "x bare", "ru_maxrss MB", "x bare");
    const Medians bare = medians(programs[0].samples);
    for (const Program &program : programs) {
        const Medians m = medians(program.samples);
        std::printf("  %-32s %9.1f %8.2fx %15.1f %8.2fx   (VmHWM when shown %.1f MB)\n",
                    program.label, m.startMs, m.startMs / bare.startMs, m.maxRssMb,
                    m.maxRssMb / bare.maxRssMb, m.hwmMb);
    }

    const Medians empty = medians(programs[1].samples);
    const Medians book = medians(programs[2].samples);
    const double emptyRatio = empty.startMs / bare.startMs;
    const double bookRatio = book.startMs / bare.startMs;
    const double memRatio = empty.maxRssMb / bare.maxRssMb;
    summaryRow(("Start to first frame, no phone book (" + platform + ")").c_str(),
               (fixed(empty.startMs, 1) + " ms vs bare " + fixed(bare.startMs, 1)
                + " ms = " + fixed(emptyRatio, 2) + "x")
                       .c_str(),
               "<= 1.15x bare window", emptyRatio <= 1.15);
    summaryRow(("Start to first frame, 10,000 entries (" + platform + ")").c_str(),
               (fixed(book.startMs, 1) + " ms vs bare " + fixed(bare.startMs, 1)
                + " ms = " + fixed(bookRatio, 2) + "x")
                       .c_str(),
               "<= 1.3x bare window", bookRatio <= 1.3);
    summaryRow(("Peak memory, ru_maxrss (" + platform + ")").c_str(),
               (fixed(empty.maxRssMb, 1) + " MB vs bare " + fixed(bare.maxRssMb, 1)
                + " MB = " + fixed(memRatio, 2)
                + "x (10,000 entries: " + fixed(book.maxRssMb / bare.maxRssMb, 2) + "x)")
                       .c_str(),
               "<= 1.3x bare window", memRatio <= 1.3);
    return 0;
}
