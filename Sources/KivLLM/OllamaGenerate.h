#pragma once

#include "KivNet/SafeFetch.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <expected>
#include <optional>
#include <string>

namespace kiv::llm {

// Which reply statuses count as an answer; an error's body never does.
enum class GenerateStatusRule {
    only200,    // exactly 200
    any2xx,     // 200 to 299
};

// One non-streaming "/api/generate" call to a local model server.
struct GenerateRequest {
    // "http://127.0.0.1:11434"; the path is appended as text.
    std::string baseURL;
    std::string model;
    std::string prompt;
    // "json" asks the server for a JSON answer.
    std::optional<std::string> format {};
    // "temperature", "num_predict" and the like.
    std::optional<nlohmann::json> options {};
    int timeoutSeconds { 120 };
    GenerateStatusRule statusRule { GenerateStatusRule::any2xx };
};

struct GenerateFailure {
    enum class Kind {
        invalidURL,      // the base address makes no URL
        transport,       // the request failed or timed out
        refusedStatus,   // the server answered with a status the caller's rule refuses
        notJSON,         // the body does not parse as JSON
        missingResponse, // the body is JSON but not an object with a string "response"
    };
    Kind kind;
    std::string message;
};

inline constexpr std::int64_t kGenerateMaxBodyBytes = 10'485'760;

// The string "response" of the server's reply. The body is read through the
// bounded fetch, capped at kGenerateMaxBodyBytes.
// `cancellation`, when it fires, ends the call as a transport failure.
std::expected<std::string, GenerateFailure> ollamaGenerate(const GenerateRequest& request, const net::FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation = {});

// As ollamaGenerate for a caller that only logs what went wrong: the text, or
// nothing after `report` has been told why. A base address that makes no URL
// means no server is set, which is not worth a line.
std::optional<std::string> ollamaGenerateReporting(const GenerateRequest& request, const net::FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation, const std::function<void(const GenerateFailure&)>& report);

} // namespace kiv::llm
