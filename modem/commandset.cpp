#include "commandset.h"

namespace {

// Both families reset the same way before their own caller identification command, and dial,
// hang up and reject a call with the same commands.
CommandSet family(CommandSet::Id id, const QString &name, const Exchange &callerIdOn,
                  QList<Exchange> answer, const QByteArray &keyCodes)
{
    // The modem may say at any step that the call is gone.
    for (Exchange &exchange : answer)
        exchange.failures = Exchange::callFailures();
    return {
            id,
            name,
            {{"ATZ", {"OK"}}, callerIdOn},
            "ATDT",
            "H",
            {"OK"},
            answer,
            {"ATH", {"OK"}},
            // Some modems refuse ATH1 outside data mode and still go off hook.
            {{"ATH1", {"OK", "ERROR"}}, {"ATH", {"OK"}}},
            1000,
            keyCodes,
    };
}

CommandSet withVoice(CommandSet set)
{
    set.voice = VoiceCommands {
            {"AT+VSM=?", {"OK"}},
            {"AT+FCLASS=8", {"OK"}},
            // 8000 samples a second and nothing more: the other parameters differ by chip and
            // some refuse values they do not know.
            "AT+VSM=",
            ",8000",
            {"OK"},
            {"AT+VLS=1", {"OK", "VCON"}},
            {"AT+VTX", {"CONNECT"}, true},
            {"AT+VTS=[933,0,12]", {"OK"}},
            // Reports 5 s of silence at the default sensitivity.
            {"AT+VSD=128,50", {"OK"}},
            {"AT+VRX", {"CONNECT"}, true},
            {"ATH", {"OK"}},
            "sbdq",
            "HP",
    };
    return set;
}

} // namespace

const CommandSet &CommandSet::hash()
{
    static const CommandSet set =
            family(Id::Hash, QStringLiteral("hash"), {"AT#CID=1", {"OK"}},
                   {{"AT#CLS=8", {"OK"}}, {"ATA", {"VCON"}}, {"AT#VLS=5", {"VCON"}}},
                   // Every code reaches the keypad entry, which knows the ones that are not typed.
                   {});
    return set;
}

const CommandSet &CommandSet::v253()
{
    static const CommandSet set = withVoice(
            family(Id::V253, QStringLiteral("v253"), {"AT+VCID=1", {"OK"}},
                   // AT+VLS=1 connects the line; modems differ in whether they confirm it with OK
                   // or VCON.
                   {{"AT+FCLASS=8", {"OK"}}, {"ATA", {"VCON"}}, {"AT+VLS=1", {"OK", "VCON"}}},
                   // The other codes are the modem's own events (silence, busy, dial tone, hook,
                   // the start and end marks of a tone): never a key the caller typed.
                   "0123456789*#ABCD"));
    return set;
}

const CommandSet &CommandSet::byId(Id id)
{
    switch (id) {
    case Id::V253:
        return v253();
    case Id::Hash:
        break;
    }
    return hash();
}

std::optional<CommandSet::Id> CommandSet::idFromName(QStringView name)
{
    for (const Id id : {Id::Hash, Id::V253}) {
        if (byId(id).name == name)
            return id;
    }
    return std::nullopt;
}

QStringList CommandSet::names() { return {hash().name, v253().name}; }
