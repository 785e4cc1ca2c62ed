#pragma once

#include <QString>

#include <functional>

// The desktop's speech engine, as the caller speaker uses it. It lives in the module
// "varnel-speech", with Qt's speech library, and is loaded the first time a caller is spoken
// or the menu asks whether one can be.
class Speech
{
public:
    virtual ~Speech() = default;

    // Says words and returns at once; the engine speaks while the program goes on.
    virtual void say(const QString &words) = 0;
    // The engine's last failure; empty while it works.
    virtual QString failure() const = 0;
    // Called when the engine fails later, when its service goes away, with the engine's text.
    virtual void setFailureHandler(std::function<void(const QString &)> handler) = 0;

    // Why nothing can be said on this system: no speech engine is installed, or the module
    // could not be loaded. Empty when callers can be spoken.
    static QString unavailableReason();
    // A new engine; nullptr when unavailableReason() is not empty.
    static Speech *create();
};

// What the module exports.
extern "C" {
using VarnelSpeechAvailableFunction = bool (*)();
using VarnelSpeechCreateFunction = Speech *(*)();
}
