#include "simdialect.h"

namespace {

// What both sets answer alike.
QList<SimDialect::Reply> common()
{
    return {
            {"AT", {"OK"}},    {"ATZ", {"OK"}},   {"ATE0", {"OK"}}, {"ATE1", {"OK"}},
            {"ATDT*", {"OK"}}, {"ATA", {"VCON"}}, {"ATH", {"OK"}},
    };
}

} // namespace

const SimDialect &SimDialect::of(CommandSet::Id id)
{
    static const SimDialect hash {
            common()
                    + QList<Reply> {
                            {"AT#CID=1", {"OK"}},
                            {"AT#CLS=8", {"OK"}},
                            {"AT#VLS=5", {"VCON"}},
                            // The classes of the older voice chips: 8 is voice, but only
                            // through #CLS; +FCLASS knows data and fax.
                            {"AT#CLS=?", {"0,1,2,8", "OK"}},
                            {"AT+FCLASS=?", {"0,1,2", "OK"}},
                    },
            "AT#CID=1",
            "AT#VLS=5",
            false,
    };
    static const SimDialect v253 {
            common()
                    + QList<Reply> {
                            {"AT+VCID=1", {"OK"}},
                            {"AT+FCLASS=8", {"OK"}},
                            {"AT+VLS=1", {"VCON"}},
                            {"AT+FCLASS=?", {"0,1,1.0,8", "OK"}},
                            // Current chips know none of the older "#" commands.
                            {"AT#*", {"ERROR"}},
                    },
            "AT+VCID=1",
            "AT+VLS=1",
            true,
    };
    return id == CommandSet::Id::V253 ? v253 : hash;
}
