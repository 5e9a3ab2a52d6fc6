/*
 * Turns the model's growing reply snapshots into a stream of text pieces. A chat request is
 * flattened into one transcript, with the system prompt passed separately as instructions, and the
 * stream's producer compares each snapshot with the one before to yield what is new. The producer
 * holds its own share of the model and a pointer to the log, so it does not refer back to the
 * backend object.
 */
#include "KivBrain/Models/FoundationModelBackend.h"

#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/TextMessages.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <unicode/unistr.h>

namespace kiv::brain {

namespace {

std::int32_t codePointCount(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(text).countChar32();
}

// The part of `snapshot` not yet passed on, given what was: the new tail
// when the reply grew, the whole snapshot when it changed otherwise.
std::optional<std::string> unsentPart(const std::string& snapshot, const std::string& sent)
{
    if (snapshot == sent)
        return std::nullopt;
    // The cut is found by code point count alone: with "Hel" sent, "Hello" yields "lo", while
    // "Hallo" after "Hello" has no more characters than were sent and is passed on whole.
    const std::int32_t sentCharacters = codePointCount(sent);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(snapshot);
    if (unicode.countChar32() <= sentCharacters)
        return snapshot;
    // moveIndex32 turns the code point count into a UTF-16 offset, so a sent emoji counts as one
    // character but can move the start by two units.
    const std::int32_t start = unicode.moveIndex32(0, sentCharacters);
    std::string rest;
    unicode.tempSubString(start).toUTF8String(rest);
    if (rest.empty())
        return std::nullopt;
    return rest;
}

} // namespace

// A null model is replaced by an UnavailableOnDeviceModel, so the methods dereference m_model
// without a check.
FoundationModelBackend::FoundationModelBackend(BrainLog& log, std::shared_ptr<OnDeviceLanguageModel> model)
    : m_model(model ? std::move(model) : std::make_shared<UnavailableOnDeviceModel>())
    , m_log(log)
{
}

bool FoundationModelBackend::isAvailable() const
{
    return m_model->isAvailable();
}

std::vector<nlohmann::json> FoundationModelBackend::availableModelsPayload() const
{
    if (!isAvailable())
        return {};
    return { nlohmann::json { { "id", kModelID }, { "name", kDisplayName }, { "tier", kTierLabel } } };
}

bool FoundationModelBackend::isAppleFoundationModel(std::string_view model)
{
    return text::lowercased(text::trimmed(model, text::kSpacesAndTabs)) == kModelID;
}

std::string FoundationModelBackend::assembleTranscript(const std::vector<nlohmann::json>& messages)
{
    std::vector<std::string> paragraphs;
    for (const auto& [roleText, text] : textMessages(messages)) {
        // System messages are dropped because instructions reach the model through streamChat's
        // systemPrompt.
        if (text.empty() || roleText == "system")
            continue;
        if (roleText == "user")
            paragraphs.push_back("User: " + text);
        else if (roleText == "assistant")
            paragraphs.push_back("Assistant: " + text);
        else
            paragraphs.push_back(text::capitalizedWords(roleText) + ": " + text);
    }
    return fmt::format("{}", fmt::join(paragraphs, "\n\n"));
}

AsyncStream<std::string> FoundationModelBackend::streamChat(const std::vector<nlohmann::json>& messages,
    const std::optional<std::string>& systemPrompt, std::optional<std::int64_t> maxTokens) const
{
    if (!isAvailable())
        return AsyncStream<std::string>::empty();
    std::optional<std::string> instructions;
    if (systemPrompt && !systemPrompt->empty())
        instructions = systemPrompt;
    // A limit below 1 is treated as no limit, so 0 or -5 reaches the model as an absent value.
    if (maxTokens && *maxTokens < 1)
        maxTokens.reset();
    BrainLog* log = &m_log;
    return AsyncStream<std::string>([model = m_model, log, instructions = std::move(instructions), maxTokens,
                                        transcript = assembleTranscript(messages)](StreamSink<std::string>& sink) {
        std::string sent;
        const auto result = model->streamResponse(instructions, transcript, maxTokens, [&](const std::string& snapshot) {
            if (sink.isCancelled())
                return false;
            if (auto piece = unsentPart(snapshot, sent))
                sink.yield(std::move(*piece));
            // The whole snapshot is kept, not the piece, because the next comparison is against
            // everything written so far.
            sent = snapshot;
            return true;
        });
        if (!result && !sink.isCancelled())
            log->emit(Severity::warn, fmt::format("[FoundationModelBackend] stream failed: {}", result.error().message));
    });
}

} // namespace kiv::brain
