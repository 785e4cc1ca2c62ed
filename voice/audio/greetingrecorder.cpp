#include "greetingrecorder.h"

#include "audioreason.h"
#include "modemsound.h"

#include <voice/greeting.h>

#include <QAudioSource>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <sndfile.h>

GreetingRecorder::GreetingRecorder(QObject *parent) : QObject(parent) { }

GreetingRecorder::~GreetingRecorder() = default;

bool GreetingRecorder::start()
{
    if (m_source)
        stop();
    m_reason.clear();
    m_recorded.clear();
    m_samples.clear();
    const QAudioDevice device = m_device.value_or(QMediaDevices::defaultAudioInput());
    if (const QString reason = AudioReason::noInput(device); !reason.isEmpty()) {
        fail(reason);
        return false;
    }
    m_format = ModemSound::formatFor(device);
    m_source = std::make_unique<QAudioSource>(device, m_format);
    m_output = m_source->start();
    if (!m_output || m_source->error() != QAudio::NoError) {
        fail(AudioReason::failed(m_source->error() == QAudio::NoError ? QAudio::OpenError
                                                                      : m_source->error()));
        return false;
    }
    connect(m_output, &QIODevice::readyRead, this, &GreetingRecorder::takeAvailable);
    // A microphone unplugged ends the recording with what it took, and says why. Queued: the
    // source is deleted on the way, and not from within its own signal.
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this] {
        if (!m_source || m_source->state() != QAudio::StoppedState
            || m_source->error() == QAudio::NoError)
            return;
        const QString reason = AudioReason::failed(m_source->error());
        stop();
        m_reason = reason;
        emit unavailable(reason);
    }, Qt::QueuedConnection);
    return true;
}

void GreetingRecorder::takeAvailable()
{
    if (!m_output)
        return;
    m_recorded += m_output->readAll();
    const qint64 most = m_format.bytesForDuration(qint64(Greeting::MaxSeconds) * 1000000);
    if (m_recorded.size() >= most) {
        m_recorded.truncate(most);
        // Not from within the source's own signal: the source is deleted on the way.
        QMetaObject::invokeMethod(this, &GreetingRecorder::stop, Qt::QueuedConnection);
    }
}

void GreetingRecorder::stop()
{
    if (!m_source)
        return;
    takeAvailable();
    m_output = nullptr;
    m_source->stop();
    m_source.reset();
    m_samples = convert();
    emit stopped();
}

QByteArray GreetingRecorder::convert() const
{
    if (m_format == ModemSound::format())
        return m_recorded;
    // The microphone's rate is turned into the modem's as any greeting file's is.
    const std::vector<float> mono = ModemSound::toMono(m_recorded, m_format);
    if (mono.empty())
        return {};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("recorded.wav"));
    SF_INFO info {};
    info.samplerate = m_format.sampleRate();
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    const sf_count_t written = sf_writef_float(file, mono.data(), sf_count_t(mono.size()));
    sf_close(file);
    if (written != sf_count_t(mono.size()))
        return {};
    return Greeting::load(path).samples;
}

bool GreetingRecorder::save(const QString &path, QString *error) const
{
    return ModemSound::saveWav(path, m_samples, error);
}

void GreetingRecorder::fail(const QString &reason)
{
    m_output = nullptr;
    m_source.reset();
    m_reason = reason;
    emit unavailable(reason);
}
