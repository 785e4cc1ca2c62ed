/*
 * Drives a SoundInput from the audio module to record a greeting and turns each take into the
 * modem's samples. input() makes the engine on first use and routes its stopped callback to
 * finish(), which converts, and its failed callback to unavailable(). start() clears the last take
 * and reason before recording; samples() and save() use what finish() left.
 */
#include "greetingrecorder.h"

#include "desktopaudio.h"
#include "modemsound.h"

#include <voice/greeting.h>
#include <voice/soundfiles.h>

GreetingRecorder::GreetingRecorder(QObject *parent) : QObject(parent) { }

GreetingRecorder::~GreetingRecorder() = default;

SoundInput *GreetingRecorder::input(QString *problem)
{
    if (!m_input) {
        const DesktopAudio *audio = DesktopAudio::instance(problem);
        if (!audio)
            return nullptr;
        m_input = audio->soundInput();
        // Every end of a recording, a failure included, comes here; failed follows it, so
        // stopped() is emitted before unavailable().
        m_input->stopped = [this](const QByteArray &recorded, const QAudioFormat &format) {
            finish(recorded, format);
        };
        m_input->failed = [this](const QString &reason) {
            m_reason = reason;
            emit unavailable(reason);
        };
    }
    return m_input.get();
}

void GreetingRecorder::setDevice(const QAudioDevice &device)
{
    // Without the module the device is not kept; a later start() reports the module's problem
    // instead.
    if (SoundInput *in = input())
        in->setDevice(device);
}

bool GreetingRecorder::start()
{
    // Stopping first hands the old take to finish() before m_samples is cleared.
    if (isRecording())
        stop();
    m_reason.clear();
    m_samples.clear();
    QString reason;
    if (SoundInput *in = input(&reason))
        reason = in->start(Greeting::MaxSeconds);
    if (!reason.isEmpty()) {
        fail(reason);
        return false;
    }
    return true;
}

void GreetingRecorder::stop()
{
    if (m_input)
        m_input->stop();
}

bool GreetingRecorder::isRecording() const { return m_input && m_input->isRecording(); }

void GreetingRecorder::finish(const QByteArray &recorded, const QAudioFormat &format)
{
    if (format == ModemSound::format()) {
        m_samples = recorded;
    } else {
        // The microphone's rate is turned into the modem's as any greeting file's is.
        const std::vector<float> mono = ModemSound::toMono(recorded, format);
        // An empty take, or no SoundFiles instance, leaves an empty greeting rather than a
        // failure.
        const SoundFiles *files = mono.empty() ? nullptr : SoundFiles::instance(nullptr);
        m_samples = files ? files->fromMono(mono, format.sampleRate()).samples : QByteArray();
    }
    emit stopped();
}

bool GreetingRecorder::save(const QString &path, QString *error) const
{
    return ModemSound::saveWav(path, m_samples, error);
}

void GreetingRecorder::fail(const QString &reason)
{
    m_reason = reason;
    emit unavailable(reason);
}
