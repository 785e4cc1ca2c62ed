/*
 * Converts between the modem's 8000 Hz mono unsigned 8-bit samples and other PCM formats, and
 * writes modem samples as WAV. ToDevice keeps counts across calls, so playback chunks convert as
 * one stream; toMono reads any device's frames as mixed floats; saveWav puts a 44-byte RIFF header
 * before the samples and commits through QSaveFile.
 */
#include "modemsound.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void putSample(char *out, float value, QAudioFormat::SampleFormat type)
{
    // Clamped first: in UInt8, 1 gives 256, cut to 255, and -1 gives 0.
    value = std::clamp(value, -1.0f, 1.0f);
    switch (type) {
    case QAudioFormat::UInt8:
        *out = char(std::clamp(std::lround(value * 128.0f + 128.0f), 0L, 255L));
        break;
    case QAudioFormat::Int16: {
        const qint16 v = qint16(std::lround(value * 32767.0f));
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case QAudioFormat::Int32: {
        const qint32 v = qint32(std::lround(double(value) * 2147483647.0));
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case QAudioFormat::Float:
        std::memcpy(out, &value, sizeof value);
        break;
    // Other sample types write nothing.
    default:
        break;
    }
}

// Qt's own reading of an unsigned 8-bit sample is off centre in some versions: read here.
float getSample(const char *in, QAudioFormat::SampleFormat type)
{
    switch (type) {
    case QAudioFormat::UInt8:
        // Byte 128 reads as 0, byte 0 as -1 and byte 255 as 127/128.
        return float(int(quint8(*in)) - 128) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, in, sizeof v);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, in, sizeof v);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, in, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

void putLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QAudioFormat ModemSound::format()
{
    QAudioFormat format;
    format.setSampleRate(SampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::UInt8);
    return format;
}

QByteArray ModemSound::ToDevice::convert(QByteArrayView samples)
{
    // Passed through unchanged when the device takes the modem's format; the counts are not kept
    // then.
    if (m_format == format())
        return samples.toByteArray();
    const int frameBytes = m_format.bytesPerFrame();
    const int sampleBytes = m_format.bytesPerSample();
    const qint64 rate = m_format.sampleRate();
    if (frameBytes <= 0 || rate <= 0)
        return {};
    // Output frame n plays input sample n * 8000 / rate, counted from the start: in whole
    // numbers, so no chunk boundary shifts it.
    const qint64 samplesIn = m_samplesIn + samples.size();
    // Rounded up: at 44100 Hz one input sample gives (44100 + 7999) / 8000 = 6 frames, all reading
    // input 0.
    const qint64 framesOut = (samplesIn * rate + SampleRate - 1) / SampleRate;
    QByteArray out(qsizetype(framesOut - m_framesOut) * frameBytes, Qt::Uninitialized);
    char *frame = out.data();
    for (qint64 n = m_framesOut; n < framesOut; ++n, frame += frameBytes) {
        // Always inside this chunk: n is at least the frames already made and below the rounded-up
        // total, so n * 8000 / rate lies from m_samplesIn up to samplesIn less one.
        const qint64 at = n * SampleRate / rate - m_samplesIn;
        const auto level = float(int(quint8(samples[qsizetype(at)])) - 128) / 128.0f;
        for (int channel = 0; channel < m_format.channelCount(); ++channel)
            putSample(frame + channel * sampleBytes, level, m_format.sampleFormat());
    }
    m_samplesIn = samplesIn;
    m_framesOut = framesOut;
    return out;
}

std::vector<float> ModemSound::toMono(QByteArrayView frames, const QAudioFormat &format)
{
    const int frameBytes = format.bytesPerFrame();
    const int sampleBytes = format.bytesPerSample();
    if (frameBytes <= 0)
        return {};
    // Bytes left over at the end, short of a whole frame, are ignored.
    std::vector<float> mono(size_t(frames.size() / frameBytes));
    for (size_t i = 0; i < mono.size(); ++i) {
        const char *frame = frames.data() + qsizetype(i) * frameBytes;
        float sum = 0;
        for (int channel = 0; channel < format.channelCount(); ++channel)
            sum += getSample(frame + channel * sampleBytes, format.sampleFormat());
        // The channels are averaged, so a full-scale left and silent right give 0.5.
        mono[i] = sum / float(format.channelCount());
    }
    return mono;
}

bool ModemSound::saveWav(const QString &path, QByteArrayView samples, QString *error)
{
    const auto size = quint32(samples.size());
    QByteArray header;
    header.append("RIFF");
    // An odd byte count gets one zero byte after the data, counted in the RIFF size but not in the
    // data size.
    const bool pad = size % 2 != 0; // RIFF chunks are of even length
    // 36 is the 44-byte header less the 8 bytes of "RIFF" and this size field.
    putLe32(header, 36 + size + (pad ? 1 : 0));
    header.append("WAVEfmt ");
    putLe32(header, 16);
    putLe16(header, 1); // PCM
    putLe16(header, 1); // mono
    putLe32(header, SampleRate);
    putLe32(header, SampleRate); // bytes a second
    putLe16(header, 1); // bytes a frame
    putLe16(header, 8); // bits a sample
    header.append("data");
    putLe32(header, size);

    QSaveFile file(path);
    // The chain stops at the first failure; the file at path changes only when commit() succeeds,
    // and an uncommitted QSaveFile is discarded when it goes out of scope.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
            && file.write(samples.data(), samples.size()) == samples.size()
            && (!pad || file.putChar('\0')) && file.commit();
    if (!written && error)
        *error = QCoreApplication::translate("ModemSound", "%1 could not be written: %2")
                         .arg(path, file.errorString());
    return written;
}
