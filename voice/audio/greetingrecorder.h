#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class SoundInput;

// A greeting recorded from the desktop's microphone. It records in the modem's format where
// the microphone offers it, and otherwise in the microphone's own, converted when it stops:
// the greeting is the modem's sound (mono, 8000 Hz, 8-bit unsigned), ready to keep as a WAV
// file. At most Greeting::MaxSeconds are taken.
class GreetingRecorder : public QObject
{
    Q_OBJECT
public:
    explicit GreetingRecorder(QObject *parent = nullptr);
    ~GreetingRecorder() override;

    // Records from device rather than the desktop's default input; a null device stands for
    // a desktop without one.
    void setDevice(const QAudioDevice &device);

    // Starts recording afresh; false, with unavailable() emitted, when there is no microphone.
    bool start();
    // Ends the recording; samples() holds it.
    void stop();
    bool isRecording() const;
    // The last recording, in the modem's format.
    QByteArray samples() const { return m_samples; }
    // Writes samples() to path as a WAV file, through a temporary name; false, with error.
    bool save(const QString &path, QString *error) const;
    QString unavailableReason() const { return m_reason; }

signals:
    // Recording ended, by stop(), by reaching the longest greeting, or by the device failing.
    void stopped();
    void unavailable(const QString &reason);

private:
    // The module's engine, made on first use; nullptr, with why in problem, without the module.
    SoundInput *input(QString *problem = nullptr);
    void fail(const QString &reason);
    void finish(const QByteArray &recorded, const QAudioFormat &format);

    std::unique_ptr<SoundInput> m_input;
    QByteArray m_samples;
    QString m_reason;
};
