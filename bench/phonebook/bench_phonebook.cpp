// The phone book at sizes far beyond what users keep: the first load of a 10,000-entry
// "PBook.KDX" in a fresh process (as at start-up: nothing of the collator, the decoder or the
// file is warm in the process yet), the warm load, rewrite and AddEntry, and the caller
// lookup against 100,000 entries beside the plain scan of every slot it replaces.

#include "../summary.h"
#include "../../tests/phonebook/plaincallerscan.h"

#include <common/wholefile.h>
#include <phonebook/bookfile.h>
#include <phonebook/phonebook.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <optional>
#include <vector>

namespace {

constexpr int Entries = 10000;
constexpr int LookupEntries = 100000;
constexpr int Runs = 21;
constexpr int FreshProcesses = 15;
constexpr double GoalMs = 20.0;
constexpr double FirstLoadGoalMs = 15.0;
constexpr double LookupGoalUs = 1000.0;

QList<BookFile::Entry> makeEntries(int count)
{
    static const QStringList first {u"Anna"_qs,  u"Émile"_qs, u"bob"_qs,   u"Chloé"_qs,
                                    u"Dörte"_qs, u"eve"_qs,   u"Frank"_qs, u"Gina"_qs};
    static const QStringList last {u"Smith"_qs,    u"O'Brien"_qs, u"Müller"_qs,
                                   u"\"Boss\""_qs, u"Lefèvre"_qs, u"Nguyen"_qs};
    QRandomGenerator random(7);
    QList<BookFile::Entry> entries;
    for (int i = 0; i < count; ++i) {
        const QString name = first.at(random.bounded(first.size())) + u' '
                + last.at(random.bounded(last.size())) + u' ' + QString::number(i);
        entries.append({name, u"0%1"_qs.arg(random.bounded(100000000, 999999999))});
    }
    return entries;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianMs(const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

void report(const char *what, double ms, double goal)
{
    std::printf("%-38s %8.2f ms   goal %5.1f ms   %5.2fx of goal  %s\n", what, ms, goal, ms / goal,
                ms <= goal ? "met" : "MISSED");
}

QByteArray fixed(double value, int decimals) { return QByteArray::number(value, 'f', decimals); }

double threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The child's side of the fresh-process figure: the phone book is the first thing it builds.
int firstLoad(const QString &path)
{
    const double cpu = threadCpuNs();
    QElapsedTimer timer;
    timer.start();
    PhoneBook book(path);
    book.LoadBook();
    const qint64 ns = timer.nsecsElapsed();
    std::printf("first-load %lld %lld %d\n", qlonglong(ns), qlonglong(threadCpuNs() - cpu),
                book.rowCount());
    return 0;
}

struct FirstLoad
{
    double wallMs;
    double cpuMs;
};

// Medians over fresh processes of the time from the phone book's construction to the end of
// its LoadBook, on the clock and on the process's CPU time.
FirstLoad firstLoadMs(const QString &path)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < FreshProcesses; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {u"--first-load"_qs, path});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            std::fprintf(stderr, "bench_phonebook: the fresh process failed\n");
            std::exit(1);
        }
        qlonglong ns = 0;
        qlonglong cpuNs = 0;
        int rows = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "first-load %lld %lld %d", &ns,
                        &cpuNs, &rows)
                    != 3
            || rows != Entries) {
            std::fprintf(stderr, "bench_phonebook: the fresh process loaded %d entries\n", rows);
            std::exit(1);
        }
        wall.push_back(ns / 1e6);
        cpu.push_back(cpuNs / 1e6);
    }
    return {median(wall), median(cpu)};
}

size_t heapInUse() { return mallinfo2().uordblks; }

struct LookupFigures
{
    double firstMs = 0; // the first lookup, which builds the index
    double medianUs = 0;
    double p99Us = 0;
    double worstUs = 0;
    double scanMedianUs = 0;
    double indexMb = 0;
    double numbersMb = 0;
};

