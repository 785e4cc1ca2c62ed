/*
 * A dialog that edits the answering machine settings stored at settingsPath without blocking the
 * main window. load() fills the widgets from the file, edited() reads them back, and save() writes
 * only when something changed or the file had a problem. In the greeting box the user can pick a
 * file or record one with GreetingRecorder, hear it with SoundPlayer, and keep a recording as
 * greeting.wav beside the settings. m_unkeptTake marks a recording not yet kept, and
 * updateButtons() derives every button's state from the recorder, the player and that flag after
 * each change.
 */
#include "answeringmachinedialog.h"

#include "appicon.h"
#include "messages.h"

#include <voice/audio/greetingrecorder.h>
#include <voice/audio/soundplayer.h>
#include <voice/greeting.h>
#include <voice/messagefile.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLabel *explanation(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1StringView(name));
    // Plain text, so a problem message that contains markup characters appears as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1StringView(name));
    return button;
}

QString lengthText(qsizetype samples)
{
    // Rounds to the nearest second: 12000 samples give (12000 + 4000) / 8000 = 2, shown as "0:02",
    // and 484000 give 61, shown as "1:01".
    const qsizetype seconds = (samples + MessageFile::SampleRate / 2) / MessageFile::SampleRate;
    return AnsweringMachineDialog::tr("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10,
                                                                      QLatin1Char('0'));
}

} // namespace

AnsweringMachineDialog::AnsweringMachineDialog(const QString &settingsPath, bool voiceCommands,
                                               QWidget *parent)
    : QDialog(parent)
    , m_settingsPath(settingsPath)
    , m_recorder(new GreetingRecorder(this))
    , m_player(new SoundPlayer(this))
{
    setObjectName(QStringLiteral("AnsweringMachineDialog"));
    setWindowTitle(Messages::windowTitle(tr("Answering machine")));
    setWindowIcon(appIcon());
    // The dialog deletes itself when closed; the recorder and player are its children and go with
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the main window goes on answering and hanging up meanwhile.
    setModal(false);

    m_modemProblem = explanation("ModemProblem", this);
    m_modemProblem->setText(
            tr("The answering machine needs a modem with the V.253 voice commands; this modem "
               "does not have them. The settings are kept for such a modem."));
    // The settings stay editable without voice commands; only this notice appears.
    m_modemProblem->setVisible(!voiceCommands);

    m_enabled = new QCheckBox(tr("Answer calls and take messages"), this);
    m_enabled->setObjectName(QStringLiteral("Enabled"));
    m_rings = new QSpinBox(this);
    m_rings->setObjectName(QStringLiteral("Rings"));
    m_rings->setRange(AnsweringSettings::MinRings, AnsweringSettings::MaxRings);
    m_maxSeconds = new QSpinBox(this);
    m_maxSeconds->setObjectName(QStringLiteral("MaxSeconds"));
    m_maxSeconds->setRange(AnsweringSettings::MinSeconds, AnsweringSettings::MaxSeconds);
    m_maxSeconds->setSuffix(tr(" s"));
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("Speed"));
    for (const qint32 speed : {115200, 230400, 460800, 921600})
        m_speed->addItem(tr("%1 baud").arg(speed), speed);
    auto *speedNote = new QLabel(tr("The port's speed, as voice needs; a USB modem ignores it. "
                                     "It takes effect when Varnel starts again."),
                                 this);
    speedNote->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(m_enabled);
    form->addRow(tr("Rings before answering:"), m_rings);
    form->addRow(tr("Longest message:"), m_maxSeconds);
    form->addRow(tr("Port speed:"), m_speed);
    form->addRow(speedNote);

    m_fileProblem = explanation("FileProblem", this);
    m_fileProblem->hide();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("SaveAnswering"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelAnswering"));
    // Saving goes through save(), which accepts only after a successful write, so a failed save
    // leaves the dialog open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AnsweringMachineDialog::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_modemProblem);
    layout->addLayout(form);
    layout->addWidget(makeGreetingBox());
    layout->addWidget(m_fileProblem);
    layout->addWidget(m_buttons);

    connect(m_recorder, &GreetingRecorder::unavailable, this,
            &AnsweringMachineDialog::showAudioProblem);
    connect(m_recorder, &GreetingRecorder::stopped, this,
            &AnsweringMachineDialog::recordingStopped);
    connect(m_player, &SoundPlayer::unavailable, this, &AnsweringMachineDialog::showAudioProblem);
    connect(m_player, &SoundPlayer::finished, this, &AnsweringMachineDialog::updateButtons);
    // Comes last because load() sets every widget and showGreeting() updates the greeting info and
    // the buttons.
    load();
}

