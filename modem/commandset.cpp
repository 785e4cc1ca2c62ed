#include "commandset.h"

const CommandSet &CommandSet::hash()
{
    static const CommandSet set {
            Id::Hash,
            QStringLiteral("hash"),
            {{"ATZ", {"OK"}}, {"AT#CID=1", {"OK"}}},
            "ATDT",
            "H",
            {"OK"},
            {{"AT#CLS=8", {"OK"}}, {"ATA", {"VCON"}}, {"AT#VLS=5", {"VCON"}}},
            {"ATH", {"OK"}},
            // Every code reaches the keypad entry, which knows the ones that are not typed.
            {},
    };
    return set;
}

const CommandSet &CommandSet::v253()
{
    static const CommandSet set {
            Id::V253,
            QStringLiteral("v253"),
            {{"ATZ", {"OK"}}, {"AT+VCID=1", {"OK"}}},
            "ATDT",
            "H",
            {"OK"},
            // AT+VLS=1 connects the line; modems differ in whether they confirm it with OK
            // or VCON.
            {{"AT+FCLASS=8", {"OK"}}, {"ATA", {"VCON"}}, {"AT+VLS=1", {"OK", "VCON"}}},
            {"ATH", {"OK"}},
            // The other codes are the modem's own events (silence, busy, dial tone, hook,
            // the start and end marks of a tone): never a key the caller typed.
            "0123456789*#ABCD",
    };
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
