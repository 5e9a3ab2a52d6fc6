#pragma once

#include "KivNet/SafeFetch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::http {
class CancellationToken;
}

namespace kiv::autonomy::research {

using ResearchLog = std::function<void(std::string_view level, std::string_view message)>;

// Who asked for a research cycle; the raw value is what the log lines print.
enum class ResearchSource { manual, scheduled };

std::string_view rawValue(ResearchSource source);

// One JSON-format generate call of a researcher to the local model server.
struct ResearchModelCall {
    // Starts the two warning lines, "KivResearcher" or "ModResearcher".
    std::string_view speaker;
    std::string baseURL;
    std::string model;
    double temperature { 0 };
    int maxTokens { 0 };
    int timeoutSeconds { 0 };
};

// The model's answer text; nothing when the call failed, the status was not
// 200 or the reply held no string "response". Only a failed transport and a
// body that is not JSON are logged: the rest ends quietly.
std::optional<std::string> askResearchModel(const ResearchModelCall& call, const std::string& prompt, const net::FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation, const ResearchLog& log);

// The answer without the code fences models wrap JSON in: every "```json"
// and then every "```" removed, and the white space at both ends.
std::string withoutFences(std::string_view answer);

} // namespace kiv::autonomy::research