AnsweringMachineDialog::~AnsweringMachineDialog() = default;

QWidget *AnsweringMachineDialog::makeGreetingBox()
{
    auto *box = new QGroupBox(tr("Greeting"), this);
    m_greeting = new QLineEdit(box);
    m_greeting->setObjectName(QStringLiteral("Greeting"));
    m_greeting->setPlaceholderText(tr("None: a beep only"));
    m_greeting->setAccessibleName(tr("Greeting file"));
    m_choose = button("ChooseGreeting", tr("Choose..."), box);
    m_greetingInfo = explanation("GreetingInfo", box);
    m_record = button("Record", tr("Record"), box);
    m_stop = button("Stop", tr("Stop"), box);
    m_play = button("Play", tr("Play"), box);
    m_keep = button("Keep", tr("Keep"), box);
    m_keep->setToolTip(tr("Keep the recording as the greeting"));
    m_audioProblem = explanation("AudioProblem", box);
    m_audioProblem->hide();

    // Buttons follow every keystroke, but the greeting file is read only when editing ends.
    connect(m_greeting, &QLineEdit::textChanged, this, &AnsweringMachineDialog::updateButtons);
    connect(m_greeting, &QLineEdit::editingFinished, this, &AnsweringMachineDialog::showGreeting);
    connect(m_choose, &QPushButton::clicked, this, &AnsweringMachineDialog::chooseGreeting);
    connect(m_record, &QPushButton::clicked, this, &AnsweringMachineDialog::record);
    connect(m_stop, &QPushButton::clicked, this, &AnsweringMachineDialog::stopSound);
    connect(m_play, &QPushButton::clicked, this, &AnsweringMachineDialog::play);
    connect(m_keep, &QPushButton::clicked, this, &AnsweringMachineDialog::keep);

    auto *file = new QHBoxLayout;
    file->addWidget(m_greeting, 1);
    file->addWidget(m_choose);
    auto *sound = new QHBoxLayout;
    for (QPushButton *b : {m_record, m_stop, m_play, m_keep})
        sound->addWidget(b);
    auto *layout = new QVBoxLayout(box);
    layout->addLayout(file);
    layout->addWidget(m_greetingInfo);
    layout->addLayout(sound);
    layout->addWidget(m_audioProblem);
    return box;
}

void AnsweringMachineDialog::setAudioDevices(const QAudioDevice &input, const QAudioDevice &output)
{
    m_recorder->setDevice(input);
    m_player->setDevice(output);
}

QString AnsweringMachineDialog::recordedGreetingPath() const
{
    // The recorded greeting is kept beside the settings file.
    return QFileInfo(m_settingsPath).dir().filePath(QStringLiteral("greeting.wav"));
}

void AnsweringMachineDialog::load()
{
    QString problem;
    m_loaded = AnsweringSettings::load(m_settingsPath, &problem);
    // Remembers that the file had a problem, so save() rewrites it even when nothing was edited.
    m_unsound = !problem.isEmpty();
    m_fileProblem->setText(problem);
    m_fileProblem->setVisible(m_unsound);
    m_enabled->setChecked(m_loaded.enabled);
    m_rings->setValue(m_loaded.rings);
    m_greeting->setText(QDir::toNativeSeparators(m_loaded.greeting));
    m_maxSeconds->setValue(m_loaded.maxSeconds);
    // A stored speed that is not among the four gives -1, which maps to the first item, 115200.
    m_speed->setCurrentIndex(qMax(0, m_speed->findData(m_loaded.speed)));
    showGreeting();
}

void AnsweringMachineDialog::showGreeting()
{
    // Trimmed and converted as in edited(), so the info describes the path that would be saved.
    const QString path = QDir::fromNativeSeparators(m_greeting->text().trimmed());
    if (path.isEmpty()) {
        m_greetingInfo->setText(tr("A beep only, then the message records."));
    } else {
        // The same loader AnsweringDesk uses, so the length shown is what callers would hear.
        const Greeting::Samples sound = Greeting::load(path);
        if (!sound.problem.isEmpty())
            m_greetingInfo->setText(tr("Cannot be read: %1. Callers hear a beep only.")
                                            .arg(sound.problem));
        else if (sound.cut)
            m_greetingInfo->setText(tr("Plays %1, cut there: the file is longer.")
                                            .arg(lengthText(sound.samples.size())));
        else
            m_greetingInfo->setText(tr("Plays %1.").arg(lengthText(sound.samples.size())));
    }
    updateButtons();
}

