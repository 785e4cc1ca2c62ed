#pragma once

#include <QString>

// The answering machine's settings, kept under [AnsweringMachine] in the settings file. Off
// unless the user turns it on.
struct AnsweringSettings
{
    // Answer a call after this many rings; 0 is reserved for screening's "take a message".
    static constexpr int MinRings = 1;
    static constexpr int MaxRings = 20;
    static constexpr int MinSeconds = 5;
    static constexpr int MaxSeconds = 3600;

    bool enabled = false;
    int rings = 4;
    QString greeting; // a sound file; empty: a beep only
    int maxSeconds = 120; // the longest message
    qint32 speed = 115200; // the port's speed while voice data may flow

    friend bool operator==(const AnsweringSettings &, const AnsweringSettings &) = default;

    // The speeds the port may be set to for voice: enough for 8000 samples a second.
    static bool isVoiceSpeed(qint32 speed);
    // The port's speed with no voice data: enough for commands and replies.
    static constexpr qint32 CommandSpeed = 9600;
    // The speed to open the port at: speed when voice data may flow (the machine is on and
    // the modem has the voice commands, voiceCommands), else CommandSpeed.
    qint32 portSpeed(bool voiceCommands) const
    {
        return enabled && voiceCommands && isVoiceSpeed(speed) ? speed : CommandSpeed;
    }

    // The [AnsweringMachine] group of the settings file at path. A missing file or key keeps
    // the default; a value that makes no sense does too, and is named in problem.
    static AnsweringSettings load(const QString &path, QString *problem);
    bool save(const QString &path, QString *error) const;
};
