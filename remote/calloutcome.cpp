#include "calloutcome.h"

namespace CallOutcomes {

QString name(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::Answered:
        return QStringLiteral("answered");
    case CallOutcome::Missed:
        return QStringLiteral("missed");
    case CallOutcome::Rejected:
        return QStringLiteral("rejected");
    case CallOutcome::Quiet:
        return QStringLiteral("quiet");
    case CallOutcome::Busy:
        return QStringLiteral("busy");
    case CallOutcome::Message:
        return QStringLiteral("message");
    case CallOutcome::None:
        break;
    }
    return {};
}

std::optional<CallOutcome> fromName(QStringView word)
{
    if (word.isEmpty())
        return CallOutcome::None;
    for (const CallOutcome outcome : Known) {
        if (word == name(outcome))
            return outcome;
    }
    return std::nullopt;
}

} // namespace CallOutcomes
