// Import of 10,000 vCards into a phone book of 10,000 entries, against the goal of 200 ms in
// all with one rewrite of the book file.

#include "../summary.h"

#include <common/wholefile.h>
#include <contacts/contactfile.h>
#include <contacts/importplan.h>
#include <phonebook/bookfile.h>
#include <phonebook/phonebook.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int Entries = 10000;
constexpr int Cards = 10000;
constexpr int Runs = 11;
constexpr double GoalMs = 200.0;

const QStringList First {u"Anna"_qs,  u"Émile"_qs, u"bob"_qs,   u"Chloé"_qs,
                         u"Dörte"_qs, u"eve"_qs,   u"Frank"_qs, u"Gina"_qs};
const QStringList Last {u"Smith"_qs,   u"O'Brien"_qs, u"Müller"_qs,
                        u"Lefèvre"_qs, u"Nguyen"_qs,  u"Rossi"_qs};

QByteArray makeBook()
{
    QRandomGenerator random(7);
    QList<BookFile::Entry> entries;
    for (int i = 0; i < Entries; ++i)
        entries.append({First.at(random.bounded(First.size())) + u' '
                                + Last.at(random.bounded(Last.size())) + u' ' + QString::number(i),
                        u"0%1"_qs.arg(random.bounded(100000000, 999999999))});
    return BookFile::format(entries);
}

// The shapes phones and mail programs write, in turn: 3.0 with a label group and e-mail,
// 2.1 with a quoted-printable name, 4.0 with a tel: URI.
QByteArray makeCards()
{
    QRandomGenerator random(11);
    QByteArray cards;
    for (int i = 0; i < Cards; ++i) {
        const QString first = First.at(random.bounded(First.size()));
        const QString last = Last.at(random.bounded(Last.size()));
        const QByteArray number = QByteArray::number(random.bounded(100000000, 999999999));
        const QByteArray name = (first + u' ' + last + u" c"_qs + QString::number(i)).toUtf8();
        switch (i % 3) {
        case 0:
            cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last.toUtf8() + ";" + first.toUtf8()
                    + ";;;\r\nFN:" + name + "\r\nitem1.TEL;type=pref:+39 040 " + number
                    + "\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\nEMAIL;type=INTERNET:c"
                    + QByteArray::number(i) + "@example.com\r\nEND:VCARD\r\n";
            break;
        case 1:
            cards += "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"
                    + name.toPercentEncoding(" ", {}, '=') + "\r\nTEL;CELL;VOICE:0" + number
                    + "\r\nEND:VCARD\r\n";
            break;
        default:
            cards += "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + name
                    + "\r\nTEL;VALUE=uri;TYPE=\"cell,voice\":tel:+1-415-" + number
                    + "\r\nUID:urn:uuid:" + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
            break;
        }
    }
    return cards;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The machine is shared: the CPU time of this thread shows the work apart from the waits.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"varnel.phonebook.debug=false"_qs);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString bookPath = dir.filePath(u"PBook.KDX"_qs);
    const QString cardsPath = dir.filePath(u"contacts.vcf"_qs);
    const QByteArray book = makeBook();
    if (!writeFile(cardsPath, makeCards()))
        return 1;
    std::printf("book: %d entries; contacts.vcf: %d cards, %lld bytes; median of %d runs\n",
                Entries, Cards, qlonglong(QFileInfo(cardsPath).size()), Runs);

    std::vector<double> total, cpu, reading, planning, adding;
    std::vector<double> readingCpu, planningCpu, addingCpu;
    int rewrites = 0;
    for (int run = 0; run < Runs; ++run) {
        if (WholeFile::save(bookPath, book))
            return 1;
        PhoneBook phoneBook(bookPath);
        phoneBook.LoadBook();
        int written = 0;
        QObject::connect(&phoneBook, &PhoneBook::written, &phoneBook, [&written] { ++written; });

        const double cpuStart = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        const Contacts::ReadResult read = ContactFile::read(cardsPath);
        const qint64 afterRead = timer.nsecsElapsed();
        const double cpuAfterRead = threadCpuMs();
        const ImportPlan plan(read, phoneBook);
        const qint64 afterPlan = timer.nsecsElapsed();
        const double cpuAfterPlan = threadCpuMs();
        phoneBook.AddEntries(plan.additions());
        const qint64 afterAdd = timer.nsecsElapsed();
        const double cpuAfterAdd = threadCpuMs();

        if (plan.additions().size() != Cards || !plan.skipped().isEmpty()
            || phoneBook.rowCount() != Entries + Cards) {
            std::fprintf(stderr, "import went wrong: %lld added, %lld skipped\n",
                         qlonglong(plan.additions().size()), qlonglong(plan.skipped().size()));
            return 1;
        }
        rewrites = std::max(rewrites, written);
        total.push_back(afterAdd / 1e6);
        cpu.push_back(cpuAfterAdd - cpuStart);
        reading.push_back(afterRead / 1e6);
        planning.push_back((afterPlan - afterRead) / 1e6);
        adding.push_back((afterAdd - afterPlan) / 1e6);
        readingCpu.push_back(cpuAfterRead - cpuStart);
        planningCpu.push_back(cpuAfterPlan - cpuAfterRead);
        addingCpu.push_back(cpuAfterAdd - cpuAfterPlan);
    }

    const double ms = median(total);
    std::printf("                               wall        CPU\n");
    std::printf("  read and parse the cards     %8.2f ms %8.2f ms\n", median(reading),
                median(readingCpu));
    std::printf("  plan (duplicates, counts)    %8.2f ms %8.2f ms\n", median(planning),
                median(planningCpu));
    std::printf("  AddEntries and one rewrite   %8.2f ms %8.2f ms\n", median(adding),
                median(addingCpu));
    std::printf("  in all                       %8.2f ms %8.2f ms\n", median(total), median(cpu));
    const bool met = ms <= GoalMs && rewrites == 1;
    std::printf("import of %d vCards into %d entries: %.2f ms (%.2fx of the %.0f ms goal), "
                "%.2f ms of CPU, %d rewrite(s) of the book: %s\n",
                Cards, Entries, ms, ms / GoalMs, GoalMs, median(cpu), rewrites,
                met ? "met" : "MISSED");
    const QByteArray value = QByteArray::number(ms, 'f', 1)
            + " ms = " + QByteArray::number(ms / GoalMs, 'f', 2) + "x of goal (CPU "
            + QByteArray::number(median(cpu), 'f', 1) + " ms), " + QByteArray::number(rewrites)
            + " rewrite";
    summaryRow("Contacts: import 10,000 vCards into 10,000 entries", value.constData(),
               "<= 200 ms, one rewrite", met);
    return 0;
}
