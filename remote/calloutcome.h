#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// What became of an inbound call, as calls.csv and the history window name it.
enum class CallOutcome {
    None, // not known yet, or a line written before outcomes were kept
    Answered, // Answer was pressed while it rang
    Missed, // it stopped ringing unanswered
    Rejected, // screening picked it up and dropped it
    Quiet, // screening let it ring without a notification, and nobody answered
    Busy, // it came while another call was answered
    Message, // the answering machine took a message
};

namespace CallOutcomes {

inline constexpr std::array<CallOutcome, 6> Known = {CallOutcome::Answered, CallOutcome::Missed,
                                                     CallOutcome::Rejected, CallOutcome::Quiet,
                                                     CallOutcome::Busy, CallOutcome::Message};

// The word in calls.csv: "answered", "missed", "rejected", "quiet", "busy", "message"; empty
// for None.
QString name(CallOutcome outcome);
// The outcome a word names, None for an empty word; nothing for a word of no outcome.
std::optional<CallOutcome> fromName(QStringView word);

} // namespace CallOutcomes
