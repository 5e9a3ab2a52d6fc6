/*
 * Gives the brain a tool that speaks text aloud. The family bundles the tool's name, its
 * definition and an executor; a call is checked, trimmed and cut, then passed to the speak
 * function given by the caller, which blocks until it has an outcome. Successes and failures alike
 * go back as JSON text with an "ok" field, which the model reads.
 */
#include "KivDesktop/Voice/VoiceTools.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

constexpr const char* speakText = "speak_text";

std::string failure(std::string_view message)
{
    return nlohmann::ordered_json { { "ok", false }, { "error", message } }.dump();
}

std::string execSpeakText(const brain::ToolArguments& args, const VoiceTools::Speak& speak)
{
    const auto* text = json::findString(args, "text");
    if (!text)
        return failure("missing required field: text");
    // The local variable named text doesn't hide the namespace here: a name before :: is looked up
    // among namespaces and types only.
    auto trimmed = text::trimmedWhitespace(*text);
    if (trimmed.empty())
        return failure("text is empty after trimming");
    // Longer text is cut, not refused; "chars" in the answer tells how much was passed on to be
    // spoken.
    auto spoken = text::characterPrefix(trimmed, VoiceTools::maxSpokenCharacters);
    // An empty function would throw when called, so it is answered as a failure.
    if (!speak)
        return failure("there is no speech output in this Kiv: it runs without its desktop window");
    auto heard = speak(spoken);
    if (!heard)
        return failure("the text was not heard: " + heard.error().message);
    nlohmann::ordered_json answer { { "ok", true }, { "chars", text::characterCount(spoken) } };
    // Present only when the wait ran out before the speech ended; the call still counts as a
    // success.
    if (*heard == VoiceTools::Spoken::stillPlaying)
        answer["still_speaking"] = true;
    return answer.dump();
}

} // namespace

// Allows 10 characters a second plus 20 seconds to begin: 300 characters may take 50 seconds,
// where that pace needs about 20.
std::chrono::milliseconds VoiceTools::speakingBound(std::size_t characters)
{
    // espeak-ng's default pace is near 15 characters a second.
    return std::chrono::seconds(20) + std::chrono::milliseconds(100) * characters;
}

std::vector<std::string> VoiceTools::toolNames()
{
    return { speakText };
}

std::optional<nlohmann::json> VoiceTools::definition(const std::string& name)
{
    if (name != speakText)
        return std::nullopt;
    // Built on the first request and copied out on each one.
    static const nlohmann::json speakDefinition {
        { "name", speakText },
        { "description",
            "Speak the given text aloud through the user's speakers, using the active TTS voice (ElevenLabs / Piper / system "
            "fallback). Use this when the user explicitly asks you to read something to them, or when a reply is meant to be "
            "heard rather than read. Does NOT speak your normal reply text — call this tool with the exact text you want "
            "vocalized." },
        { "parameters",
            { { "type", "object" },
                { "properties",
                    { { "text",
                        { { "type", "string" },
                            { "description",
                                "The exact text to speak aloud. Trim quotes / formatting markers — TTS reads the literal string. "
                                "Keep under ~2000 characters per call." } } } } },
                { "required", nlohmann::json::array({ "text" }) } } },
    };
    return speakDefinition;
}

std::string VoiceTools::execute(const std::string& toolName, const brain::ToolArguments& args, const Speak& speak)
{
    if (toolName == speakText)
        return execSpeakText(args, speak);
    return failure(fmt::format("unknown voice tool: {}", toolName));
}

brain::ToolFamily VoiceTools::family(Speak speak)
{
    // The family owns the speak function, since it is called long after this returns. An unknown
    // tool name also comes back as JSON text, not as an error of the Expected.
    return { toolNames(), &VoiceTools::definition,
        [speak = std::move(speak)](const std::string& name, const brain::ToolArguments& args) -> Expected<std::string> {
            return execute(name, args, speak);
        } };
}

} // namespace kiv::desktop
