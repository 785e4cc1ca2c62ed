// Memory under a caller number line that never ends: "NMBR = " and then 100 MB of digits
// with no CR, through ModemLink::intakeBytes with caller identification wired as the window
// wires it, in notifications of 1..16 bytes as a port at 9600 baud delivers them. The
// resident memory must stay flat from the first megabyte to the last, and the next call must
// still be listed.

#include "../summary.h"

#include <modem/modemlink.h>
#include <modem/serialport.h>
#include <phonebook/phonebook.h>
#include <remote/callerid.h>
#include <remote/plainfields.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qsizetype LineBytes = 100 * 1000 * 1000;
constexpr double LineRate = 960.0; // bytes per second at 9600 baud, 8N1
constexpr double FlatMb = 1.0; // growth from the first megabyte to the last that counts as flat

double residentMb()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    }
    std::fclose(status);
    return kb / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The dropped line is reported once; the report is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("varnel.remote.warning=false"));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    PhoneBook book(dir.filePath(QStringLiteral("PBook.KDX")));
    book.LoadBook();
    PlainFields fields;
    SerialPort port; // never opened: bytes go in through the seam
    ModemLink link(port);
    CallerId callerId(fields, book);
    link.setBatchHandler([&callerId](QByteArrayView text) { callerId.ScanCallerId(text); });
    link.reset();

    QByteArray digits(65536, Qt::Uninitialized);
    for (qsizetype i = 0; i < digits.size(); ++i)
        digits[i] = char('0' + i % 10);

    std::printf("a caller number line of %lld MB that never ends, in notifications of 1..16 "
                "bytes; resident memory (VmRSS):\n",
                qlonglong(LineBytes / 1000000));
    link.intakeBytes("\r\nRING\r\n\r\nNMBR = ");
    const double atStart = residentMb();
    double atFirstMb = 0;
    double highest = 0;
    qsizetype longestPending = 0;
    QElapsedTimer timer;
    timer.start();
    qsizetype fed = 0;
    for (qsizetype i = 0; fed < LineBytes; ++i) {
        const qsizetype n = qMin<qsizetype>(1 + i % 16, LineBytes - fed);
        link.intakeBytes(QByteArrayView(digits).sliced(fed % 32768, n));
        fed += n;
        longestPending = qMax(longestPending, callerId.CallerText().size());
        if (fed % (10 * 1000 * 1000) < n || fed == LineBytes
            || (atFirstMb == 0 && fed >= 1000000)) {
            const double mb = residentMb();
            highest = qMax(highest, mb);
            if (atFirstMb == 0 && fed >= 1000000)
                atFirstMb = mb;
            std::printf("  after %5.1f MB of the line: %6.1f MB\n", fed / 1e6, mb);
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;

    // The line ends at last; the next call is listed as ever.
    link.intakeBytes("\r\n\r\nRING\r\n\r\nNMBR = 0401234567\r\nNAME = SMITH J\r\n");
    if (fields.inCalls.size() != 1 || !fields.inCalls.first().endsWith(u"0401234567")) {
        std::fprintf(stderr, "bench_longline: the call after the line was not listed\n");
        return 1;
    }
    const double growth = highest - atFirstMb;
    std::printf("  before the line %.1f MB; growth from the first MB to the end %.2f MB; longest "
                "open line kept %lld characters; %.1f MB/s = %.0fx line rate\n",
                atStart, growth, qlonglong(longestPending), fed / seconds / 1e6,
                fed / seconds / LineRate);
    const QByteArray value = QByteArray::number(atFirstMb, 'f', 1) + " MB after 1 MB, "
            + QByteArray::number(highest, 'f', 1) + " MB at most to 100 MB (+"
            + QByteArray::number(growth, 'f', 2) + " MB); "
            + QByteArray::number(fed / seconds / LineRate, 'f', 0) + "x line rate";
    summaryRow("Memory under a 100 MB never-ending number line", value.constData(),
               "flat (< 1 MB growth)", growth < FlatMb);
    return 0;
}
