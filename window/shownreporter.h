#pragma once

#include "windowlog.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <chrono>

// For the start-up benchmark: with the category's info enabled
// (QT_LOGGING_RULES="varnel.window.info=true"), logs "shown <nanoseconds>" (monotonic clock)
// once the window's first frame has been painted. Header-only, so the bare window the
// benchmark compares with carries exactly the same code and nothing else of ours; it passes
// a category of the same name.
class ShownReporter : public QObject
{
public:
    static void watchIfAsked(QWidget *window) { watchIfAsked(window, lcWindow()); }

    static void watchIfAsked(QWidget *window, const QLoggingCategory &category)
    {
        if (category.isInfoEnabled())
            window->installEventFilter(new ShownReporter(window, category));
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
    ShownReporter(QObject *parent, const QLoggingCategory &category)
        : QObject(parent)
        , m_category(category)
    { }

    void report() const
    {
        using namespace std::chrono;
        const auto now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
        qCInfo(m_category, "shown %lld", static_cast<long long>(now.count()));
    }

    const QLoggingCategory &m_category;
};
