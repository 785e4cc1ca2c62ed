#pragma once

#include <QByteArray>
#include <QString>

// A greeting as the modem plays it: mono, 8000 samples a second, 8-bit unsigned. Any sound
// file libsndfile reads (WAV, FLAC, Ogg...) at any rate and with any number of channels is
// mixed down and resampled; one already in the modem's format is taken byte for byte.
namespace Greeting {

// Longer than any greeting: a file past it is cut there, so a song picked by mistake
// cannot fill memory.
inline constexpr int MaxSeconds = 300;

struct Samples
{
    QByteArray samples; // 8000 a second, 8-bit unsigned
    QString problem; // why the file could not be read; empty when it could
    bool cut = false; // the file was longer than MaxSeconds
};

Samples load(const QString &path);

} // namespace Greeting
