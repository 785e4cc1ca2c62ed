#pragma once

#include <modem/commandset.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

// What a simulated modem of one command set answers and how it reports the caller's keys,
// kept as data so each set reads in one place.
struct SimDialect
{
    struct Reply
    {
        // Matched on the command's upper-case form: exact, or a prefix ending in '*'
        // ("ATDT*"), the longest prefix winning.
        QByteArray command;
        // The reply lines in order; none leaves the command unanswered.
        QByteArrayList lines;
    };

    QList<Reply> replies;
    QByteArray callerIdOn; // calls ring with caller identification after it
    QByteArray openLine; // the answered call's line is open: the caller starts typing
    // V.253 modems frame each tone between a start and an end mark and report other events
    // of the line (silence, quiet, busy) in-band too.
    bool framesTones = false;

    static const SimDialect &of(CommandSet::Id id);

    // V.253 in-band events, each after the byte 16.
    static constexpr char ToneStart = '/';
    static constexpr char ToneEnd = '~';
    static constexpr char Silence = 's';
};
