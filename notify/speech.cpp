/*
 * Loads the speech module at most once, by looking up its two exported functions, and answers from
 * them whether speech is possible and how to create an engine.
 */
#include "speech.h"

#include <common/modules.h>

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Speech", text); }

struct Module
{
    VarnelSpeechAvailableFunction available = nullptr;
    VarnelSpeechCreateFunction create = nullptr;
    QString problem;
};

const Module &module()
{
    // Resolved on first use and cached; a failed load is not retried.
    static const Module loaded = [] {
        Module module;
        module.available = reinterpret_cast<VarnelSpeechAvailableFunction>(
                Modules::resolve("varnel-speech", "varnelSpeechAvailable", &module.problem));
        // The create function is looked up only if the first symbol resolved, so problem keeps the
        // first failure.
        if (module.available)
            module.create = reinterpret_cast<VarnelSpeechCreateFunction>(
                    Modules::resolve("varnel-speech", "varnelSpeechCreate", &module.problem));
        return module;
    }();
    return loaded;
}

} // namespace

QString Speech::unavailableReason()
{
    const Module &speech = module();
    if (!speech.create)
        return speech.problem;
    // The module loaded but Qt reports no speech engine.
    if (!speech.available())
        return tr("No speech engine is installed (the speechd or flite plugin for Qt speech)");
    return {};
}

// The caller owns the returned engine.
Speech *Speech::create() { return unavailableReason().isEmpty() ? module().create() : nullptr; }
