#include "simdialect.h"

namespace {

enum Sets { Hash = 1, V253 = 2, Both = Hash | V253 };

// Every reply of both sets, with the sets that give it. A command a set does not list is
// answered with ERROR, as by any modem.
struct Row
{
    int sets;
    SimDialect::Reply reply;
};

const QList<Row> &rows()
{
    static const QList<Row> table = {
            {Both, {"AT", {"OK"}}},
            {Both, {"ATZ", {"OK"}}},
            {Both, {"ATE0", {"OK"}}},
            {Both, {"ATE1", {"OK"}}},
            {Both, {"ATDT*", {"OK"}}},
            {Both, {"ATA", {"VCON"}}},
            {Both, {"ATH", {"OK"}}},
            // Off hook: picks a ringing call up, so a caller can be dropped at once.
            {Both, {"ATH1", {"OK"}}},
            // The country of the line (T.35 codes). USB modems often ship set for the United
            // States (B5) and then miss the caller identification of other countries' lines.
            {Both, {"AT+GCI=*", {"OK"}}},
            {Both, {"AT+GCI=", {"ERROR"}}},
            {Both, {"AT+GCI?", {"+GCI: B5", "OK"}}},
            {Both, {"AT+GCI=?", {"+GCI: (04,3D,59,B4,B5)", "OK"}}},
            {Hash, {"AT#CID=1", {"OK"}}},
            {Hash, {"AT#CLS=8", {"OK"}}},
            {Hash, {"AT#VLS=5", {"VCON"}}},
            // The classes of the older voice chips: 8 is voice, but only through #CLS;
            // +FCLASS knows data and fax.
            {Hash, {"AT#CLS=?", {"0,1,2,8", "OK"}}},
            {Hash, {"AT+FCLASS=?", {"0,1,2", "OK"}}},
            {V253, {"AT+VCID=1", {"OK"}}},
            {V253, {"AT+FCLASS=8", {"OK"}}},
            {V253, {"AT+VLS=1", {"VCON"}}},
            {V253, {"AT+FCLASS=?", {"0,1,1.0,8", "OK"}}},
            // Voice: two compression methods, only one of them 8-bit unsigned at 8000 Hz, and
            // its code not the first listed.
            {V253, {"AT+VSM=?", {"129,\"IMA ADPCM\",4,0,(7200,8000),0,0",
                                 "128,\"8-BIT LINEAR\",8,0,(7200,8000,11025),0,0", "OK"}}},
            {V253, {"AT+VSM=128,8000", {"OK"}}},
            {V253, {"AT+VSM=129,8000", {"OK"}}},
            {V253, {"AT+VTS=*", {"OK"}}},
            {V253, {"AT+VSD=*", {"OK"}}},
            {V253, {"AT+VTX", {"CONNECT"}}},
            {V253, {"AT+VRX", {"CONNECT"}}},
            // Current chips know none of the older "#" commands.
            {V253, {"AT#*", {"ERROR"}}},
    };
    return table;
}

QList<SimDialect::Reply> repliesOf(Sets set)
{
    QList<SimDialect::Reply> replies;
    for (const Row &row : rows()) {
        if (row.sets & set)
            replies.append(row.reply);
    }
    return replies;
}

} // namespace

const SimDialect &SimDialect::of(CommandSet::Id id)
{
    static const SimDialect hash {repliesOf(Hash), "AT#CID=1", "AT#VLS=5", false};
    static const SimDialect v253 {repliesOf(V253), "AT+VCID=1", "AT+VLS=1", true};
    return id == CommandSet::Id::V253 ? v253 : hash;
}
