#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class SamplesOutput;

// Plays a message or a greeting on the desktop's speakers. Any sound file libsndfile reads is
// taken, as the modem would play it (8000 Hz, mono), and played through Qt's audio output
// directly: no media backend plugin is needed.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Plays on device rather than the desktop's default output; a null device stands for a
    // desktop without one.
    void setDevice(const QAudioDevice &device);

    // Starts playing; false, with unavailable() emitted, when the file cannot be read or
    // nothing can be heard. Stops what was playing first.
    bool playFile(const QString &path);
    // The modem's samples: mono, 8000 Hz, 8-bit unsigned.
    bool playSamples(const QByteArray &samples);
    void stop();
    bool isPlaying() const;
    // Why the last play failed; empty when it did not.
    QString unavailableReason() const { return m_reason; }

signals:
    // Played to its end (not after stop()).
    void finished();
    void unavailable(const QString &reason);

private:
    void fail(const QString &reason);
    // The module's engine, made on first use; nullptr, with why in problem, without the module.
    SamplesOutput *output(QString *problem = nullptr);

    std::unique_ptr<SamplesOutput> m_output;
    QString m_reason;
};
