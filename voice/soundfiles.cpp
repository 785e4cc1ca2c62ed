/*
 * Loads the "varnel-sound" module once, on the first call, and caches either its SoundFiles or the
 * reason it failed.
 */
#include "soundfiles.h"

#include <common/console.h>
#include <common/modules.h>

#include <QCoreApplication>

const SoundFiles *SoundFiles::instance(QString *problem)
{
    struct Loaded
    {
        const SoundFiles *files = nullptr;
        QString problem;
    };
    // The static is initialised on the first call only. A failed load is never tried again, and
    // its problem is printed once and given to every later caller.
    static const Loaded loaded = [] {
        Loaded module;
        const auto function = reinterpret_cast<VarnelSoundFilesFunction>(
                Modules::resolve("varnel-sound", "varnelSoundFiles", &module.problem));
        if (function) {
            module.files = function();
        } else {
            Console::error(module.problem
                           + QCoreApplication::translate(
                                   "SoundFiles",
                                   "\nGreetings cannot be read nor messages recorded."));
        }
        return module;
    }();
    // problem is written only on failure and keeps its contents otherwise.
    if (!loaded.files && problem)
        *problem = loaded.problem;
    return loaded.files;
}
