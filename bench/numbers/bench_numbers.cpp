// Library figures for the user's country: a caller matched against a 100,000-entry phone book
// in "number" mode (the first look-up groups stored numbers by their last digits; a number is
// keyed once, when a caller shares its group), and
// turning an international number into what the modem dials. Each figure the median of
// per-call times over several interleaved rounds, beside the substring rule on the same book
// as the anchor.

#include "../summary.h"

#include <numbers/numberrules.h>
#include <phonebook/phonebook.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Entries = 100000;
constexpr int Rounds = 7;
constexpr int CallsPerRound = 2000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Per call, in microseconds: every caller of the round looked up once. found: how many the
// book knew (the substring rule knows none of them: the book writes them with spaces).
double lookUpRound(const PhoneBook &book, const QStringList &callers, int &found)
{
    QElapsedTimer timer;
    timer.start();
    found = 0;
    for (const QString &caller : callers)
        found += book.slotForCaller(caller).has_value();
    return double(timer.nsecsElapsed()) / 1e3 / double(callers.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PBook.KDX"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < Entries; ++i)
            file.write(QStringLiteral("\"Person %1\",\"+39 040 %2\"\r\n")
                               .arg(i)
                               .arg(1000000 + i * 7)
                               .toUtf8());
    }
    const NumberRules rules(QStringLiteral("IT"));
    PhoneBook byNumber(path);
    byNumber.LoadBook();
    byNumber.setCallerKey([rules](QStringView number) { return rules.matchKey(number); });
    PhoneBook bySubstring(path);
    bySubstring.LoadBook();

    // Callers as the line reports them: the national form of stored numbers.
    QStringList callers;
    for (int i = 0; i < CallsPerRound; ++i)
        callers << QStringLiteral("040%1").arg(1000000 + ((i * 48271) % Entries) * 7);

    QElapsedTimer first;
    first.start();
    byNumber.slotForCaller(callers.first());
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    bySubstring.slotForCaller(callers.first());

    std::vector<double> number, substring, dialable;
    for (int round = 0; round < Rounds; ++round) {
        int found = 0;
        number.push_back(lookUpRound(byNumber, callers, found));
        if (found != CallsPerRound)
            std::fprintf(stderr, "bench_numbers: number mode found %d of %d\n", found,
                         CallsPerRound);
        substring.push_back(lookUpRound(bySubstring, callers, found));
        QElapsedTimer timer;
        timer.start();
        qsizetype digits = 0;
        for (int i = 0; i < CallsPerRound; ++i)
            digits += rules.dialable(QStringLiteral("+1 201 555 %1").arg(1000 + i)).number.size();
        dialable.push_back(double(timer.nsecsElapsed()) / 1e3 / CallsPerRound);
        if (digits == 0)
            std::fprintf(stderr, "bench_numbers: nothing dialable\n");
    }

    char value[256];
    std::snprintf(value, sizeof value,
                  "%.2f us median (min %.2f, max %.2f) vs substring rule %.2f us; first look-up "
                  "groups the book: %.0f ms",
                  median(number), *std::min_element(number.begin(), number.end()),
                  *std::max_element(number.begin(), number.end()), median(substring), firstMs);
    std::printf("caller matched in number mode, %d entries: %s\n", Entries, value);
    summaryRow("Country: caller matched in number mode, 100,000 entries (library)", value,
               "< 20 us", median(number) < 20);
    std::snprintf(value, sizeof value, "%.2f us median (min %.2f, max %.2f)", median(dialable),
                  *std::min_element(dialable.begin(), dialable.end()),
                  *std::max_element(dialable.begin(), dialable.end()));
    std::printf("dialable form of +1 201 555 xxxx from IT: %s\n", value);
    summaryRow("Country: dialable form of an international number (library)", value, "< 1 ms",
               median(dialable) < 1000);
    return 0;
}
