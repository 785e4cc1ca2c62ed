/*
 * Wraps the audio module's LiveOutput for LiveSpeaker, making it on first use and turning start
 * errors and playing failures into unavailable() with the reason kept.
 */
#include "livespeaker.h"

#include "desktopaudio.h"

LiveSpeaker::LiveSpeaker(QObject *parent) : QObject(parent) { }

LiveSpeaker::~LiveSpeaker() = default;

LiveOutput *LiveSpeaker::output(QString *problem)
{
    if (!m_output) {
        const DesktopAudio *audio = DesktopAudio::instance(problem);
        if (!audio)
            return nullptr;
        m_output = audio->liveOutput();
        m_output->failed = [this](const QString &reason) { fail(reason); };
    }
    return m_output.get();
}

void LiveSpeaker::setDevice(const QAudioDevice &device)
{
    if (LiveOutput *out = output())
        out->setDevice(device);
}

bool LiveSpeaker::start()
{
    // A second start() while playing neither restarts nor clears the last reason.
    if (isPlaying())
        return true;
    m_reason.clear();
    QString reason;
    if (LiveOutput *out = output(&reason))
        reason = out->start(MaxLagMs);
    if (!reason.isEmpty()) {
        fail(reason);
        return false;
    }
    return true;
}

void LiveSpeaker::stop()
{
    if (m_output)
        m_output->stop();
}

bool LiveSpeaker::isPlaying() const { return m_output && m_output->isPlaying(); }

void LiveSpeaker::feed(QByteArrayView samples)
{
    if (m_output)
        m_output->feed(samples);
}

void LiveSpeaker::fail(const QString &reason)
{
    // Also stops an engine that failed halfway through start(); one that already stopped itself
    // has nothing left to release.
    stop();
    m_reason = reason;
    emit unavailable(reason);
}
