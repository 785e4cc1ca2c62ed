#include "greeting.h"

#include "messagefile.h"

#include <QFile>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Closer
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

bool inModemFormat(const SF_INFO &info)
{
    return info.channels == 1 && info.samplerate == MessageFile::SampleRate
            && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
            && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
}

char unsignedSample(float value)
{
    const long level = std::lround(value * 127.5f + 128.0f);
    return char(std::clamp(level, 0L, 255L));
}

} // namespace

Greeting::Samples Greeting::load(const QString &path)
{
    Samples out;
    SF_INFO info {};
    const SoundFile file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        out.problem = QString::fromLocal8Bit(sf_strerror(nullptr));
        return out;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        out.problem = QStringLiteral("the file holds no sound");
        return out;
    }
    const sf_count_t maxFrames = sf_count_t(info.samplerate) * MaxSeconds;
    const sf_count_t frames = std::min(info.frames, maxFrames);
    out.cut = info.frames > maxFrames;

    if (inModemFormat(info)) {
        out.samples.resize(frames);
        out.samples.resize(sf_read_raw(file.get(), out.samples.data(), frames));
        return out;
    }

    // Mixed down to one channel, as floats for the resampler.
    std::vector<float> interleaved(size_t(frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), frames);
    std::vector<float> mono(static_cast<size_t>(read));
    for (sf_count_t frame = 0; frame < read; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < info.channels; ++channel)
            sum += interleaved[size_t(frame) * size_t(info.channels) + size_t(channel)];
        mono[size_t(frame)] = sum / float(info.channels);
    }
    interleaved = {};

    std::vector<float> resampled;
    if (info.samplerate == MessageFile::SampleRate) {
        resampled = std::move(mono);
    } else {
        const double ratio = double(MessageFile::SampleRate) / info.samplerate;
        resampled.resize(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
        SRC_DATA data {};
        data.data_in = mono.data();
        data.input_frames = long(mono.size());
        data.data_out = resampled.data();
        data.output_frames = long(resampled.size());
        data.src_ratio = ratio;
        if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0) {
            out.problem = QString::fromLatin1(src_strerror(error));
            return out;
        }
        resampled.resize(size_t(data.output_frames_gen));
    }
    out.samples.resize(qsizetype(resampled.size()));
    for (size_t i = 0; i < resampled.size(); ++i)
        out.samples[qsizetype(i)] = unsignedSample(resampled[i]);
    return out;
}
