#pragma once

#include <history/callsfile.h>
#include <notify/notifier.h>

#include <QObject>

class QWidget;

// What becomes of each listed inbound call besides its entry in InCalls: a line in calls.csv
// and a desktop notification. A history that cannot be written is said once; the calls are
// listed all the same.
class CallRecorder : public QObject
{
    Q_OBJECT
public:
    // window: where a failure to write the history is said.
    explicit CallRecorder(QWidget *window);

    void record(const InboundCall &call);

    const CallsFile &file() const { return m_file; }
    Notifier &notifier() { return m_notifier; }

private:
    QWidget *m_window;
    CallsFile m_file;
    Notifier m_notifier;
    bool m_failureReported = false;
};
