// The window's part in the Varnel menu: what each of its actions does here, and About.

#include "form1.h"

#include "appicon.h"
#include "contactsmenu.h"
#include "messages.h"
#include "varnelmenu.h"

#include <common/settingsfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QListView>
#include <QMessageBox>
#include <QMetaMethod>

void Form1::connectVarnelMenu()
{
    m_varnelMenu = new VarnelMenu(this);
    m_varnelMenu->watchKeyboardMenu(ui.Book);
    m_varnelMenu->setPortChoosable([this] {
        return isSignalConnected(QMetaMethod::fromSignal(&Form1::choosePortRequested));
    });
    connect(m_varnelMenu, &VarnelMenu::historyRequested, this, &Form1::showHistory);
    connect(m_varnelMenu, &VarnelMenu::screeningRequested, this, &Form1::showScreening);
    connect(m_varnelMenu, &VarnelMenu::answeringMachineRequested, this,
            &Form1::showAnsweringMachine);
    connect(m_varnelMenu, &VarnelMenu::callerCheckRequested, this, &Form1::showCallerCheck);
    connect(m_varnelMenu, &VarnelMenu::shareRequested, this, &Form1::showShare);
    m_varnelMenu->setSpeaking([this] { return m_recorder.speaker().isEnabled(); },
                              [] { return CallerSpeaker::unavailableReason(); });
    connect(m_varnelMenu, &VarnelMenu::speakCallersToggled, this, &Form1::setSpeakCallers);
    connect(m_varnelMenu, &VarnelMenu::importRequested, m_contacts, &ContactsMenu::importContacts);
    connect(m_varnelMenu, &VarnelMenu::exportRequested, m_contacts, &ContactsMenu::exportContacts);
    connect(m_varnelMenu, &VarnelMenu::choosePortRequested, this, &Form1::choosePortRequested);
    connect(m_varnelMenu, &VarnelMenu::aboutRequested, this, &Form1::showAbout);
}

void Form1::setSpeakCallers(bool on)
{
    m_recorder.speaker().setEnabled(on);
    QString error;
    if (!CallerSpeaker::saveSetting(SettingsFile::path(), on, &error))
        Messages::warn(this, tr("Setting not saved"),
                       (on ? tr("%1\n\nCallers are spoken until Varnel is closed.")
                           : tr("%1\n\nCallers are not spoken until Varnel is closed."))
                               .arg(error));
}

void Form1::showAbout()
{
    // Not modal, as every message of the window: the modem's bytes go on being read.
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("About"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowTitle(Messages::windowTitle(tr("About")));
    box->setIconPixmap(appIcon().pixmap(64));
    box->setText(tr("<b>Varnel %1</b>").arg(QCoreApplication::applicationVersion()));
    const QString port =
            oseriale.isOpen() ? QDir::toNativeSeparators(oseriale.portName()) : tr("none open");
    box->setInformativeText(
            tr("A telephone assistant for a voice modem: it dials, answers, lists who called "
               "and keeps a phone book.\n\nModem port: %1\nPhone book: %2")
                    .arg(port,
                         QDir::toNativeSeparators(
                                 QDir::current().absoluteFilePath(m_book.filePath()))));
    box->setTextFormat(Qt::RichText);
    box->show();
}
