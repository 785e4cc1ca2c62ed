// The module "varnel-audio": the desktop's speakers and microphone through Qt Multimedia.

#include "desktopaudio.h"
#include "modemsound.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>

#include <optional>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("AudioReason", text); }

// A null device stands for a desktop without one; any other device passes here, and trouble
// opening it shows up later as a failure reason.
QString noOutputReason(const QAudioDevice &device)
{
    return device.isNull() ? tr("No sound output (speakers) was found on this desktop.")
                           : QString();
}

QString noInputReason(const QAudioDevice &device)
{
    return device.isNull() ? tr("No microphone was found on this desktop.") : QString();
}

// FatalError, and any value outside the listed ones, falls through to the general message below.
QString failureReason(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return {};
    case QAudio::OpenError:
        return tr("The sound device could not be opened.");
    case QAudio::IOError:
        return tr("The sound device stopped working.");
    case QAudio::UnderrunError:
        return tr("The sound device was not fed in time.");
    case QAudio::FatalError:
        break;
    }
    return tr("The sound device failed.");
}

// A null device gets the modem's format, so asking for a format never needs a real device; a real
// one gets its preferred format only when it rejects 8000 Hz mono unsigned 8-bit.
QAudioFormat formatOf(const QAudioDevice &device)
{
    if (device.isNull() || device.isFormatSupported(ModemSound::format()))
        return ModemSound::format();
    return device.preferredFormat();
}

// An error that stopped a device, an open that gave nothing counting as one.
QAudio::Error openError(QAudio::Error error)
{
    // Used where start() gave no IO device while error() still said NoError, so the user still
    // reads that the device could not be opened.
    return error == QAudio::NoError ? QAudio::OpenError : error;
}

// Push-mode playback: start() opens a sink whose buffer is sized to the allowed lag, and feed()
// converts each chunk and writes what fits, dropping the rest.
class Live final : public QObject, public LiveOutput
{
public:
    void setDevice(const QAudioDevice &device) override { m_device = device; }

    QString start(int maxLagMs) override
    {
        // Already playing: a second start() keeps the running sink and its converter and reports
        // success.
        if (m_sink)
            return {};
        // The device is read only here, so a setDevice() while playing takes effect at the next
        // start().
        const QAudioDevice device = m_device.value_or(QMediaDevices::defaultAudioOutput());
        if (const QString reason = noOutputReason(device); !reason.isEmpty())
            return reason;
        const QAudioFormat format = formatOf(device);
        m_sink = std::make_unique<QAudioSink>(device, format);
        // The device's buffer bounds the lag: no more than this is ever queued.
        m_sink->setBufferSize(format.bytesForDuration(qint64(maxLagMs) * 1000));
        // With no argument, start() returns the sink's own IO device, which feed() pushes into.
        m_input = m_sink->start();
        if (!m_input || m_sink->error() != QAudio::NoError) {
            const QString reason = failureReason(openError(m_sink->error()));
            stop();
            return reason;
        }
        // A fresh converter for each run, so its sample counts begin at zero.
        m_convert.emplace(format);
        // Queued: the sink is deleted on the way, and not from within its own signal.
        connect(m_sink.get(), &QAudioSink::stateChanged, this, [this] {
            // Idle is an underrun between two chunks: the next feed() goes on.
            if (m_sink && m_sink->state() == QAudio::StoppedState
                && m_sink->error() != QAudio::NoError
                && m_sink->error() != QAudio::UnderrunError) {
                const QString reason = failureReason(m_sink->error());
                stop();
                // The sink is already gone when failed runs, so isPlaying() is false inside the
                // callback.
                if (failed)
                    failed(reason);
            }
        }, Qt::QueuedConnection);
        return {};
    }

    void stop() override
    {
        // The IO device belongs to the sink, so the pointer is cleared before the sink is deleted.
        m_input = nullptr;
        m_convert.reset();
        if (m_sink) {
            // Disconnected first, so the sink's own stop does not report a state change to the
            // lambda.
            m_sink->disconnect(this);
            m_sink->stop();
            m_sink.reset();
        }
    }

