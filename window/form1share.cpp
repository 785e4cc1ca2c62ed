// The window's part in sharing calls with NCID clients: the server started after start-up,
// fed from each call's life, and the Share calls dialog.

#include "form1.h"

#include "callscreen.h"
#include "messages.h"
#include "sharedialog.h"

#include <common/console.h>
#include <common/settingsfile.h>
#include <share/ncidserver.h>

void Form1::connectSharing()
{
    m_share = new NcidServer(this);
    connect(m_share, &NcidServer::failed, this, &Form1::reportShareFailure);
    connect(m_screen, &CallScreen::callComplete, m_share, &NcidServer::sendCall);
    connect(m_screen, &CallScreen::rejected, m_share, &NcidServer::sendHangUp);
    connect(m_screen, &CallScreen::recorded, m_share, [this](const CallsFile::Call &line) {
        if (!line.message.isEmpty())
            m_share->sendMessage(tr("Message left by %1")
                                         .arg(line.name.isEmpty() ? line.number : line.name));
    });
}

void Form1::startSharing()
{
    QString problem;
    const ShareSettings settings = ShareSettings::load(SettingsFile::path(), &problem);
    if (!problem.isEmpty())
        reportShareFailure(problem);
    m_share->start(settings, m_recorder.file().filePath());
}

void Form1::reportShareFailure(const QString &reason)
{
    // Once each: the dialog's Save starts the server again, and a port still in use then
    // has been told already.
    if (m_shareReported.contains(reason))
        return;
    m_shareReported.insert(reason);
    Console::error(reason);
    Messages::warn(this, tr("Calls not shared"), reason);
}

ShareDialog *Form1::showShare()
{
    if (!m_shareDialog) {
        m_shareDialog = new ShareDialog(SettingsFile::path(), this);
        // Queued: the dialog that emitted it may be closing.
        connect(m_shareDialog, &ShareDialog::saved, this, &Form1::startSharing,
                Qt::QueuedConnection);
    }
    m_shareDialog->show();
    m_shareDialog->raise();
    m_shareDialog->activateWindow();
    return m_shareDialog;
}
