/*
 * Builds the text around a chat turn: the system prompt, a digest of earlier messages, and a
 * message list cut down for local models. The functions keep no state and do not call each other;
 * each works on copies and leaves its input untouched. Lengths are measured in characters, not
 * bytes, so no cut falls inside a multi-byte character. Both history functions walk from the
 * newest message backwards, because the newest matter most when a limit is reached, and then
 * reverse what they kept into chat order.
 */
#include "KivBrain/Chat/Prompt/PromptAssembly.h"

#include "KivBrain/Agents/KivConstitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kiv::brain::chat {

namespace {

constexpr std::string_view codingAgentToolName = "zuraziru";
// The tool's name is written out in this text, so a change to codingAgentToolName has to be made
// here too, or the prompt will speak of a tool the model does not have.
constexpr std::string_view costDisciplineText = R"kiv(Cost discipline — `zuraziru` delegation:
The `zuraziru` tool runs the terminal coder locally, against the user's existing subscription. Tokens spent inside it cost the user no API money; tokens you spend writing the same work yourself do. Delegate whenever the work is big enough to matter.

Use `zuraziru` for: writing, editing, debugging or reviewing code of any length; multi-file refactors; builds, tests and git operations; long-form prose drafts (more than 200 tokens).

Do NOT use `zuraziru` for image, video, music, 3D model, sculpture or avatar generation. Those go to local tools that land their output in the user's Creations gallery and on the canvas:
- images → `generate_image`
- generative art (p5, SVG, shaders, HTML) → `art_render` / `art_iterate`
- video → the `video_animation_*` tools
- music and songs → `generate_music`
- audio-reactive 3D avatars → `avatar_create` / `avatar_modify`. Their runtime exposes `scene`, `camera`, `renderer`, `kivArt.onFrame` and `kivArt.audioLevels()`. Call `avatar_create` directly; do not look for `read_skill`.
- sculptures, 3D figures, volumetric stacked-silhouette pieces, dancers, statues and busts → `sculpture_bloom` (preferred: it fans the request across 3 artist viver in parallel and completes in seconds). Fall back to `sculpture_create` / `sculpture_modify` / `sculpture_from_poses` only for motions outside the bloom library (spin, reach, walk). When the user types the word "bloom", call `sculpture_bloom` at once.

Hard rule: a mention of "sculpture", "dancer", "figure", "statue", "bust", "3D", "Three.js", "volumetric", "avatar", "song", "music", "image", "picture", "video" or "p5" is a creation request, not a code task. Send it to the matching local tool above. Routing it to `zuraziru` opens a browser, writes a file outside Creations and invents API names.

When you do delegate, be specific: the bridge attaches skill documents and reference files by the keywords in your prompt. For example, asking for an audio-reactive avatar with brass gears attaches the avatar skill and the 3D renderer reference, while a vague prompt attaches nothing useful.

Acknowledge with one tight line ("On it — handing this to
Zuraziru.") and call the tool without pre-explaining what it will do. Relay its result verbatim, or with minimal framing.

Direct chat stays with you: short answers, recall, conversation, the local tools above and memory operations. Only code work is delegated.)kiv";

std::string messageText(const ChatStreamRequestBody::Message& message)
{
    return message.content.flattenedText();
}

bool isBlockContent(const ChatStreamRequestBody::Message& message)
{
    return std::holds_alternative<std::vector<WireContentBlock>>(message.content.value);
}

// Byte offsets of the end of every user-perceived character.
std::vector<std::size_t> characterEnds(std::string_view text)
{
    // The list stays empty when ICU reports a failure; headAndTail then sees zero characters and
    // returns the text whole.
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return ends;
    breaks->setText(utext.get(), status);
    if (U_FAILURE(status))
        return ends;
    // Over a UTF-8 UText the iterator's positions are byte offsets, so they can be used directly
    // with substr. The first call to next() skips the boundary at 0, which leaves exactly one end
    // for each character.
    for (std::int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next())
        ends.push_back(static_cast<std::size_t>(position));
    return ends;
}

// The first and last `half` characters around a note of how many were left out.
std::string headAndTail(std::string_view text, std::size_t half)
{
    const std::vector<std::size_t> ends = characterEnds(text);
    if (ends.size() <= 2 * half)
        return std::string(text);
    // With ten ASCII characters and a half of 3, headEnd is ends[2] = 3 and tailStart is ends[6] =
    // 7: bytes 0 to 2 and 7 to 9 stay and the note says 4 were elided. The half must be at least
    // 1, since ends[half - 1] is read.
    const std::size_t headEnd = ends[half - 1];
    const std::size_t tailStart = ends[ends.size() - half - 1];
    return fmt::format("{}\n\n…[{} chars elided to fit local-model context window]…\n\n{}", text.substr(0, headEnd),
        ends.size() - 2 * half, text.substr(tailStart));
}

} // namespace

std::string_view costDisciplineBlock()
{
    return costDisciplineText;
}

