#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include <string>

namespace kiv::brain::test {

// The outcome's text whatever its kind; a failure as its cause.
inline std::string outcomeText(const HarnessOutcome& outcome)
{
    return outcome.match([](const std::string& answer) { return answer; }, [](const AgentFailure& failure) { return failure.cause; },
        [](const std::string& note) { return note; });
}

} // namespace kiv::brain::test
