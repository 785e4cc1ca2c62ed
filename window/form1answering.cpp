// The window's part in the answering machine: its dialog.

#include "form1.h"

#include "answeringmachinedialog.h"

#include <common/settingsfile.h>

AnsweringMachineDialog *Form1::showAnsweringMachine()
{
    if (!m_answering) {
        m_answering = new AnsweringMachineDialog(
                SettingsFile::path(), m_link.commandSet().id == CommandSet::Id::V253, this);
        connect(m_answering, &AnsweringMachineDialog::saved, this,
                &Form1::answeringSettingsSaved);
    }
    m_answering->show();
    m_answering->raise();
    m_answering->activateWindow();
    return m_answering;
}
