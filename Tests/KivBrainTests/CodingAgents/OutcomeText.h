#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include <string>

namespace kiv::brain::test {

// The outcome's text whatever its kind; a failure as its cause.
inline std::string outcomeText(const HarnessOutcome& outcome)
{
    return outcome.match([](const std::string& answer) { return answer; }, [](const AgentFailure& failure) { return failure.cause; },
        [](const HarnessOutcome::UnderWay& underWay) { return underWay.note; });
}

// The outcome's text whatever its kind; a failure as a task keeps it: the
// mark and its cause, its next step, then what was said before it stopped.
inline std::string keptText(const HarnessOutcome& outcome)
{
    return outcome.match([](const std::string& answer) { return answer; },
        [](const AgentFailure& failure) { return agentfailure::text(failure.cause, failure.nextStep, failure.partial); },
        [](const HarnessOutcome::UnderWay& underWay) { return underWay.note; });
}

} // namespace kiv::brain::test
