/*
 * Loads the audio module once and keeps its engine, and gives ModemSound::formatFor the modem's
 * own format when that load failed.
 */
#include "desktopaudio.h"

#include "modemsound.h"

#include <common/console.h>
#include <common/modules.h>

#include <QCoreApplication>

const DesktopAudio *DesktopAudio::instance(QString *problem)
{
    struct Loaded
    {
        const DesktopAudio *audio = nullptr;
        QString problem;
    };
    // The lambda runs only on the first call, by the language's rule for function-local statics,
    // so the module is resolved and the error printed once; later calls reuse the stored engine or
    // problem.
    static const Loaded loaded = [] {
        Loaded module;
        const auto function = reinterpret_cast<VarnelDesktopAudioFunction>(
                Modules::resolve("varnel-audio", "varnelDesktopAudio", &module.problem));
        if (function) {
            module.audio = function();
        } else {
            Console::error(module.problem
                           + QCoreApplication::translate(
                                   "DesktopAudio",
                                   "\nNothing can be played nor recorded on this desktop."));
        }
        return module;
    }();
    if (!loaded.audio && problem)
        *problem = loaded.problem;
    return loaded.audio;
}

// The modem's format where the module cannot be loaded: nothing is played in any.
QAudioFormat ModemSound::formatFor(const QAudioDevice &device)
{
    const DesktopAudio *audio = DesktopAudio::instance(nullptr);
    // Without the module every device gets the modem's format.
    return audio ? audio->formatFor(device) : format();
}
