// The window's part in the answering machine: its dialog, and the controls that appear while
// a message records.

#include "form1.h"

#include "answeringdesk.h"
#include "answeringmachinedialog.h"
#include "messages.h"

#include <common/settingsfile.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

void Form1::connectAnswering()
{
    m_desk = new AnsweringDesk(this, m_link, *m_screen);
    connect(this, &Form1::answeringSettingsSaved, m_desk, &AnsweringDesk::reload);

    // In the Answer button's place: the window has no room to spare, and nothing may be
    // answered while the machine has the line. Hang up keeps its place and meaning.
    m_answeringStrip = new QWidget(this);
    m_answeringStrip->setObjectName(QStringLiteral("AnsweringStrip"));
    m_answeringStrip->setAccessibleName(tr("Answering machine"));
    m_answeringStrip->setGeometry(ui.Rispuonne->geometry());
    auto *layout = new QHBoxLayout(m_answeringStrip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *listen = new QPushButton(tr("Listen"), m_answeringStrip);
    listen->setObjectName(QStringLiteral("Listen"));
    listen->setCheckable(true);
    listen->setToolTip(tr("Hear the caller on the speakers while the message records"));
    auto *pickUp = new QPushButton(tr("Pick up"), m_answeringStrip);
    pickUp->setObjectName(QStringLiteral("PickUp"));
    pickUp->setToolTip(tr("End the message and take the call at the telephone"));
    auto *lift = new QLabel(tr("Lift your telephone's handset"), m_answeringStrip);
    lift->setObjectName(QStringLiteral("LiftHandset"));
    lift->setWordWrap(true);
    lift->setAlignment(Qt::AlignCenter);
    QFont small = lift->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    lift->setFont(small);
    layout->addWidget(listen);
    layout->addWidget(pickUp);
    layout->addWidget(lift);
    m_answeringStrip->hide();

    connect(listen, &QPushButton::toggled, m_desk, [this, listen](bool on) {
        m_desk->setListening(on);
        // No speakers: the button does not stay down for a sound that never comes.
        if (on && !m_desk->isListening())
            listen->setChecked(false);
    });
    connect(pickUp, &QPushButton::clicked, m_desk, &AnsweringDesk::pickUp);
    connect(m_desk, &AnsweringDesk::recordingStarted, this, [this] {
        showAnsweringStrip(true);
        m_recorder.notifier().notifyRecording(m_desk->call());
    });
    // The notification's buttons do what the window's do, once its handler has returned.
    Notifier &notifier = m_recorder.notifier();
    connect(&notifier, &Notifier::recordingAction, this, [this, listen](const QString &action) {
        if (action == Notifier::ListenAction)
            listen->toggle();
        else if (action == Notifier::PickUpAction)
            m_desk->pickUp();
        else if (action == Notifier::HangUpAction)
            m_desk->hangUp();
    }, Qt::QueuedConnection);
    connect(m_desk, &AnsweringDesk::liftHandset, this, [this] { showAnsweringStrip(false); });
    connect(m_desk, &AnsweringDesk::messageKept, &messageBox(), &MessageBox::added);
    connect(m_desk, &AnsweringDesk::liftHandset, &notifier, &Notifier::endRecording);
    connect(m_desk, &AnsweringDesk::finished, &notifier, &Notifier::endRecording);
    connect(m_desk, &AnsweringDesk::finished, this, [this, listen] {
        const QSignalBlocker quiet(listen);
        listen->setChecked(false);
        m_answeringStrip->hide();
        ui.Rispuonne->show();
    });
}

void Form1::showAnsweringStrip(bool recording)
{
    for (const char *name : {"Listen", "PickUp"})
        m_answeringStrip->findChild<QWidget *>(QLatin1StringView(name))->setVisible(recording);
    m_answeringStrip->findChild<QWidget *>(QStringLiteral("LiftHandset"))->setVisible(!recording);
    ui.Rispuonne->hide();
    m_answeringStrip->show();
    m_answeringStrip->raise();
}

bool Form1::refusedForMachine()
{
    if (!m_desk->isBusy())
        return false;
    Messages::inform(this, tr("The answering machine has the line"),
                     tr("The answering machine is taking a call. Wait until it has hung up, "
                        "or end it with Hangup."));
    return true;
}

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
