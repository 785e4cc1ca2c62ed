#pragma once

#include <remote/inboundcall.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Speech;

// Says who is calling through the desktop's speech engine: the name (the phone book's, then
// the network's), else the number digit by digit, else the words for a withheld number. Off
// unless the user turned it on. The engine is started at the first call spoken, never at
// start-up; without one nothing fails, and standard error hears of it once.
class CallerSpeaker : public QObject
{
    Q_OBJECT
public:
    // Where the words go: the speech engine, or a test's own ear.
    using Sink = std::function<void(const QString &words)>;

    explicit CallerSpeaker(QObject *parent = nullptr);
    explicit CallerSpeaker(Sink sink, QObject *parent = nullptr);
    ~CallerSpeaker() override;

    // A test hears the words instead of the engine.
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    // Says the caller of call, when enabled.
    void speak(const InboundCall &call);
    // What is said for call.
    static QString words(const InboundCall &call);

    // Why callers cannot be spoken on this system: no speech engine is installed. Empty when
    // one is.
    static QString unavailableReason();

    // [CallerId] speak of the settings file at path: off when missing or not true.
    static bool loadSetting(const QString &path);
    // Writes it; false, with error, when the file could not be written.
    static bool saveSetting(const QString &path, bool speak, QString *error);

private:
    void sayAloud(const QString &words);
    void reportOnce(const QString &problem);

    Sink m_sink;
    std::unique_ptr<Speech> m_speech;
    bool m_enabled = false;
    bool m_reported = false;
    bool m_broken = false;
};
