#pragma once

#include <history/callsfile.h>
#include <history/messagebox.h>
#include <notify/callerspeaker.h>
#include <notify/notifier.h>

#include <QObject>

class QWidget;

// What becomes of each listed inbound call besides its entry in InCalls: a desktop
// notification while it rings, its caller spoken when the user asked for that, and a line in calls.csv once its outcome is known. Notifications
// say how many messages are unheard, and a message kept has one of its own. A history
// that cannot be written is said once; the calls are listed all the same.
class CallRecorder : public QObject
{
    Q_OBJECT
public:
    // window: where a failure to write the history is said.
    explicit CallRecorder(QWidget *window);

    // The notification's key for notifyMissed(), 0 when none was sent.
    quint64 notify(const InboundCall &call) { return m_notifier.notify(call); }
    void notifyMissed(quint64 key, const InboundCall &call) { m_notifier.notifyMissed(key, call); }
    void speak(const InboundCall &call) { m_speaker.speak(call); }
    void write(const CallsFile::Call &line);

    const CallsFile &file() const { return m_file; }
    Notifier &notifier() { return m_notifier; }
    // The answering machine's messages, beside calls.csv.
    MessageBox &messages() { return m_messages; }
    CallerSpeaker &speaker() { return m_speaker; }

private:
    QWidget *m_window;
    CallsFile m_file;
    Notifier m_notifier;
    CallerSpeaker m_speaker;
    MessageBox m_messages;
    int m_unheard = 0;
    bool m_failureReported = false;
};
