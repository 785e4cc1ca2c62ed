/*
 * Plays sound files or modem samples through the module's SamplesOutput, made on first use.
 * playFile loads and converts a file through Greeting::load and hands the samples to playSamples.
 * Every failure, from the file, the module or the device, goes through fail(), which stops, keeps
 * the reason and emits unavailable().
 */
#include "soundplayer.h"

#include "desktopaudio.h"

#include <voice/greeting.h>

#include <QCoreApplication>
#include <QDir>

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) { }

// The engine is stopped before it is deleted with the player.
SoundPlayer::~SoundPlayer() { stop(); }

SamplesOutput *SoundPlayer::output(QString *problem)
{
    if (!m_output) {
        const DesktopAudio *audio = DesktopAudio::instance(problem);
        if (!audio)
            return nullptr;
        m_output = audio->samplesOutput();
        m_output->finished = [this] { emit finished(); };
        m_output->failed = [this](const QString &reason) { fail(reason); };
    }
    return m_output.get();
}

void SoundPlayer::setDevice(const QAudioDevice &device)
{
    if (SamplesOutput *out = output())
        out->setDevice(device);
}

bool SoundPlayer::playFile(const QString &path)
{
    // Stopping before loading ends the old sound even when the new file then fails.
    stop();
    const Greeting::Samples sound = Greeting::load(path);
    if (!sound.problem.isEmpty()) {
        fail(QCoreApplication::translate("SoundPlayer", "%1 cannot be played: %2")
                     .arg(QDir::toNativeSeparators(path), sound.problem));
        return false;
    }
    return playSamples(sound.samples);
}

bool SoundPlayer::playSamples(const QByteArray &samples)
{
    stop();
    m_reason.clear();
    QString reason;
    // With no module, reason holds the problem reported by DesktopAudio::instance.
    if (SamplesOutput *out = output(&reason))
        reason = out->play(samples);
    if (!reason.isEmpty()) {
        fail(reason);
        return false;
    }
    return true;
}

void SoundPlayer::stop()
{
    if (m_output)
        m_output->stop();
}

bool SoundPlayer::isPlaying() const { return m_output && m_output->isPlaying(); }

void SoundPlayer::fail(const QString &reason)
{
    stop();
    m_reason = reason;
    emit unavailable(reason);
}
