#include "soundplayer.h"

#include "audioreason.h"
#include "modemsound.h"

#include <voice/greeting.h>

#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QMediaDevices>

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) { }

SoundPlayer::~SoundPlayer() { stop(); }

bool SoundPlayer::playFile(const QString &path)
{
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
    const QAudioDevice device = m_device.value_or(QMediaDevices::defaultAudioOutput());
    if (const QString reason = AudioReason::noOutput(device); !reason.isEmpty()) {
        fail(reason);
        return false;
    }
    const QAudioFormat format = ModemSound::formatFor(device);
    m_buffer.setData(ModemSound::ToDevice(format).convert(samples));
    m_buffer.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &SoundPlayer::stateChanged);
    m_sink->start(&m_buffer);
    if (m_sink->error() != QAudio::NoError) {
        fail(AudioReason::failed(m_sink->error()));
        return false;
    }
    return true;
}

void SoundPlayer::stop()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
    m_buffer.close();
    m_buffer.setData(QByteArray());
}

void SoundPlayer::stateChanged()
{
    // Not from within the sink's own signal: the sink is deleted on the way.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_sink)
            return;
        const QAudio::Error error = m_sink->error();
        if (error != QAudio::NoError && error != QAudio::UnderrunError) {
            fail(AudioReason::failed(error));
        } else if (m_sink->state() == QAudio::IdleState && m_buffer.atEnd()) {
            // Idle with the buffer read to its end: all of it has been played.
            stop();
            emit finished();
        }
    }, Qt::QueuedConnection);
}

void SoundPlayer::fail(const QString &reason)
{
    stop();
    m_reason = reason;
    emit unavailable(reason);
}
