// The window's part in Check caller ID...: the dialog fed the modem's bytes, and the country it
// tells the modem.

#include "form1.h"

#include "callercheckdialog.h"

#include <common/settingsfile.h>

#include <QMetaMethod>

CallerCheckDialog *Form1::showCallerCheck()
{
    // One closed inside a modem's wait is deleted only once that wait is over: not that one.
    CallerCheckDialog *dialog = nullptr;
    for (CallerCheckDialog *open : findChildren<CallerCheckDialog *>(Qt::FindDirectChildrenOnly)) {
        if (open->isVisible())
            dialog = open;
    }
    if (!dialog) {
        // Each check is of the next call: closing one ends it, and the next opens afresh.
        dialog = new CallerCheckDialog(SettingsFile::path(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDetectable([this] {
            return isSignalConnected(QMetaMethod::fromSignal(&Form1::choosePortRequested));
        });
        connect(this, &Form1::bytesReceived, dialog, &CallerCheckDialog::feed);
        connect(dialog, &CallerCheckDialog::detectRequested, this, &Form1::choosePortRequested,
                Qt::QueuedConnection);
        connect(dialog, &CallerCheckDialog::modemCountryChosen, this, &Form1::modemCountryChosen,
                Qt::QueuedConnection);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void Form1::modemCountryChosen(const QString &isoCode)
{
    m_modemCountry = isoCode;
    if (!tellModemCountry())
        return;
    // As at start-up, caller identification is turned on again behind the country: some
    // modems take it only once they know their line's country, and a change of country may
    // set it back.
    const QList<Exchange> &startUp = m_link.commandSet().startUp;
    for (qsizetype i = 1; i < startUp.size(); ++i) {
        if (!m_link.SendCommand(startUp.at(i)))
            return;
    }
}