    bool isPlaying() const override { return m_sink != nullptr; }

    void feed(QByteArrayView samples) override
    {
        if (!m_input || samples.isEmpty())
            return;
        // The converter may give more bytes than samples, one frame per output instant on every
        // channel.
        const QByteArray frames = m_convert->convert(samples);
        // Whole frames only, the newest kept: the backlog is what is late.
        const int frameBytes = qMax(1, m_sink->format().bytesPerFrame());
        // Rounded down to whole frames: with 4-byte stereo Int16 frames and 4003 bytes free, room
        // is 4000.
        const qsizetype room = m_sink->bytesFree() / frameBytes * frameBytes;
        if (room <= 0)
            return;
        // When the chunk is longer than room, its last room bytes are written and the older head
        // dropped; both are whole frames, so the write stays frame-aligned.
        const QByteArrayView fit = QByteArrayView(frames).last(qMin(room, frames.size()));
        m_input->write(fit.data(), fit.size());
    }

private:
    // Unset means the desktop's default at each start; a null device set here means none at all.
    std::optional<QAudioDevice> m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_input = nullptr; // the sink's, pushed to
    std::optional<ModemSound::ToDevice> m_convert;
};

// Pull-mode playback: the whole sound is converted into an in-memory buffer the sink reads, and
// the end is seen as the sink going idle with the buffer read through.
class Player final : public QObject, public SamplesOutput
{
public:
    ~Player() override { stop(); }

    void setDevice(const QAudioDevice &device) override { m_device = device; }

    QString play(const QByteArray &samples) override
    {
        // Any earlier sound is stopped and its buffer emptied before the new one is loaded.
        stop();
        const QAudioDevice device = m_device.value_or(QMediaDevices::defaultAudioOutput());
        if (const QString reason = noOutputReason(device); !reason.isEmpty())
            return reason;
        const QAudioFormat format = formatOf(device);
        // A fresh converter for the whole sound, so the chunk counts play no part.
        m_buffer.setData(ModemSound::ToDevice(format).convert(samples));
        m_buffer.open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(device, format);
        connect(m_sink.get(), &QAudioSink::stateChanged, this, &Player::stateChanged);
        // Given the buffer, the sink pulls from it by itself; nothing is fed afterwards.
        m_sink->start(&m_buffer);
        if (m_sink->error() != QAudio::NoError) {
            const QString reason = failureReason(m_sink->error());
            stop();
            return reason;
        }
        return {};
    }

    void stop() override
    {
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
            m_sink.reset();
        }
        // Closed before setData, which QBuffer ignores while the buffer is open.
        m_buffer.close();
        m_buffer.setData(QByteArray());
    }

    bool isPlaying() const override { return m_sink != nullptr; }

private:
    void stateChanged()
    {
        // Not from within the sink's own signal: the sink is deleted on the way.
        QMetaObject::invokeMethod(this, [this] {
            if (!m_sink)
                return;
            const QAudio::Error error = m_sink->error();
            // An underrun is not a failure here; it only ends play when the buffer is also at its
            // end.
            if (error != QAudio::NoError && error != QAudio::UnderrunError) {
                stop();
                if (failed)
                    failed(failureReason(error));
            } else if (m_sink->state() == QAudio::IdleState && m_buffer.atEnd()) {
                // Idle with the buffer read to its end: all of it has been played.
                stop();
                if (finished)
                    finished();
            }
        }, Qt::QueuedConnection);
    }

    std::optional<QAudioDevice> m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QBuffer m_buffer;
};

// Push-mode recording: readyRead appends what the source offers to m_recorded up to m_most bytes,
// and stop() hands the whole take to stopped.
class Recorder final : public QObject, public SoundInput
{
public:
    void setDevice(const QAudioDevice &device) override { m_device = device; }

