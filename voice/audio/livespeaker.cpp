#include "livespeaker.h"

#include "audioreason.h"

#include <QAudioSink>
#include <QMediaDevices>

LiveSpeaker::LiveSpeaker(QObject *parent) : QObject(parent) { }

LiveSpeaker::~LiveSpeaker() = default;

bool LiveSpeaker::start()
{
    if (m_sink)
        return true;
    m_reason.clear();
    const QAudioDevice device = m_device.value_or(QMediaDevices::defaultAudioOutput());
    if (const QString reason = AudioReason::noOutput(device); !reason.isEmpty()) {
        fail(reason);
        return false;
    }
    const QAudioFormat format = ModemSound::formatFor(device);
    m_sink = std::make_unique<QAudioSink>(device, format);
    // The device's buffer bounds the lag: no more than this is ever queued.
    m_sink->setBufferSize(format.bytesForDuration(qint64(MaxLagMs) * 1000));
    m_input = m_sink->start();
    if (!m_input || m_sink->error() != QAudio::NoError) {
        fail(AudioReason::failed(m_sink->error() == QAudio::NoError ? QAudio::OpenError
                                                                    : m_sink->error()));
        return false;
    }
    m_convert.emplace(format);
    // Queued: the sink is deleted on the way, and not from within its own signal.
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this] {
        // Idle is an underrun between two chunks: the next feed() goes on.
        if (m_sink && m_sink->state() == QAudio::StoppedState
            && m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)
            fail(AudioReason::failed(m_sink->error()));
    }, Qt::QueuedConnection);
    return true;
}

void LiveSpeaker::stop()
{
    m_input = nullptr;
    m_convert.reset();
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
}

void LiveSpeaker::feed(QByteArrayView samples)
{
    if (!m_input || samples.isEmpty())
        return;
    const QByteArray frames = m_convert->convert(samples);
    // Whole frames only, the newest kept: the backlog is what is late.
    const int frameBytes = qMax(1, m_sink->format().bytesPerFrame());
    const qsizetype room = m_sink->bytesFree() / frameBytes * frameBytes;
    if (room <= 0)
        return;
    const QByteArrayView fit = QByteArrayView(frames).last(qMin(room, frames.size()));
    m_input->write(fit.data(), fit.size());
}

void LiveSpeaker::fail(const QString &reason)
{
    stop();
    m_reason = reason;
    emit unavailable(reason);
}