void AnsweringMachineDialog::chooseGreeting()
{
    const QString path = Messages::chooseFileToOpen(
            this, tr("Choose a greeting"),
            {tr("Sound files (*.wav *.flac *.ogg *.oga)"), tr("All files (*)")});
    if (path.isEmpty())
        return;
    m_greeting->setText(QDir::toNativeSeparators(path));
    showGreeting();
}

void AnsweringMachineDialog::record()
{
    // Stops playback first and clears m_unkeptTake, so an earlier take can be neither played nor
    // kept while recording.
    m_player->stop();
    m_audioProblem->hide();
    m_unkeptTake = false;
    m_recorder->start();
    updateButtons();
}

void AnsweringMachineDialog::stopSound()
{
    m_recorder->stop();
    m_player->stop();
    updateButtons();
}

void AnsweringMachineDialog::recordingStopped()
{
    // An empty recording leaves nothing to keep and leaves the greeting info unchanged.
    m_unkeptTake = !m_recorder->samples().isEmpty();
    if (m_unkeptTake)
        m_greetingInfo->setText(tr("Recorded %1; Keep makes it the greeting.")
                                        .arg(lengthText(m_recorder->samples().size())));
    updateButtons();
}

void AnsweringMachineDialog::play()
{
    m_audioProblem->hide();
    // The recording just made, before it is kept; else the greeting chosen.
    if (m_unkeptTake)
        m_player->playSamples(m_recorder->samples());
    else
        m_player->playFile(QDir::fromNativeSeparators(m_greeting->text().trimmed()));
    updateButtons();
}

void AnsweringMachineDialog::keep()
{
    m_player->stop();
    const QString path = recordedGreetingPath();
    QString error;
    // When mkpath fails, save is never called and error stays empty, so a generic message names
    // the path instead.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !m_recorder->save(path, &error)) {
        Messages::warn(this, tr("Greeting not kept"),
                       error.isEmpty() ? tr("%1 could not be written.")
                                                 .arg(QDir::toNativeSeparators(path))
                                       : error);
        return;
    }
    // From here on Play plays the kept file through the greeting path.
    m_unkeptTake = false;
    m_greeting->setText(QDir::toNativeSeparators(path));
    showGreeting();
}

void AnsweringMachineDialog::showAudioProblem(const QString &reason)
{
    m_audioProblem->setText(reason);
    m_audioProblem->show();
    updateButtons();
}

void AnsweringMachineDialog::updateButtons()
{
    const bool recording = m_recorder->isRecording();
    const bool playing = m_player->isPlaying();
    m_record->setEnabled(!recording);
    // Stop serves both the recorder and the player.
    m_stop->setEnabled(recording || playing);
    // Play needs either an unkept take or a greeting path.
    m_play->setEnabled(!recording
                       && (m_unkeptTake || !m_greeting->text().trimmed().isEmpty()));
    m_keep->setEnabled(!recording && m_unkeptTake);
}

AnsweringSettings AnsweringMachineDialog::edited() const
{
    AnsweringSettings settings;
    settings.enabled = m_enabled->isChecked();
    settings.rings = m_rings->value();
    settings.greeting = QDir::fromNativeSeparators(m_greeting->text().trimmed());
    settings.maxSeconds = m_maxSeconds->value();
    settings.speed = m_speed->currentData().toInt();
    return settings;
}

void AnsweringMachineDialog::save()
{
    const AnsweringSettings settings = edited();
    // Sound values go back even when the user changed nothing.
    if (settings != m_loaded || m_unsound) {
        QString error;
        // On failure m_loaded and m_unsound keep their old values and the dialog stays open.
        if (!settings.save(m_settingsPath, &error)) {
            Messages::warn(this, tr("Answering machine settings not saved"), error);
            return;
        }
        m_loaded = settings;
        m_unsound = false;
    }
    // Stops any recording or playback before the dialog closes and deletes itself.
    stopSound();
    emit saved();
    accept();
}
