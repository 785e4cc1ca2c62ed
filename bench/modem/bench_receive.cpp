// Receive path throughput: a recorded-looking modem stream through ModemLink::intakeBytes,
// with the key-code and caller-id handlers wired as the window wires them and the reply
// waits consuming the lines, in bytes per second and as a multiple of the 9600-baud line.

#include "../summary.h"

#include <common/wholefile.h>
#include <modem/modemlink.h>
#include <modem/serialport.h>
#include <phonebook/bookfile.h>
#include <phonebook/phonebook.h>
#include <remote/callerid.h>
#include <remote/keypadentry.h>
#include <remote/plainfields.h>
#include <sim/modemsimulator.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double LineRate = 960.0; // bytes per second at 9600 baud, 8N1
constexpr double GoalLineRates = 10000.0;
constexpr int Calls = 2000;
constexpr int Runs = 7;
constexpr int BookEntries = 100000;

// The inbound list keeps only its count and newest entry, so a long run measures the
// receive path rather than a growing list.
struct BenchFields : PlainFields
{
    int callCount = 0;
    QString newestCall;

    void addInboundCall(const InboundCall &call) override
    {
        ++callCount;
        newestCall = call.entry;
    }
};

// Bytes as the modem sends them, and the reply a wait expects once they are in (none for
// what the modem reports on its own).
struct Segment
{
    QByteArray bytes;
    QByteArray expected;
};

QByteArray framed(const QByteArray &reply) { return "\r\n" + reply + "\r\n"; }

Segment exchange(const QByteArray &command, const QByteArray &reply)
{
    // Echo on, as a Hayes modem starts: the command and its CR come back before the reply.
    return {command + '\r' + framed(reply), reply};
}

QByteArray keys(const QByteArray &typed)
{
    QByteArray codes;
    for (const char key : typed)
        codes += ModemSimulator::keyCode(key);
    return codes;
}

QString bookNumber(int i) { return QStringLiteral("0401%1").arg(i, 6, 10, QLatin1Char('0')); }

// Start-up, then calls: a ring with caller id (half from the book), answer, the caller types
// a number and a name on the keypad, hang up. Dialling in between. "#" is left out: it
// rewrites the phone book file, which the phone book benchmark measures.
std::vector<Segment> makeStream()
{
    QRandomGenerator random(42);
    std::vector<Segment> stream;
    stream.push_back(exchange("ATZ", "OK"));
    stream.push_back(exchange("AT#CID=1", "OK"));
    for (int call = 0; call < Calls; ++call) {
        const QByteArray number = call % 2 == 0
                ? bookNumber(random.bounded(BookEntries)).toLatin1()
                : QByteArray::number(random.bounded(100000000, 999999999));
        stream.push_back({ModemSimulator::ringBurst(number, call % 3 ? "SMITH J" : ""), {}});
        stream.push_back({framed("RING"), {}});
        stream.push_back(exchange("AT#CLS=8", "OK"));
        stream.push_back(exchange("ATA", "VCON"));
        stream.push_back(exchange("AT#VLS=5", "VCON"));
        stream.push_back({keys("0401234*"), {}});
        stream.push_back({keys("55666327777*"), {}});
        stream.push_back(exchange("ATH", "OK"));
        if (call % 4 == 0)
            stream.push_back(exchange("ATDT0401555123", "OK"));
    }
    return stream;
}

