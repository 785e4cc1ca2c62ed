// Load and rewrite of a 10,000-entry phone book, against the goal of 20 ms each.

#include <phonebook/bookfile.h>
#include <phonebook/phonebook.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Entries = 10000;
constexpr int Runs = 21;
constexpr double GoalMs = 20.0;

QList<BookFile::Entry> makeEntries()
{
    static const QStringList first {u"Anna"_qs,  u"Émile"_qs, u"bob"_qs,   u"Chloé"_qs,
                                    u"Dörte"_qs, u"eve"_qs,   u"Frank"_qs, u"Gina"_qs};
    static const QStringList last {u"Smith"_qs,    u"O'Brien"_qs, u"Müller"_qs,
                                   u"\"Boss\""_qs, u"Lefèvre"_qs, u"Nguyen"_qs};
    QRandomGenerator random(7);
    QList<BookFile::Entry> entries;
    for (int i = 0; i < Entries; ++i) {
        const QString name = first.at(random.bounded(first.size())) + u' '
                + last.at(random.bounded(last.size())) + u' ' + QString::number(i);
        entries.append({name, u"0%1"_qs.arg(random.bounded(100000000, 999999999))});
    }
    return entries;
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
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *what, double ms, double goal)
{
    std::printf("%-34s %8.2f ms   goal %5.1f ms   %5.2fx of goal  %s\n", what, ms, goal, ms / goal,
                ms <= goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"varnel.phonebook.debug=false"_qs);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(u"PBook.KDX"_qs);

    const QList<BookFile::Entry> entries = makeEntries();
    const QByteArray bytes = BookFile::format(entries);
    if (BookFile::save(path, bytes))
        return 1;
    std::printf("book: %d entries, %lld bytes, median of %d runs\n", Entries,
                qlonglong(QFileInfo(path).size()), Runs);

    PhoneBook book(path);
    const double load = medianMs([&] { book.LoadBook(); });
    const double rewrite = medianMs([&] {
        if (!book.WriteBook())
            std::exit(1);
    });
    if (book.rowCount() != Entries)
        return 1;
    report("LoadBook (read, parse, sort)", load, GoalMs);
    report("WriteBook (format, save, sync)", rewrite, GoalMs);

    // Where the time goes.
    report("  parse alone", medianMs([&] { BookFile::parse(bytes); }), GoalMs);
    report("  format alone", medianMs([&] { BookFile::format(entries); }), GoalMs);
    int added = 0;
    report("AddEntry into 10,000 (with rewrite)",
           medianMs([&] { book.AddEntry(u"Zoë %1"_qs.arg(added++), u"0401"_qs); }), GoalMs);
    return 0;
}