    QString start(int maxSeconds) override
    {
        // A recording still running is ended first, so its take reaches stopped before it is
        // cleared.
        if (m_source)
            stop();
        m_recorded.clear();
        const QAudioDevice device = m_device.value_or(QMediaDevices::defaultAudioInput());
        if (const QString reason = noInputReason(device); !reason.isEmpty())
            return reason;
        m_format = formatOf(device);
        // For example, with maxSeconds 30, 8000 Hz mono UInt8 gives 240000 bytes, and a 48000 Hz
        // stereo Int16 device gives 5760000.
        m_most = m_format.bytesForDuration(qint64(maxSeconds) * 1000000);
        m_source = std::make_unique<QAudioSource>(device, m_format);
        m_output = m_source->start();
        if (!m_output || m_source->error() != QAudio::NoError) {
            const QString reason = failureReason(openError(m_source->error()));
            // No stopped call on this path: nothing was recorded.
            m_output = nullptr;
            m_source.reset();
            return reason;
        }
        connect(m_output, &QIODevice::readyRead, this, &Recorder::takeAvailable);
        // A microphone unplugged ends the recording with what it took, and says why. Queued:
        // the source is deleted on the way, and not from within its own signal.
        connect(m_source.get(), &QAudioSource::stateChanged, this, [this] {
            if (!m_source || m_source->state() != QAudio::StoppedState
                || m_source->error() == QAudio::NoError)
                return;
            const QString reason = failureReason(m_source->error());
            stop();
            if (failed)
                failed(reason);
        }, Qt::QueuedConnection);
        return {};
    }

    void stop() override
    {
        if (!m_source)
            return;
        // Reads what the source still holds before stopping it, so the end of the take is kept; a
        // stop this queues on reaching m_most later finds m_source empty and returns.
        takeAvailable();
        m_output = nullptr;
        m_source->stop();
        m_source.reset();
        // The source is already gone, so isRecording() is false inside the callback.
        if (stopped)
            stopped(m_recorded, m_format);
    }

    bool isRecording() const override { return m_source != nullptr; }

private:
    void takeAvailable()
    {
        if (!m_output)
            return;
        m_recorded += m_output->readAll();
        // The source keeps running until the queued stop, so later reads may append more, each
        // time cut back to m_most.
        if (m_recorded.size() >= m_most) {
            m_recorded.truncate(m_most);
            // Not from within the source's own signal: the source is deleted on the way.
            QMetaObject::invokeMethod(this, &Recorder::stop, Qt::QueuedConnection);
        }
    }

    std::optional<QAudioDevice> m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_output = nullptr; // the source's, read from
    QAudioFormat m_format;
    QByteArray m_recorded; // in m_format
    // The byte limit for maxSeconds, in m_format.
    qint64 m_most = 0;
};

// Keeps no state: each engine it makes is a new object owned by the caller.
class QtDesktopAudio final : public DesktopAudio
{
public:
    QString noOutput(const QAudioDevice &device) const override { return noOutputReason(device); }
    QString noInput(const QAudioDevice &device) const override { return noInputReason(device); }
    QString failed(QAudio::Error error) const override { return failureReason(error); }
    QAudioFormat formatFor(const QAudioDevice &device) const override
    {
        return formatOf(device);
    }

    std::unique_ptr<LiveOutput> liveOutput() const override { return std::make_unique<Live>(); }
    std::unique_ptr<SamplesOutput> samplesOutput() const override
    {
        return std::make_unique<Player>();
    }
    std::unique_ptr<SoundInput> soundInput() const override
    {
        return std::make_unique<Recorder>();
    }
};

} // namespace

// The symbol DesktopAudio::instance resolves; the returned object lives as long as the loaded
// module.
extern "C" Q_DECL_EXPORT const DesktopAudio *varnelDesktopAudio()
{
    static const QtDesktopAudio audio;
    return &audio;
}
