/*
 * Loads a sound file through SoundFiles, or says why that cannot be.
 */
#include "greeting.h"

#include "soundfiles.h"

Greeting::Samples Greeting::load(const QString &path)
{
    Samples out;
    if (const SoundFiles *files = SoundFiles::instance(&out.problem))
        return files->load(path);
    return out;
}
