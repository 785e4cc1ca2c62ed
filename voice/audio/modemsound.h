#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The modem's sound (mono, 8000 samples a second, 8-bit unsigned) and the formats the
// desktop's devices take: an output that cannot take the modem's own format gets the samples
// repeated to its rate, as its sample type, on each of its channels.
namespace ModemSound {

inline constexpr int SampleRate = 8000;

// Mono, 8000 Hz, unsigned 8-bit.
QAudioFormat format();
// The modem's format where device takes it, else the device's own.
QAudioFormat formatFor(const QAudioDevice &device);

// Turns modem samples into format's frames, chunk by chunk: a chunk boundary adds and
// loses nothing.
class ToDevice
{
public:
    explicit ToDevice(const QAudioFormat &format) : m_format(format) { }
    QByteArray convert(QByteArrayView samples);

private:
    QAudioFormat m_format;
    qint64 m_samplesIn = 0; // before this chunk
    qint64 m_framesOut = 0;
};

// Frames of format as one channel of floats in [-1, 1] (the channels mixed).
std::vector<float> toMono(QByteArrayView frames, const QAudioFormat &format);

// Writes samples (modem format) to path as a WAV file, through a temporary name renamed once
// complete; false, with error, when it cannot.
bool saveWav(const QString &path, QByteArrayView samples, QString *error);

} // namespace ModemSound
