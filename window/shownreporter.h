#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <QtGlobal>

#include <chrono>
#include <cstdio>

// For the start-up benchmark: with VARNEL_REPORT_SHOWN=1 in the environment, prints
// "shown <nanoseconds>" (monotonic clock) on standard output once the window's first frame
// has been painted. Header-only, so the bare window the benchmark compares with carries
// exactly the same code and nothing else of ours.
class ShownReporter : public QObject
{
public:
    static void watchIfAsked(QWidget *window)
    {
        if (qEnvironmentVariableIntValue("VARNEL_REPORT_SHOWN"))
            window->installEventFilter(new ShownReporter(window));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the children painted in the same pass count too.
            QMetaObject::invokeMethod(this, &ShownReporter::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    explicit ShownReporter(QObject *parent)
        : QObject(parent)
    { }

    static void report()
    {
        using namespace std::chrono;
        const auto now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
        std::printf("shown %lld\n", static_cast<long long>(now.count()));
        std::fflush(stdout);
    }
};