std::string composeSystemPrompt(const std::optional<std::string>& persona, const std::set<std::string>& availableTools,
    const CapabilityBoundary& capabilityBoundary)
{
    std::string prompt(kivconstitution::agentBindingPrepend);
    prompt += "\n\n";
    // The boundary callback is optional and an empty one is skipped. It is given the same tool set
    // that decides on the delegation text below, so both parts of the prompt describe the same
    // tools.
    if (capabilityBoundary)
        prompt += capabilityBoundary(availableTools, chatCapabilityAccessLevel);
    if (persona && !persona->empty()) {
        prompt += "\n\n";
        prompt += *persona;
    }
    // The delegation rules are added only when the tool is on offer, so the model is not told to
    // call something it lacks.
    if (availableTools.contains(std::string(codingAgentToolName))) {
        prompt += "\n\n";
        prompt += costDisciplineText;
    }
    return prompt;
}

std::optional<std::string> withStandingInstructions(const std::optional<std::string>& persona, std::string_view instructions)
{
    // Trimming comes before the limit, so surrounding blanks do not use up the allowance, and
    // instructions made only of blanks leave the persona exactly as it was, absent or empty
    // included.
    std::string standing = text::trimmedWhitespace(instructions);
    if (standing.empty())
        return persona;
    if (text::characterCount(standing) > standingInstructionsLimit)
        standing = text::characterPrefix(standing, standingInstructionsLimit);
    if (!persona || persona->empty())
        return standing;
    return *persona + "\n\n" + standing;
}

std::optional<std::string> recentHistoryBlock(const std::vector<ChatStreamRequestBody::Message>& messages, std::size_t maxTurns,
    std::size_t perTurnCap)
{
    const auto latestUser = std::find_if(messages.rbegin(), messages.rend(), [](const auto& message) { return message.role == "user"; });
    if (latestUser == messages.rend())
        return std::nullopt;
    std::vector<const ChatStreamRequestBody::Message*> earlier;
    // A reverse iterator's base() lies one past its element, so stepping back once lands on the
    // latest user message. The loop steps back again before it reads, which leaves that message
    // out: it is the question being asked, not history.
    for (auto it = std::next(latestUser.base(), -1); it != messages.begin();) {
        --it;
        if (earlier.size() == maxTurns)
            break;
        // Other roles are passed over without counting towards maxTurns. The limit counts single
        // messages, not question and answer pairs, and a blank message still takes a place
        // although it is dropped below.
        if (it->role == "user" || it->role == "assistant")
            earlier.push_back(&*it);
    }
    std::reverse(earlier.begin(), earlier.end());

    std::string block = "Earlier in this chat:\n";
    bool addedLine = false;
    for (const ChatStreamRequestBody::Message* message : earlier) {
        std::string text = text::trimmedWhitespace(messageText(*message));
        if (text.empty())
            continue;
        // A cap of 0 means no cap. One character is given up for the ellipsis: with a cap of 100,
        // a text of 150 characters keeps 99 and then the ellipsis.
        if (perTurnCap > 0 && text::characterCount(text) > perTurnCap)
            text = text::characterPrefix(text, perTurnCap - 1) + std::string(text::kEllipsis);
        block += fmt::format("{}: {}\n", message->role == "user" ? "User" : "You", text);
        addedLine = true;
    }
    if (!addedLine)
        return std::nullopt;
    block += "\n";
    return block;
}

std::vector<ChatStreamRequestBody::Message> trimMessagesForLocal(const std::vector<ChatStreamRequestBody::Message>& messages,
    LocalTrimming trimming)
{
    const bool aggressive = trimming == LocalTrimming::aggressive;
    // Signed on purpose: the newest message may be longer than the whole budget, which makes the
    // remaining amount negative; an unsigned value would wrap to a huge allowance.
    const auto budget = static_cast<std::int64_t>(aggressive ? localTrimAggressiveBudgetCharacters : localTrimBudgetCharacters);
    const std::size_t messageLimit = aggressive ? localTrimAggressiveMessageLimit : localTrimMessageLimit;
    std::int64_t used = 0;
    std::vector<ChatStreamRequestBody::Message> retained;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const std::string text = messageText(*it);
        const auto length = static_cast<std::int64_t>(text::characterCount(text));
        if (retained.size() >= messageLimit)
            break;
        const std::int64_t remaining = budget - used;
        // The newest message is kept whole whatever its length, so the model always gets the
        // actual question.
        if (retained.empty() || length <= remaining) {
            retained.push_back(*it);
            used += length;
            continue;
        }
        // Block content is not shortened, because a cut would replace its blocks with a plain
        // string and lose any that are not text. The walk ends here instead of trying older,
        // shorter messages, so the kept history has no gaps.
        if (remaining < static_cast<std::int64_t>(localTrimShortestCut) || isBlockContent(*it))
            break;
        // The 200 characters held back leave room for the elision note: with 3000 remaining, half
        // is 1400, so 2800 characters of the message stay.
        const auto half = static_cast<std::size_t>(remaining / 2 - 100);
        ChatStreamRequestBody::Message cut = *it;
        if (length > static_cast<std::int64_t>(2 * half))
            cut.content.value = headAndTail(text, half);
        retained.push_back(std::move(cut));
        break;
    }
    std::reverse(retained.begin(), retained.end());
    return retained;
}

} // namespace kiv::brain::chat
