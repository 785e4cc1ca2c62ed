#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One command and the reply lines that end its wait, compared without regard to case.
struct Exchange
{
    QByteArray command;
    QByteArrayList replies;
    // Its CONNECT starts voice data: the bytes after that line are samples and DLE codes
    // until <DLE><ETX>.
    bool startsVoiceData = false;
    // Replies that end its wait too, with the command failed.
    QByteArrayList failures = {};

    // The result codes with which a modem says a call could not be made or answered: its
    // awaited reply will not come.
    static QByteArrayList callFailures()
    {
        return {"ERROR", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER"};
    }
};

// The answering machine's exchange with a V.253 modem, in the order it is sent.
struct VoiceCommands
{
    Exchange listMethods; // the compression methods, one a line, before its OK
    Exchange voiceMode;
    QByteArray methodPrefix; // the method's code goes between prefix and suffix
    QByteArray methodSuffix;
    QByteArrayList methodReplies;
    Exchange lineOn;
    Exchange transmit; // the greeting's samples follow its CONNECT
    Exchange beep;
    Exchange reportSilence;
    Exchange receive; // the caller's samples follow its CONNECT
    Exchange hangUp;
    // The in-band codes that end a recording (silence, busy, dial tone, quiet), and those that
    // report the handset or an extension lifted.
    QByteArray recordingEnds;
    QByteArray handsetLifted;

    Exchange method(int code) const
    {
        return {methodPrefix + QByteArray::number(code) + methodSuffix, methodReplies};
    }
};

// What one family of voice modems is told and what it answers. Voice modems come with one of
// two command sets: the older chip families take the "#" commands, current ones the ITU-T
// V.253 "+V" commands. Everything that differs between them is in this table, so the modem
// link, the call control and the keypad entry work the same for both.
struct CommandSet
{
    enum class Id { Hash, V253 };

    Id id;
    QString name; // as --command-set and the settings file spell it: "hash", "v253"
    QList<Exchange> startUp; // the last one turns caller identification on
    QByteArray dialPrefix; // the number goes between prefix and suffix
    QByteArray dialSuffix;
    QByteArrayList dialReplies;
    QList<Exchange> answer;
    Exchange hangUp;
    // Picks a ringing call up and drops it: off hook, then rejectPauseMs later back on hook.
    // The caller hears the line answered and cut, and the network stops ringing.
    QList<Exchange> reject;
    int rejectPauseMs;
    // The in-band codes that are the caller's keys. Empty: every code is handed on as a key.
    QByteArray keyCodes;

    // The answering machine's commands; none where the set cannot record.
    std::optional<VoiceCommands> voice;

    bool isKey(char code) const { return keyCodes.isEmpty() || keyCodes.contains(code); }

    static const CommandSet &hash();
    static const CommandSet &v253();
    static const CommandSet &byId(Id id);
    static std::optional<Id> idFromName(QStringView name);
    static QStringList names();
};
