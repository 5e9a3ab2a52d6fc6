/*
 * Turns a failed or cut reply of the Ollama server into the sentence a person reads. An error the
 * server worded itself, whether it refused the request or broke off inside a stream, goes through
 * withFix, which picks the remedy by the words it finds; a body without such an error is quoted,
 * shortened. Nothing is kept between calls, and server text that is not valid UTF-8 is replaced or
 * left out before it is formatted.
 */
#include "KivBrain/Models/OllamaFailure.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace kiv::brain::ollamafailure {

namespace {

constexpr std::size_t kQuotedBodyCharacters = 300;
constexpr int kStatusNotFound = 404;

// The model a "model 'x' not found" sentence names (Ollama has quoted it
// both ways), else the requested one.
std::string missingModel(std::string_view error, std::string_view requested)
{
    // With "model 'abc' not found" the opening is found at 0, so the name starts at 7, the closing
    // quote is at 10 and abc is returned. An empty name, or one without the closing words, moves
    // on to the other quote and at last to the requested model.
    for (const char quote : { '\'', '"' }) {
        const std::string opening = std::string("model ") + quote;
        const std::size_t open = error.find(opening);
        if (open == std::string_view::npos)
            continue;
        const std::size_t start = open + opening.size();
        const std::size_t close = error.find(std::string(1, quote) + " not found", start);
        if (close != std::string_view::npos && close != start)
            return std::string(error.substr(start, close - start));
    }
    return std::string(requested);
}

bool holdsMissingModelWords(std::string_view lowered)
{
    // "not found" alone is not enough, since a missing page says that too; the sentence must also
    // speak of a model or of pulling one.
    return lowered.contains("not found") && (lowered.contains("model") || lowered.contains("pull"));
}

bool namesDeadRunner(std::string_view lowered)
{
    return text::containsAny(lowered,
        { "runner process has terminated", "runner process no longer running", "runner has unexpectedly stopped", "llama runner", "exit status" });
}

// The server's sentence, with the step that mends it where one is known
// and the next step to take where none is.
std::string withFix(std::string_view error, std::string_view model)
{
    // The lowered copy serves only the matching; the name and the quoted words come from the
    // original, so their case reaches the person unchanged.
    const std::string lowered = text::lowercased(error);
    const std::string_view words = text::trimmed(error, text::kASCIIWhitespace);
    if (holdsMissingModelWords(lowered) && !model.empty()) {
        const std::string missing = missingModel(error, model);
        return fmt::format("Ollama has no model {} ({}). Download it with `ollama pull {}`, then try again.", missing, words, missing);
    }
    std::string said = fmt::format("Ollama says: {}", words);
    if (namesDeadRunner(lowered))
        return said + ". The model's runner stopped: restart the server with `ollama serve` (or `systemctl restart ollama`), then try again.";
    return fmt::format("{}. {}", said, kTryAgainFix);
}

} // namespace

bool namesMissingModel(int status, std::string_view body)
{
    return status == kStatusNotFound || holdsMissingModelWords(text::lowercased(body));
}

std::optional<std::string> errorOfFrame(const nlohmann::json& frame)
{
    // A body that failed to parse arrives here as a discarded value, which is no object, so
    // fromStatus needs no check of its own.
    if (!frame.is_object())
        return std::nullopt;
    auto error = kiv::json::stringIfPresent(frame, "error");
    if (!error || text::trimmed(*error, text::kASCIIWhitespace).empty())
        return std::nullopt;
    return error;
}

std::string fromStatus(int status, std::string_view body, std::string_view model)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (auto error = errorOfFrame(parsed); error && text::isValidUtf8(*error))
        return withFix(*error, model);
    // The string has to outlive the view trimmed from it. Bytes that are not UTF-8 leave it empty,
    // which leads to the sentence without an explanation.
    const std::string head = text::isValidUtf8(body) ? text::characterPrefix(body, kQuotedBodyCharacters) : std::string();
    const std::string_view quoted = text::trimmed(head, text::kASCIIWhitespace);
    if (quoted.empty())
        return fmt::format("Ollama answered HTTP {} with no explanation.", status);
    return fmt::format("Ollama answered HTTP {}: {}", status, quoted);
}

std::string fromStreamError(std::string_view error, std::string_view model)
{
    // The substitute words match neither the missing-model test nor the runner test, so they come
    // out with the general advice to try again.
    return withFix(text::isValidUtf8(error) ? error : std::string_view("an error that is not readable text"), model);
}

std::string notAChatReply(std::string_view body)
{
    const std::string head = text::isValidUtf8(body) ? text::characterPrefix(body, kQuotedBodyCharacters) : std::string();
    const std::string_view quoted = text::trimmed(head, text::kASCIIWhitespace);
    if (quoted.empty())
        return "Ollama answered with an empty body instead of its chat reply.";
    return fmt::format("Ollama answered with something that is not its chat reply: {}", quoted);
}

constexpr std::string_view kCut = "Ollama's reply was cut off before it finished";

std::string cutStream(CutStream cut)
{
    // A reply that ended cleanly came from a running server, which cut it short itself.
    if (cut == CutStream::endedByServer)
        return fmt::format("{}: the server ended its reply before its last line, so the server cut the reply off. {}", kCut, kCutByServerFix);
    if (cut == CutStream::connectionBroke)
        return fmt::format("{}: the connection to the server broke before the reply's end, though the server still answers. {}", kCut, kCutByServerFix);
    return fmt::format("{}: the connection to the server broke before the reply's end, so the server went away. {}", kCut, kStartServerFix);
}

std::string cutStream(std::string_view what)
{
    return fmt::format("{}: {} {}", kCut, text::trimmed(what, text::kASCIIWhitespace), kStartServerFix);
}

} // namespace kiv::brain::ollamafailure
