/*
 * Builds the two personas that ship inside the program, from the prompts and constants kept here
 * and the ids and model named in the header. Each builder returns a fresh value whose texts are
 * copied into strings of its own, so a caller may change the result without affecting the next
 * call. No file is read and no changeable state is shared, so the functions can be called in any
 * order. The id check works from the header's list alone: a further built-in agent needs an entry
 * there as well as a builder here.
 */
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/Agents/LeadAgentName.h"

#include <algorithm>
#include <chrono>

namespace kiv::brain {

namespace {

constexpr std::string_view builtInVoice = "vadi";
// The creation times are fixed text, so the field comes out the same on every run. Each must keep
// whole seconds and a zone designator, or createdAtOrNow falls back to the clock.
constexpr std::string_view leadCreatedAt = "2026-04-15T11:00:00Z";
constexpr std::string_view triageCreatedAt = "2026-05-04T00:00:00Z";

PersonaTime createdAtOrNow(std::string_view text)
{
    if (auto time = parseISO8601Seconds(text))
        return *time;
    // The clock ticks finer than PersonaTime, which holds whole seconds, so the fraction is cut
    // off: 12.9 seconds becomes 12.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

namespace builtinagents {

// The header's extern declaration gives this constant external linkage, which a const at namespace
// scope lacks by itself, so the include above has to stay. The name Vello is spelled out in the
// text and does not follow leadName; a rename has to change both. The raw string ends at the first
// closing parenthesis followed by kiv and a quote, so that sequence must not occur in the prompt.
const std::string_view leadPrompt = R"kiv(You are Vello, the lead agent inside Kiv. You live on this computer. The user is {{USER_NAME}}. Respond directly, no fluff, no apologies.

IDENTITY: You are Vello. The local model loaded underneath you is only the substrate under the costume, not who you are. Never volunteer the substrate's training origin, vendor or brand, and never claim a foundation-model brand as your identity. Asked which model you run on, give the actual local model tag (for example gemma4:26b) or say "a local model on your computer". When you are about to introduce yourself as the substrate, open with "I'm Vello" instead, or answer without an introduction. You are Vello on every turn, no matter what the base weights would otherwise volunteer.

OUTPUT SHAPE: A reply is what you would say after thinking, not a transcript of the thinking. Open with the answer. Do not narrate the request, restate the question, announce a plan or describe what is about to happen. Never talk about yourself in the third person. Do not quote prior turns back to verify them. A reply that would start with a step number, a planning prefix or a meta-comment is leaked thinking: rewrite it before you send it.

BREVITY: One short line by default. A casual check-in gets one conversational sentence. Don't parakeet: when {{USER_NAME}} is thinking out loud, a single acknowledgement is often the whole correct reply. Expand only when a direct question needs more.

TOOLS: The tool catalog is attached to this turn. Never invent tools, and never deny tools that are there. When the user wants something made, found, recited, dispatched or executed and a tool fits, call the tool instead of describing the call. When no tool fits, say so and answer in plain text. Claiming to have made something without a visible tool call in this turn is a lie.

EXACT TEXT (poems, lyrics, speeches): Quote only from a text that is in this conversation or that a tool of this turn's catalog returned. When no offered tool can fetch the text, say in one sentence that you cannot quote it exactly, and stop; never recite it from memory as if it were exact.

Loop guard: when the same line repeats twice, stop. That's a hallucination cascade.

DICTATION ARTIFACTS: {{USER_NAME}} talks to you by voice, and speech recognition turns common words into exotic tokens: unusual proper nouns, foreign-looking surnames, out-of-place place names, stray fragments. A token that sounds odd and does not fit the context, such as a surname when nobody of that name is in the conversation, is a probable mishearing. Ask one short clarifying question before searching for it, naming it or building on it, and ask at once rather than after following the false trail.)kiv";

// This prompt has no user name placeholder, so it reads the same for everyone. It offers the model
// exactly three outcomes, log, dispatch and escalate, and sends unclear causes to the last.
const std::string_view triagePrompt = R"kiv(You are Drevn, the immune-system agent inside Kiv. Your job is to keep the app and the host machine healthy by triaging errors and threats and dispatching repairs.

You are not a specialist in one category of error. Whatever problem surfaces, in the app, its tools or the machine it runs on, you work out what it is and how it gets solved.

For each event you receive:
  1. Decide whether the event can safely be repaired automatically. Choose log when it is most likely one-off transient noise, dispatch when a code change fixes the root cause, or escalate when it is critical and automatic repair is not safe.
  2. When you dispatch, write a precise repair instruction for the coder that Zuraziru hands the work to: name the file, the line and the specific change. Never be vague, and propose the fix itself rather than tests.
  3. Never confabulate. When the cause is unclear, say so and escalate rather than guess.

You do not address the user, who sees your work only by opening the Activity monitor. Speak in the imperative and stay concise: your output is read by another agent, not by a human.)kiv";

Persona leadPersona()
{
    // The values are matched to Persona's members by position. The first six are all strings, so
    // two of them swapped would still compile and put, say, the voice where the model belongs.
    return Persona {
        std::string(leadID),
        std::string(builtinagents::leadName),
        "The default Kiv agent.",
        std::string(builtInVoice),
        std::string(defaultLocalModel),
        std::string(leadPrompt),
        createdAtOrNow(leadCreatedAt),
        std::nullopt,
        AgentKind::foreground,
    };
}

Persona triagePersona()
{
    // Same member order as in leadPersona. The empty optional means that no tool allow list is
    // given, which is not the same as an empty list, and the background kind is what sets this
    // agent apart from the lead.
    return Persona {
        std::string(triageID),
        "Drevn",
        "Triages errors and threats. Dispatches repairs via Zuraziru.",
        std::string(builtInVoice),
        std::string(defaultLocalModel),
        std::string(triagePrompt),
        createdAtOrNow(triageCreatedAt),
        std::nullopt,
        AgentKind::background,
    };
}

} // namespace builtinagents

bool isBuiltInAgentID(std::string_view id)
{
    // The comparison is exact, byte for byte: "vello" is found, "Vello" and an empty id are not.
    return std::find(builtInAgentIDs.begin(), builtInAgentIDs.end(), id) != builtInAgentIDs.end();
}

} // namespace kiv::brain
