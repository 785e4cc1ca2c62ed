#pragma once

#include <voice/answeringsettings.h>

#include <QDialog>
#include <QString>

class GreetingRecorder;
class QAudioDevice;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class SoundPlayer;

// The answering machine's settings of [AnsweringMachine], and its greeting: chosen from a
// file, or recorded from the microphone, played back and kept as greeting.wav beside the
// settings file. Nothing is written to the settings until Save. Not modal: calls go on
// meanwhile, and a change takes effect with the next call.
class AnsweringMachineDialog : public QDialog
{
    Q_OBJECT
public:
    // voiceCommands: the modem speaks the V.253 voice commands the machine needs.
    AnsweringMachineDialog(const QString &settingsPath, bool voiceCommands,
                           QWidget *parent = nullptr);
    ~AnsweringMachineDialog() override;

    // Records from input and plays on output rather than the desktop's defaults; a null
    // device stands for a desktop without one.
    void setAudioDevices(const QAudioDevice &input, const QAudioDevice &output);
    // The file a greeting recorded here is kept as.
    QString recordedGreetingPath() const;

signals:
    // The settings file was written; whoever answers calls reads it again.
    void saved();

private:
    QWidget *makeGreetingBox();
    void load();
    void showGreeting();
    void chooseGreeting();
    void record();
    void stopSound();
    void play();
    void keep();
    void recordingStopped();
    void showAudioProblem(const QString &reason);
    void updateButtons();
    AnsweringSettings edited() const;
    void save();

    QString m_settingsPath;
    AnsweringSettings m_loaded;
    bool m_unsound = false; // the settings file held values that make no sense
    GreetingRecorder *m_recorder;
    SoundPlayer *m_player;
    bool m_unkeptTake = false; // a recording not yet kept

    QCheckBox *m_enabled = nullptr;
    QSpinBox *m_rings = nullptr;
    QLineEdit *m_greeting = nullptr;
    QLabel *m_greetingInfo = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_record = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_keep = nullptr;
    QLabel *m_audioProblem = nullptr;
    QSpinBox *m_maxSeconds = nullptr;
    QComboBox *m_speed = nullptr;
    QLabel *m_modemProblem = nullptr;
    QLabel *m_fileProblem = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
