// The module "varnel-sound": greetings read and messages written by libsndfile, greetings
// brought to the modem's rate by libsamplerate.

#include "messagefile.h"
#include "soundfiles.h"

#include <QFile>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Lets load() close its SNDFILE on every return path.
struct Closer
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

// True only for files whose bytes are already mono, 8000 Hz, 8-bit unsigned WAV, so they can go to
// the modem unread by the resampler.
bool inModemFormat(const SF_INFO &info)
{
    return info.channels == 1 && info.samplerate == MessageFile::SampleRate
            && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
            && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
}

// Maps -1..1 onto 0..255, rounding half away from zero: 0 gives 128, -1 gives lround(0.5) = 1, and
// 1 gives 256, which is clamped to 255, as is anything louder.
char unsignedSample(float value)
{
    const long level = std::lround(value * 127.5f + 128.0f);
    return char(std::clamp(level, 0L, 255L));
}

Greeting::Samples toModem(const std::vector<float> &mono, int rate)
{
    Greeting::Samples out;
    if (rate < 1) {
        out.problem = QStringLiteral("the sound has no rate");
        return out;
    }
    std::vector<float> resampled;
    if (rate == MessageFile::SampleRate) {
        resampled = mono;
    } else {
        const double ratio = double(MessageFile::SampleRate) / rate;
        // Sized for the rounded product plus some room, then cut back to output_frames_gen. For
        // example, 44100 frames at 44100 Hz give a ratio of about 0.181, so the buffer holds 8000
        // + 16 frames.
        resampled.resize(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
        SRC_DATA data {};
        data.data_in = mono.data();
        data.input_frames = long(mono.size());
        data.data_out = resampled.data();
        data.output_frames = long(resampled.size());
        data.src_ratio = ratio;
        // A resampler error leaves samples empty and gives its message as the problem.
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

Greeting::Samples load(const QString &path)
{
    Greeting::Samples out;
    SF_INFO info {};
    const SoundFile file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        // With a null file, sf_strerror reports why the last open failed.
        out.problem = QString::fromLocal8Bit(sf_strerror(nullptr));
        return out;
    }
    // Refusing these keeps the frame limit and the channel average below meaningful.
    if (info.channels < 1 || info.samplerate < 1) {
        out.problem = QStringLiteral("the file holds no sound");
        return out;
    }
    // At 44100 Hz the limit is 44100 × 300 = 13 230 000 frames. A longer file is read only that
    // far and marked cut.
    const sf_count_t maxFrames = sf_count_t(info.samplerate) * Greeting::MaxSeconds;
    const sf_count_t frames = std::min(info.frames, maxFrames);
    const bool cut = info.frames > maxFrames;

    if (inModemFormat(info)) {
        out.samples.resize(frames);
        // In modem format one frame is one byte. The buffer shrinks to the count that sf_read_raw
        // actually returns.
        out.samples.resize(sf_read_raw(file.get(), out.samples.data(), frames));
        out.cut = cut;
        return out;
    }

    // Mixed down to one channel, as floats for the resampler.
    std::vector<float> interleaved(size_t(frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), frames);
    // sf_readf_float may return fewer frames than asked for, so mono takes the count actually
    // read.
    std::vector<float> mono(static_cast<size_t>(read));
    for (sf_count_t frame = 0; frame < read; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < info.channels; ++channel)
            sum += interleaved[size_t(frame) * size_t(info.channels) + size_t(channel)];
        // Averages the channels: a stereo frame of 0.5 and -0.5 becomes 0.
        mono[size_t(frame)] = sum / float(info.channels);
    }
    // Frees the interleaved buffer before resampling, so it and the resampler's buffers are not
    // held at once.
    interleaved = {};
    out = toModem(mono, info.samplerate);
    out.cut = cut;
    return out;
}

class Writer final : public SoundFileWriter
{
public:
    explicit Writer(SNDFILE *file) : m_file(file) { }
    ~Writer() override
    {
        // A Writer dropped without close() still closes its file; MessageFile::discard relies on
        // this before it deletes the file.
        if (m_file)
            sf_close(m_file);
    }

    bool write(QByteArrayView samples, QString *error) override
    {
        // The samples go to the file as they came from the modem: 8-bit unsigned is what
        // the file holds, so nothing is converted.
        const sf_count_t written = sf_write_raw(m_file, samples.data(), samples.size());
        // A short write counts as a failure, and the error comes from this file's own libsndfile
        // state.
        if (written == samples.size())
            return true;
        if (error)
            *error = QString::fromLocal8Bit(sf_strerror(m_file));
        return false;
    }

    void updateHeader() override { sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0); }

    bool close(QString *error) override
    {
        sf_write_sync(m_file);
        const int closed = sf_close(m_file);
        // Nulled so the destructor does not close the file a second time.
        m_file = nullptr;
        if (closed == 0)
            return true;
        if (error)
            *error = QString::fromLocal8Bit(sf_error_number(closed));
        return false;
    }

private:
    SNDFILE *m_file;
};

class LibSoundFiles final : public SoundFiles
{
public:
    Greeting::Samples load(const QString &path) const override { return ::load(path); }

    Greeting::Samples fromMono(const std::vector<float> &mono, int rate) const override
    {
        return toModem(mono, rate);
    }

    std::unique_ptr<SoundFileWriter> create(const QString &path, QString *error) const override
    {
        SF_INFO info {};
        info.samplerate = MessageFile::SampleRate;
        info.channels = 1;
        // The same format that inModemFormat accepts, so a recorded message read back as a
        // greeting is taken byte for byte.
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!file) {
            if (error)
                *error = QString::fromLocal8Bit(sf_strerror(nullptr));
            return nullptr;
        }
        return std::make_unique<::Writer>(file);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const SoundFiles *varnelSoundFiles()
{
    // One static object for the whole process. SoundFiles::instance finds this function by its
    // name through Modules::resolve.
    static const LibSoundFiles files;
    return &files;
}
