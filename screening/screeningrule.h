#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// One line of screening.csv: which callers it is about and what their calls do.
struct ScreeningRule
{
    enum class Action {
        Ring, // as without a rule; wins over every other rule that matches
        Quiet, // listed and kept in the history, no notification
        Reject, // picked up and dropped at once
        Message, // the answering machine takes a message at once
        Announce, // the answering machine plays the greeting and hangs up, recording nothing
    };

    // What a pattern stands for.
    enum class Kind {
        Number, // these digits exactly
        Prefix, // every number that begins with these digits ("0900*")
        Withheld, // "P": the modem's word for a private number
        Unavailable, // "O": the modem's word for a number it could not get
        NoCallerId, // "-": the call rang without any caller identification
    };

    QString pattern; // as the user wrote it
    Action action = Action::Reject;
    QString note;

    static QString actionName(Action action);
    static std::optional<Action> actionFromName(QStringView name);

    // A pattern read: its kind and the text it is compared by, separators gone ("0900", "P").
    struct Pattern
    {
        Kind kind;
        QString key;
        int weight; // the digits counted: a longer pattern is the more particular one
    };
    // Nothing, with the reason in why, for text of none of the forms.
    static std::optional<Pattern> readPattern(QStringView text, QString *why = nullptr);

    // A received number as patterns compare it: without spaces and the separators - . ( ).
    static QString comparable(QStringView number);
};
