#pragma once

#include <startup/launcher.h>

#include <QList>
#include <QString>
#include <QTimer>

#include <functional>

// Runs a Launcher to its end while a script of steps acts on it. The launcher's start-up
// waits run nested event loops, so a step may not block: each one waits (by polling from a
// timer) until its condition holds, then acts briefly and gives the loop back. A step that
// never gets its condition stops the launcher and is named in failure.
class LauncherDriver
{
public:
    struct Step
    {
        QString what;
        std::function<bool()> ready;
        std::function<void()> act = [] {};
    };

    LauncherDriver(Launcher &launcher, QList<Step> steps, int timeoutMs = 20000)
        : m_launcher(launcher)
        , m_steps(std::move(steps))
        , m_timeoutMs(timeoutMs)
    { }

    // The launcher's exit status.
    int run()
    {
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this, &tick] {
            if (m_next >= m_steps.size()) {
                if ((m_waited += tick.interval()) > m_timeoutMs) {
                    failure = QStringLiteral("the program did not end after the last step");
                    tick.stop();
                    m_launcher.stop(99);
                }
                return;
            }
            const Step &step = m_steps[m_next];
            if (step.ready()) {
                ++m_next;
                m_waited = 0;
                step.act();
            } else if ((m_waited += tick.interval()) > m_timeoutMs) {
                failure = QStringLiteral("timed out waiting for: ") + step.what;
                tick.stop();
                m_launcher.stop(99);
            }
        });
        tick.start();
        return m_launcher.exec();
    }

    QString failure;

private:
    Launcher &m_launcher;
    QList<Step> m_steps;
    int m_timeoutMs;
    qsizetype m_next = 0;
    int m_waited = 0;
};
