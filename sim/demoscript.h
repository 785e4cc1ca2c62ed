#pragma once

#include <QByteArrayView>

#include <span>

// What the demo modem plays, kept as data so the story can change without touching the
// timing code.
namespace DemoScript {

struct Caller
{
    QByteArrayView number; // as the NMBR line reports it; "P" for a private caller
    QByteArrayView name; // the NAME line, empty for none
    // Answered by an answering machine, speaks after the beep; the others hang up.
    bool leavesMessage = false;
};

struct KeyPress
{
    char key;
    int pauseMs; // how long the caller takes before pressing it
};

// Who rings, in turn.
std::span<const Caller> callers();
// The caller of an answered call types a number, "*", a name in letter mode, "*", and "#",
// which stores the pair in the phone book.
std::span<const KeyPress> remoteCaller();
// What remoteCaller() types, for the tests and the help text.
QByteArrayView remoteNumber();
QByteArrayView remoteName();

} // namespace DemoScript