// Caller lines as the modem reports them, looked up in a book of LookupEntries: a third of
// them a stored number, a third a stored number behind a prefix ("+39"), a third unknown,
// and now and then a piece of a stored number.
LookupFigures callerLookups(const QString &dirPath)
{
    QRandomGenerator random(11);
    QList<BookFile::Entry> entries;
    for (int i = 0; i < LookupEntries; ++i) {
        entries.append({u"Name %1"_qs.arg(i), u"0%1"_qs.arg(random.bounded(100000000, 999999999))});
    }
    const QString path = dirPath + u"/large.KDX"_qs;
    if (WholeFile::save(path, BookFile::format(entries)))
        std::exit(1);
    PhoneBook book(path);
    book.LoadBook();

    QStringList callers;
    for (int i = 0; i < 3000; ++i) {
        const QString stored = entries.at(random.bounded(LookupEntries)).number;
        switch (i % 3) {
        case 0:
            callers << stored;
            break;
        case 1:
            callers << (i % 30 == 1 ? stored.mid(2, 6) : u"+39"_qs + stored.mid(1));
            break;
        default:
            callers << u"0%1"_qs.arg(random.bounded(100000000, 999999999));
        }
    }

    LookupFigures figures;
    // What the numbers themselves take, as the slot table holds them.
    const size_t before = heapInUse();
    QStringList numbers;
    for (const BookFile::Entry &entry : std::as_const(entries))
        numbers << QString(entry.number.constData(), entry.number.size());
    figures.numbersMb = (heapInUse() - before) / 1e6;

    const size_t beforeIndex = heapInUse();
    QElapsedTimer timer;
    timer.start();
    book.slotForCaller(callers.first());
    figures.firstMs = timer.nsecsElapsed() / 1e6;
    figures.indexMb = (heapInUse() - beforeIndex) / 1e6;

    std::vector<double> us;
    for (const QString &caller : std::as_const(callers)) {
        timer.restart();
        const std::optional<int> slot = book.slotForCaller(caller);
        us.push_back(timer.nsecsElapsed() / 1e3);
        if (us.size() % 10 == 0 && slot != plainCallerScan(book, caller)) {
            std::fprintf(stderr, "bench_phonebook: %s matched differently from the scan\n",
                         qPrintable(caller));
            std::exit(1);
        }
    }
    figures.medianUs = median(us);
    std::sort(us.begin(), us.end());
    figures.p99Us = us[us.size() * 99 / 100];
    figures.worstUs = *std::max_element(us.begin(), us.end());
    std::vector<double> scanUs;
    for (qsizetype i = 0; i < callers.size(); i += 30) {
        timer.restart();
        plainCallerScan(book, callers.at(i));
        scanUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    figures.scanMedianUs = median(scanUs);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"varnel.phonebook.debug=false"_qs);
    if (argc == 3 && qstrcmp(argv[1], "--first-load") == 0)
        return firstLoad(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(u"PBook.KDX"_qs);
    const QString shuffledPath = dir.filePath(u"shuffled.KDX"_qs);

    // A file as Varnel writes it, in list order, and one in any order (written by hand or by
    // other software) that the load has to sort.
    const QList<BookFile::Entry> entries = makeEntries(Entries);
    if (WholeFile::save(shuffledPath, BookFile::format(entries)))
        return 1;
    PhoneBook book(shuffledPath);
    book.LoadBook();
    if (QFile::exists(path) || !QFile::copy(shuffledPath, path))
        return 1;
    PhoneBook sortedBook(path);
    sortedBook.LoadBook();
    if (!sortedBook.WriteBook())
        return 1;
    const QByteArray bytes = BookFile::read(path).bytes;
    std::printf("book: %d entries, %lld bytes; in a fresh process: median of %d processes, "
                "else median of %d runs\n",
                Entries, qlonglong(bytes.size()), FreshProcesses, Runs);

    const FirstLoad first = firstLoadMs(path);
    const FirstLoad firstShuffled = firstLoadMs(shuffledPath);
    report("first LoadBook in a fresh process", first.wallMs, FirstLoadGoalMs);
    std::printf("  %.2f ms of it on the CPU; file out of order: %.2f ms (%.2f ms on the CPU)\n",
                first.cpuMs, firstShuffled.wallMs, firstShuffled.cpuMs);

    const double load = medianMs([&] { sortedBook.LoadBook(); });
    const double loadShuffled = medianMs([&] { book.LoadBook(); });
    const double rewrite = medianMs([&] {
        if (!sortedBook.WriteBook())
            std::exit(1);
    });
    if (sortedBook.rowCount() != Entries)
        return 1;
    report("LoadBook again (read, parse, order)", load, GoalMs);
    report("  the same, file out of order", loadShuffled, GoalMs);
    report("WriteBook (format, save, sync)", rewrite, GoalMs);
    report("  parse alone", medianMs([&] { BookFile::parse(bytes); }), GoalMs);
    report("  format alone", medianMs([&] { BookFile::format(entries); }), GoalMs);
    int added = 0;
    const double add =
            medianMs([&] { sortedBook.AddEntry(u"Zoë %1"_qs.arg(added++), u"0401"_qs); });
    report("AddEntry into 10,000 (with rewrite)", add, GoalMs);

    const LookupFigures lookup = callerLookups(dir.path());
    std::printf("caller lookup in %d entries: median %.2f us, 99th percentile %.2f us, worst "
                "%.1f us; plain scan of every slot: median %.0f us = %.0fx; the first lookup "
                "builds the index: %.1f ms; index %.1f MB beside %.1f MB of numbers\n",
                LookupEntries, lookup.medianUs, lookup.p99Us, lookup.worstUs, lookup.scanMedianUs,
                lookup.scanMedianUs / lookup.medianUs, lookup.firstMs, lookup.indexMb,
                lookup.numbersMb);

    summaryRow("Phone book: first LoadBook of 10,000 in a fresh process",
               (fixed(first.wallMs, 2) + " ms (CPU " + fixed(first.cpuMs, 2)
                + " ms; file out of order: " + fixed(firstShuffled.wallMs, 2) + " ms)")
                       .constData(),
               "< 15 ms", first.wallMs < FirstLoadGoalMs);
    summaryRow("Phone book: WriteBook of 10,000 (format, save, sync)",
               (fixed(rewrite, 2) + " ms").constData(), "<= 20 ms", rewrite <= GoalMs);
    summaryRow("Phone book: AddEntry into 10,000 (with rewrite)",
               (fixed(add, 2) + " ms").constData(), "<= 20 ms", add <= GoalMs);
    summaryRow("Caller line matched against 100,000 entries",
               (fixed(lookup.medianUs, 2) + " us median, " + fixed(lookup.p99Us, 1)
                + " us 99th percentile (plain scan " + fixed(lookup.scanMedianUs, 0)
                + " us); first lookup builds the index: " + fixed(lookup.firstMs, 0) + " ms; index "
                + fixed(lookup.indexMb / lookup.numbersMb, 1) + "x the numbers' "
                + fixed(lookup.numbersMb, 1) + " MB")
                       .constData(),
               "< 1 ms", lookup.p99Us < LookupGoalUs);
    return 0;
}
