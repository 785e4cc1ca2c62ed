#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class QAudioDevice;

// The desktop's speakers and microphone as LiveSpeaker, SoundPlayer and GreetingRecorder
// use them. They live in the module "varnel-audio", with Qt Multimedia and the sound server's
// libraries, loaded the first time a sound is played or recorded: a start loads none of it.
// A device given to an engine is the desktop's default while none was set; a null one stands
// for a desktop without one. A start returns why it failed, empty when it did not.

// Modem samples played as they arrive, at most a given lag behind.
class LiveOutput
{
public:
    virtual ~LiveOutput() = default;
    virtual void setDevice(const QAudioDevice &device) = 0;
    virtual QString start(int maxLagMs) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual void feed(QByteArrayView samples) = 0;
    // Called when the device fails while playing, after it was stopped.
    std::function<void(const QString &reason)> failed;
};

// Modem samples played once through.
class SamplesOutput
{
public:
    virtual ~SamplesOutput() = default;
    virtual void setDevice(const QAudioDevice &device) = 0;
    virtual QString play(const QByteArray &samples) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Called, from the event loop, once all was played (not after stop()).
    std::function<void()> finished;
    // Called when the device fails while playing, after it was stopped.
    std::function<void(const QString &reason)> failed;
};

// The microphone's sound, in the modem's format where it offers it, else its own.
class SoundInput
{
public:
    virtual ~SoundInput() = default;
    virtual void setDevice(const QAudioDevice &device) = 0;
    // Records afresh, at most maxSeconds.
    virtual QString start(int maxSeconds) = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Called when recording ends (stop(), the longest recording, a failure), with what was
    // recorded in format.
    std::function<void(const QByteArray &recorded, const QAudioFormat &format)> stopped;
    // Called when the device fails while recording, after stopped.
    std::function<void(const QString &reason)> failed;
};

class DesktopAudio
{
public:
    virtual ~DesktopAudio() = default;

    // Why device cannot be used, in words for the user; empty when it can.
    virtual QString noOutput(const QAudioDevice &device) const = 0;
    virtual QString noInput(const QAudioDevice &device) const = 0;
    virtual QString failed(QAudio::Error error) const = 0;
    // The modem's format where device takes it, else the device's own.
    virtual QAudioFormat formatFor(const QAudioDevice &device) const = 0;

    virtual std::unique_ptr<LiveOutput> liveOutput() const = 0;
    virtual std::unique_ptr<SamplesOutput> samplesOutput() const = 0;
    virtual std::unique_ptr<SoundInput> soundInput() const = 0;

    // The module's one instance, loaded on first use; nullptr, with why in problem, when it
    // cannot be, said once on standard error.
    static const DesktopAudio *instance(QString *problem);
};

// What the module exports, under the name "varnelDesktopAudio".
extern "C" {
using VarnelDesktopAudioFunction = const DesktopAudio *(*)();
}
