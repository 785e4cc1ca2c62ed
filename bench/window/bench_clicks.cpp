// What a user waits for in the real window: Save and Delete clicked with a 10,000-entry
// phone book (the file rewritten, Book updated and painted), and one more inbound call or
// remote key with 1,000, 10,000 and 100,000 listed or typed (listed, shown and painted).
//
// The window runs on the simulated modem in this process. Each figure is the median of its
// runs, timed from the click (or the bytes handed to Intake) until the list or field that
// changes has been painted; the events in between are served as the program's own loop would.

#include "../summary.h"

#include <sim/modemsimulator.h>
#include <window/form1.h>
#include <window/messages.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int BookEntries = 10000;
constexpr int Runs = 31;
constexpr double ClickGoalMs = 10.0;
constexpr double GrowthGoalMs = 1.0;
// "Flat": the figure at 100,000 within this factor of the one at 1,000.
constexpr double FlatFactor = 2.0;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_clicks: %s\n", what);
    std::exit(1);
}

// Counts the paint events of one widget, so a run can wait for the frame that shows it.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    int paints() const { return m_paints; }

    // Serves events until the widget has been painted once more.
    void waitForPaint(int before) const
    {
        QElapsedTimer limit;
        limit.start();
        while (m_paints == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (limit.elapsed() > 10000)
                fail("the change was never painted");
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    QWidget *m_widget;
    int m_paints = 0;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs change Runs times, each time until widget has painted it; the median in ms.
double medianMs(QWidget *widget, const std::function<void(int)> &change)
{
    PaintCounter counter(widget);
    // Settle whatever the set-up left to do.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        const int before = counter.paints();
        QElapsedTimer timer;
        timer.start();
        change(run);
        counter.waitForPaint(before);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

QByteArray bookBytes()
{
    QByteArray bytes;
    for (int i = 0; i < BookEntries; ++i)
        bytes += "\"Caller " + QByteArray::number(i) + "\",\"040" + QByteArray::number(1000000 + i)
                + "\"\r\n";
    return bytes;
}

QByteArray ring(int n)
{
    return ModemSimulator::ringBurst("06" + QByteArray::number(10000000 + n));
}

void clickRow(QAbstractItemView *view, int row)
{
    view->scrollTo(view->model()->index(row, 0));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

void printFigure(const char *what, double ms) { std::printf("%-58s %8.3f ms\n", what, ms); }

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("varnel.*.debug=false"));
    Messages::setInterceptor([](const Messages::Message &message) {
        std::fprintf(stderr, "bench_clicks: %s\n", qPrintable(message.text));
    });
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        fail("no working directory");
    {
        QFile book(QStringLiteral("PBook.KDX"));
        if (!book.open(QIODevice::WriteOnly) || book.write(bookBytes()) < 0)
            fail("cannot write the phone book");
    }

    ModemSimulator modem;
    if (!modem.start())
        fail("no simulated modem");
    Form1 form;
    if (form.StartUp(modem.portName()) != Form1::StartResult::Ready)
        fail("the modem did not start");
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        fail("the window was not shown");

    auto *book = form.findChild<QListView *>(QStringLiteral("Book"));
    auto *inCalls = form.findChild<QAbstractItemView *>(QStringLiteral("InCalls"));
    auto *special = form.findChild<QPlainTextEdit *>(QStringLiteral("Special"));
    auto *save = form.findChild<QPushButton *>(QStringLiteral("Save"));
    auto *remove = form.findChild<QPushButton *>(QStringLiteral("DelName"));
    if (!book || !inCalls || !special || !save || !remove)
        fail("a control is missing");
    std::printf("platform %s, %d-entry phone book in %s, median of %d runs\n",
                qPrintable(QGuiApplication::platformName()), BookEntries,
                qPrintable(QDir::currentPath()), Runs);

    // Save adds an entry that sorts in the middle of the list; Delete removes it again, with
    // the row clicked first as the user selects it.
    form.setToName(QStringLiteral("Caller 5000a"));
    form.setToDial(QStringLiteral("0405550199"));
    std::vector<double> saves;
    std::vector<double> deletes;
    {
        PaintCounter counter(book->viewport());
        for (int run = 0; run < Runs; ++run) {
            int before = counter.paints();
            QElapsedTimer timer;
            timer.start();
            QTest::mouseClick(save, Qt::LeftButton);
            counter.waitForPaint(before);
            saves.push_back(double(timer.nsecsElapsed()) / 1e6);

            const PhoneBook &phoneBook = form.phoneBook();
            int row = 0;
            while (phoneBook.slotAt(row) != phoneBook.BookCount() - 1)
                ++row;
            clickRow(book, row);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            before = counter.paints();
            timer.start();
            QTest::mouseClick(remove, Qt::LeftButton);
            counter.waitForPaint(before);
            deletes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    if (book->model()->rowCount() != BookEntries)
        fail("Save and Delete did not leave the book as it was");
    const double saveMs = median(saves);
    const double deleteMs = median(deletes);
    printFigure("Save clicked, 10,000 entries", saveMs);
    printFigure("Delete clicked, 10,000 entries", deleteMs);
    // Where the time goes: the rewrite alone (format, write, sync, rename).
    std::vector<double> rewrites;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!form.phoneBook().WriteBook())
            fail("the phone book could not be written");
        rewrites.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double rewriteMs = median(rewrites);
    printFigure("  of which the file rewrite alone", rewriteMs);

    // One more call or key at each size, through Intake as the port hands them over.
    ModemLink &link = form.modemLink();
    std::vector<double> callMs;
    std::vector<double> keyMs;
    int calls = 0;
    for (const int size : {1000, 10000, 100000}) {
        // Listed as they would be: the same entries, most of them put straight in the list.
        while (form.inboundCalls().rowCount() < size - Runs) {
            InboundCall call;
            call.when = QDateTime::currentDateTime();
            call.number = QStringLiteral("06%1").arg(10000000 + calls++);
            call.entry = QStringLiteral("(12:00:00) ") + call.number;
            form.addInboundCall(call);
        }
        callMs.push_back(
                medianMs(inCalls->viewport(), [&](int) { link.intakeBytes(ring(calls++)); }));
        form.setSpecial(QString(size - Runs, u'5'));
        keyMs.push_back(medianMs(special->viewport(), [&](int) {
            link.intakeBytes("\x10"
                             "5");
        }));
        if (form.special().size() != size)
            fail("the keys did not arrive");
        std::printf("with %6d listed / typed: one more inbound call %8.3f ms, one more key "
                    "%8.3f ms\n",
                    size, callMs.back(), keyMs.back());
    }
    if (form.inboundCalls().rowCount() < 100000)
        fail("the calls were not listed");

    const auto clickRowText = [rewriteMs](double ms) {
        return QByteArray::number(ms, 'f', 2)
                + " ms (the file rewrite alone: " + QByteArray::number(rewriteMs, 'f', 2) + " ms)";
    };
    summaryRow("Save clicked, 10,000 entries (rewrite, list update, paint)",
               clickRowText(saveMs).constData(), "< 10 ms", saveMs < ClickGoalMs);
    summaryRow("Delete clicked, 10,000 entries (rewrite, list update, paint)",
               clickRowText(deleteMs).constData(), "< 10 ms", deleteMs < ClickGoalMs);
    const auto growthRow = [](const char *figure, const std::vector<double> &ms) {
        const double ratio = ms[2] / ms[0];
        const QByteArray value = QByteArray::number(ms[2], 'f', 3)
                + " ms at 100,000 (1,000: " + QByteArray::number(ms[0], 'f', 3)
                + " ms, 10,000: " + QByteArray::number(ms[1], 'f', 3)
                + " ms; 100,000 / 1,000 = " + QByteArray::number(ratio, 'f', 2) + "x)";
        summaryRow(figure, value.constData(), "< 1 ms, flat (100,000 / 1,000 <= 2x)",
                   ms[2] < GrowthGoalMs && ratio <= FlatFactor);
    };
    growthRow("One more inbound call, 100,000 listed (list, paint)", callMs);
    growthRow("One more remote key, 100,000 typed (tone field, paint)", keyMs);
    form.ShutDown();
    return 0;
}
