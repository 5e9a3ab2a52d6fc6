/*
 * Turns a JSON speech request into a WAV answer or a JSON error, and strips control characters
 * from walkie-talkie text. The request is checked, trimmed, cut to length and cleaned before the
 * voices are loaded, so a refused body starts no model work. Empty speech slots are passed over,
 * which ends in the 503 answer when nothing can synthesize.
 */
#include "KivBrain/Routes/SpeechRoutes.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"
#include "KivText/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace kiv::brain {

namespace {

constexpr std::string_view bodyRequiredMessage = "body required: { text: String, agentId?: String, speed?: Number }";

bool isDroppedControl(std::uint32_t scalar)
{
    if (scalar == 0x09 || scalar == 0x0A || scalar == 0x0D)
        return false;
    return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F);
}

// The bytes C2 85 give (0x02 << 6) | 0x05 = 0x85, a dropped control, while C3 A9 gives 0xE9 and is
// kept. The caller must make sure that a second byte exists.
std::uint32_t twoByteScalar(std::string_view text, std::size_t at)
{
    return ((static_cast<unsigned char>(text[at]) & 0x1Fu) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3Fu);
}

// The first key holding a string decides, even a blank one: a blank agentId gives the default
// voice although "agent" may name another.
std::string speechAgent(const json::Value& object)
{
    for (auto key : { "agentId", "agentID", "agent" }) {
        auto value = json::stringIfPresent(object, key);
        if (!value)
            continue;
        auto trimmed = text::trimmedWhitespace(*value);
        return trimmed.empty() ? std::string(defaultSpeechAgentID) : trimmed;
    }
    return std::string(defaultSpeechAgentID);
}

float speechSpeed(const json::Value& object)
{
    // Held in range before narrowing: a double beyond float's range has no float value.
    double speed = json::numberIfPresent(object, "speed").value_or(1.0);
    // Written as a negation so that NaN also lands on the minimum. A speed of 0.2 becomes 0.7, and
    // 9 becomes 1.5.
    if (!(speed >= minSpeechSpeed))
        return minSpeechSpeed;
    return static_cast<float>(std::min(speed, static_cast<double>(maxSpeechSpeed)));
}

} // namespace

std::string sanitizedWalkieTalkieText(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // The length is capped at the bytes left, so a sequence cut off at the end is not read
        // past the text.
        auto length = std::min(text::utf8SequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
        // The controls to drop end at 0x9F and need at most two bytes, so longer sequences share
        // 0x100, a value that is kept.
        std::uint32_t scalar = length == 1 ? static_cast<unsigned char>(text[at]) : length == 2 ? twoByteScalar(text, at) : 0x100;
        if (!isDroppedControl(scalar))
            kept.append(text.substr(at, length));
        at += length;
    }
    return text::trimmedWhitespace(kept);
}

ResponseBytes ttsSynthesisResponse(std::string_view body, const SpeechSlots& speech)
{
    if (body.empty())
        return jsonErrorResponse(400, bodyRequiredMessage);
    auto parsed = json::parse(body);
    if (!parsed)
        return jsonErrorResponse(400, "invalid JSON: " + parsed.error().message);
    if (!parsed->is_object())
        return jsonErrorResponse(400, "body must be a JSON object");
    const auto& object = *parsed;

    std::string text = text::trimmedWhitespace(json::stringIfPresent(object, "text").value_or(""));
    if (text.empty())
        return jsonErrorResponse(400, "text is required");
    // Cutting comes before cleaning, which bounds the text the cleaner receives.
    text = text::characterPrefix(text, maxSpokenCharacters);
    if (speech.cleanForSpeech)
        text = text::trimmedWhitespace(speech.cleanForSpeech(text));
    if (text.empty())
        return jsonErrorResponse(400, "text has no speakable content");

    auto agent = speechAgent(object);
    auto speed = speechSpeed(object);
    if (speech.loadModels)
        speech.loadModels();
    std::optional<std::string> audio;
    if (speech.synthesize)
        audio = speech.synthesize(text, agent, speed);
    if (!audio || audio->size() <= emptyWAVBytes)
        return jsonErrorResponse(503, "desktop TTS unavailable");
    if (audio->size() > maxSynthesisedAudioBytes)
        return jsonErrorResponse(400,
            text::overLimitMessage("synthesised audio", maxSynthesisedAudioBytes, audio->size()) + "; send a shorter text");
    return rawResponse(*audio, 200, "audio/wav");
}

} // namespace kiv::brain
