#include "demoscript.h"

namespace DemoScript {
namespace {

    constexpr Caller Callers[] = {
            // The caller who types her entry when answered: unknown at first, by name afterwards.
            {"0405550199", "NINA"},
            // The example book of the README holds this number. She leaves a message when an
            // answering machine takes her call.
            {"0401234567", "ALICE", true},
            // Withheld number: voice modems report "P" (private) or "O" (out of area).
            {"P", ""},
            {"0612345678", ""},
    };

    // Digits come at a steady pace; repeated presses of one key for a letter come quicker,
    // and the caller stops to think before "*" and "#".
    constexpr KeyPress RemoteCaller[] = {
            {'0', 1500},
            {'4', 380},
            {'0', 420},
            {'5', 360},
            {'5', 300},
            {'5', 310},
            {'0', 450},
            {'1', 390},
            {'9', 400},
            {'9', 330},
            {'*', 900},
            // n (6 6), i (4 4 4), n (6 6), a (2)
            {'6', 1200},
            {'6', 260},
            {'4', 650},
            {'4', 250},
            {'4', 270},
            {'6', 620},
            {'6', 240},
            {'2', 600},
            {'*', 1000},
            {'#', 900},
    };

} // namespace

std::span<const Caller> callers() { return Callers; }
std::span<const KeyPress> remoteCaller() { return RemoteCaller; }
QByteArrayView remoteNumber() { return "0405550199"; }
QByteArrayView remoteName() { return "nina"; }

} // namespace DemoScript
