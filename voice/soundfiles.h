#pragma once

#include "greeting.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>

// What greetings and messages ask of the sound file libraries (libsndfile, libsamplerate).
// They live in the module "varnel-sound", loaded the first time a greeting is read or a
// message recorded: a start that does neither loads none of it.

// A WAV file being written: mono, 8000 Hz, 8-bit unsigned, samples as they come.
class SoundFileWriter
{
public:
    virtual ~SoundFileWriter() = default;
    // False, with error, when the disk refuses them.
    virtual bool write(QByteArrayView samples, QString *error) = 0;
    // Brings the header up to what has been written, so the file plays up to here.
    virtual void updateHeader() = 0;
    // Completes the file; false, with error, when it cannot.
    virtual bool close(QString *error) = 0;
};

class SoundFiles
{
public:
    virtual ~SoundFiles() = default;

    // Any sound file, as the modem plays it (see Greeting).
    virtual Greeting::Samples load(const QString &path) const = 0;
    // Sound of one channel at rate, as the modem plays it.
    virtual Greeting::Samples fromMono(const std::vector<float> &mono, int rate) const = 0;
    // A new file at path; nullptr, with error, when it cannot be made.
    virtual std::unique_ptr<SoundFileWriter> create(const QString &path, QString *error) const = 0;

    // The module's one instance, loaded on first use; nullptr, with why in problem, when it
    // cannot be, said once on standard error.
    static const SoundFiles *instance(QString *problem);
};

// What the module exports, under the name "varnelSoundFiles".
extern "C" {
using VarnelSoundFilesFunction = const SoundFiles *(*)();
}