struct Result
{
    double bytesPerSecond = 0;
    double bytesPerCpuSecond = 0; // the same on this thread's CPU time, load on the machine aside
    qsizetype notifications = 0;
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// maxChunk 0: one notification per segment.
Result run(const std::vector<Segment> &stream, qsizetype totalBytes, int maxChunk, PhoneBook &book)
{
    std::vector<double> rates;
    std::vector<double> cpuRates;
    qsizetype notifications = 0;
    for (int r = 0; r < Runs; ++r) {
        BenchFields fields;
        SerialPort port; // never opened: bytes go in through the seam
        ModemLink link(port);
        KeypadEntry keypad(fields, book);
        CallerId callerId(fields, book);
        link.setKeyCodeHandler([&keypad](QChar code) { keypad.KeypadCode(code); });
        link.setBatchHandler([&callerId](QByteArrayView text) { callerId.ScanCallerId(text); });
        link.reset();

        // Where the notifications end, drawn before the clock starts.
        QRandomGenerator random(7);
        std::vector<qsizetype> cuts;
        for (const Segment &segment : stream) {
            for (qsizetype rest = segment.bytes.size(); rest > 0;) {
                const qsizetype n = maxChunk == 0
                        ? rest
                        : std::min<qsizetype>(rest, 1 + random.bounded(maxChunk));
                cuts.push_back(n);
                rest -= n;
            }
        }
        notifications = qsizetype(cuts.size());

        auto cut = cuts.cbegin();
        int waits = 0;
        const double cpuStart = threadCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        for (const Segment &segment : stream) {
            for (QByteArrayView rest = segment.bytes; !rest.isEmpty(); rest = rest.sliced(*cut++))
                link.intakeBytes(rest.first(*cut));
            if (!segment.expected.isEmpty()) {
                // The reply is held, so the wait consumes the lines up to it and returns
                // without entering the event loop.
                if (!link.WaitReply(segment.expected)) {
                    std::fprintf(stderr, "wait for %s failed\n", segment.expected.constData());
                    std::exit(1);
                }
                ++waits;
            }
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        rates.push_back(double(totalBytes) / seconds);
        cpuRates.push_back(double(totalBytes) / (threadCpuSeconds() - cpuStart));

        // The work was really done: every call listed, the keypad text where it belongs.
        if (fields.callCount != Calls || fields.dial != u"0401234" || fields.name != u"kodas"
            || link.buffer().count() != 0) {
            std::fprintf(stderr, "stream not processed as expected: %d calls, %s / %s, %d held\n",
                         fields.callCount, qPrintable(fields.dial), qPrintable(fields.name),
                         link.buffer().count());
            std::exit(1);
        }
    }
    std::sort(rates.begin(), rates.end());
    std::sort(cpuRates.begin(), cpuRates.end());
    return {rates[rates.size() / 2], cpuRates[cpuRates.size() / 2], notifications};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // A book the caller lookups search, far fuller than users keep it.
    QList<BookFile::Entry> entries;
    for (int i = 0; i < BookEntries; ++i)
        entries.append({QStringLiteral("Name %1").arg(i), bookNumber(i)});
    const QString path = dir.filePath(QStringLiteral("PBook.KDX"));
    if (WholeFile::save(path, BookFile::format(entries)))
        return 1;
    PhoneBook book(path);
    book.LoadBook();

    const std::vector<Segment> stream = makeStream();
    qsizetype totalBytes = 0;
    for (const Segment &segment : stream)
        totalBytes += segment.bytes.size();
    std::printf("receive path: %d calls, %lld bytes, book of %d, median of %d runs (the first "
                "ring of the first run builds the caller index)\n",
                Calls, qlonglong(totalBytes), BookEntries, Runs);

    struct Variant
    {
        const char *name;
        int maxChunk;
        const char *summary; // the row of the summary table, if any
    };
    const Variant variants[] = {
            {"notifications of 1..16 bytes", 16, "Receive path, 1..16-byte notifications"},
            {"one byte per notification", 1, "Receive path, 1-byte notifications"},
            {"one notification per burst", 0, nullptr},
    };
    for (const Variant &variant : variants) {
        const Result result = run(stream, totalBytes, variant.maxChunk, book);
        std::printf("  %-30s %12.0f bytes/s  %9.0fx line rate  (%lld notifications; on its "
                    "CPU time %.0fx)\n",
                    variant.name, result.bytesPerSecond, result.bytesPerSecond / LineRate,
                    qlonglong(result.notifications), result.bytesPerCpuSecond / LineRate);
        if (variant.summary) {
            const QByteArray value = QByteArray::number(result.bytesPerSecond / 1e6, 'f', 2)
                    + " MB/s = " + QByteArray::number(result.bytesPerSecond / LineRate, 'f', 0)
                    + "x line rate (on its CPU time "
                    + QByteArray::number(result.bytesPerCpuSecond / LineRate, 'f', 0) + "x)";
            summaryRow(variant.summary, value.constData(), ">= 10,000x line rate (960 B/s)",
                       result.bytesPerSecond >= GoalLineRates * LineRate);
        }
    }
    return 0;
}
