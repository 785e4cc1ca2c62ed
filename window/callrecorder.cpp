#include "callrecorder.h"

#include "messages.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

CallRecorder::CallRecorder(QWidget *window)
    : m_window(window)
    , m_messages(MessageBox::folderBeside(m_file.filePath()))
    , m_unheard(m_messages.unheardCount())
{
    m_notifier.setMessagesLine(MessageBox::unheardText(m_unheard));
    connect(&m_messages, &MessageBox::changed, this, [this] {
        const int unheard = m_messages.unheardCount();
        const QString line = MessageBox::unheardText(unheard);
        m_notifier.setMessagesLine(line);
        // A new message is told at once; the call's own notification has gone by then.
        if (unheard > m_unheard)
            m_notifier.notifyMessages(line);
        m_unheard = unheard;
    });
}

void CallRecorder::write(const CallsFile::Call &line)
{
    if (const std::optional<QString> error = m_file.append(line); error && !m_failureReported) {
        m_failureReported = true;
        // Not modal: the call rings on, and the modem's bytes must go on being read.
        Messages::warn(m_window, tr("Call history not saved"),
                       tr("Inbound calls could not be added to %1:\n%2\n\n"
                          "They are still listed in the window until Varnel is closed. "
                          "This is said only once.")
                               .arg(QDir::toNativeSeparators(
                                            QFileInfo(m_file.filePath()).absoluteFilePath()),
                                    *error));
    }
}
