/*
 * Sends a researcher's prompt to the model server as one generate request, and strips the code
 * fences from answers. Failures of the call come back as an empty optional, so callers need no
 * error type.
 */
#include "KivAutonomy/Research/ResearchModelCall.h"

#include "KivLLM/OllamaGenerate.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::autonomy::research {

std::string_view rawValue(ResearchSource source)
{
    return source == ResearchSource::manual ? "manual" : "scheduled";
}

std::optional<std::string> askResearchModel(const ResearchModelCall& call, const std::string& prompt, const net::FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation, const ResearchLog& log)
{
    llm::GenerateRequest request { .baseURL = call.baseURL,
        .model = call.model,
        .prompt = prompt,
        .format = "json",
        .options = nlohmann::json { { "temperature", call.temperature }, { "num_predict", call.maxTokens } },
        .timeoutSeconds = call.timeoutSeconds,
        .statusRule = llm::GenerateStatusRule::only200 };
    auto answer = llm::ollamaGenerate(request, session, cancellation);
    if (answer)
        return std::move(*answer);
    // Without a default case, a compiler that warns about switches can point out a failure kind
    // added later.
    switch (answer.error().kind) {
    case llm::GenerateFailure::Kind::transport:
    case llm::GenerateFailure::Kind::notJSON:
        if (log)
            log("warn", fmt::format("the model server call failed — {}", answer.error().message));
        break;
    case llm::GenerateFailure::Kind::invalidURL:
    case llm::GenerateFailure::Kind::refusedStatus:
    case llm::GenerateFailure::Kind::missingResponse:
        break;
    }
    return std::nullopt;
}

std::string withoutFences(std::string_view answer)
{
    // The longer fence must go first, or removing the bare one would leave the word json before
    // the object. A fenced {} on its own line becomes {} with line breaks around it, which the
    // trim removes. Fences inside the answer's own strings go too.
    auto text = text::replacingEvery(answer, "```json", "");
    return text::trimmedWhitespace(text::replacingEvery(text, "```", ""));
}

} // namespace kiv::autonomy::research
