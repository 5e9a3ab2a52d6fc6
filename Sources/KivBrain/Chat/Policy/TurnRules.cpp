/*
 * Answers yes-or-no questions about a turn's text and attachments, and appends warnings to the
 * system prompt for things the model cannot do this turn. The checks and appendTurnNotices do not
 * call each other: the caller turns what it learns into TurnNoticeFlags and passes them in.
 * Matching is by plain phrases on lowercased text, and no state is kept.
 */
#include "KivBrain/Chat/Policy/TurnRules.h"

#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kiv::brain::chat {

namespace {

constexpr std::size_t buildIntentWindow = 160;
constexpr std::size_t recentImageUserMessages = 4;
constexpr std::size_t shortestModuleName = 3;

constexpr std::array<std::string_view, 9> buildVerbs { "make", "build", "create", "forge", "generate", "give me", "design", "code up", "write a" };
// The blanks and marks belong to the phrases and are not trimmed here, unlike the triggers of the
// tool filter.
constexpr std::array<std::string_view, 18> buildNouns { "mod ", "mod.", "mod,", "mod!", "module", "modules", " app ", " app.", " app,", " app!",
    "widget", "tool ", "tool.", "button", "control panel", "dashboard", "scene", "particle " };
constexpr std::array<std::string_view, 6> appOrModuleWords { "module", " app", " tool", " mod", "widget", "dashboard" };

// Starts with blank lines and a rule to stand apart from the prompt before it. The text states as
// fact that Zuraziru is off and no coder is loaded, so buildUnavailable may be set only when both
// hold.
constexpr std::string_view buildModeNotice = "\n\n---\n"
    "CRITICAL — BUILD MODE UNAVAILABLE THIS TURN:\n"
    "The user's last message asks you to make / build / forge / create something. However, Zuraziru is OFF on this machine and no "
    "coder-tier worker is loaded. You have NO forge tools, file-write tools, or module-install tools available this turn. You physically "
    "cannot save anything to disk right now.\n"
    "\n"
    "Required behavior for this turn:\n"
    "- Acknowledge honestly that you cannot build this right now   because Zuraziru is off and no coder is loaded.\n"
    "- Offer to enable Zuraziru (Settings → Zuraziru bridge) so   the user can flip it on and retry.\n"
    "- DO NOT say \"it's ready\", \"done\", \"built\", \"installed\",   \"saved\", or any phrasing that implies a module was created.   "
    "That would be a fabrication and breaks trust.";

// Speaks of an image on the current message, while visionContinuityNotice says the current turn
// has none. Setting both flags would tell the model two opposite things.
constexpr std::string_view visionUnavailableNotice = "\n\n---\n"
    "CRITICAL — VISION UNAVAILABLE THIS TURN:\n"
    "The user attached an image to their last message. However, the CC worker (which has vision) is not reachable right now — Zuraziru "
    "is OFF on this machine. The local model running this turn is text-only; the image bytes were sent but you CANNOT actually see them. "
    "You have only the filename and a \"[Image attached: ...]\" placeholder.\n"
    "\n"
    "Required behavior for this turn:\n"
    "- Tell the user honestly that you cannot see the image right   now because Zuraziru is off and the local model is text-only.\n"
    "- Offer to enable Zuraziru (Settings → Zuraziru bridge) so   the next turn can route through CC and actually look at it.\n"
    "- DO NOT invent a description of what's in the image. DO NOT   guess from the filename. DO NOT confabulate (\"I see   particles "
    "drifting…\", \"I see ribbons of light…\"). That   would be a fabrication and breaks trust.\n"
    "- It's fine to ask the user to describe what they want in   words instead while Zuraziru is off.";

constexpr std::string_view visionContinuityNotice = "\n\n---\n"
    "VISION CONTINUITY — DO NOT CONFABULATE:\n"
    "An earlier user turn in this conversation attached an image. That image was handled by a vision-capable model whose description is "
    "now part of the chat history. The CURRENT user turn does not contain an image attachment — you cannot see any image directly on this "
    "turn.\n"
    "\n"
    "If the user is asking about an image now, they mean either the most recent attachment or the one they reference by context. "
    "Required behavior:\n"
    "- Only quote details that appear verbatim in the existing   conversation history (the vision model's earlier reply).\n"
    "- If the user attached a NEW image and you don't see a fresh   description for it in this turn's context, say \"I can't   see "
    "that one — can you describe it or re-attach?\". DO NOT   reuse the description of a PRIOR image for a NEW image   just because both "
    "were called images. They are not the   same artifact.\n"
    "- If you are unsure which image the user means, ask one   short clarifying question instead of guessing.";

} // namespace

// Needs a verb together with either a noun or the assistant's name. "Make me a widget" passes by
// its noun and "kiv make it faster" by the name; "make it faster" has neither and fails.
bool detectsBuildIntent(std::string_view text)
{
    // Only the first 160 characters count, so a build word deep inside a long pasted text does not
    // make it a build request.
    const std::string kept = text::characterPrefix(text::asciiLowercased(text), buildIntentWindow);
    bool verb = text::containsAny(kept, buildVerbs);
    bool noun = text::containsAny(kept, buildNouns);
    bool addressed = kept.starts_with("kiv ") || kept.starts_with("vello ") || kept.find(" kiv ") != std::string::npos
        || kept.find(" vello ") != std::string::npos;
    return verb && (noun || addressed);
}

bool isAppOrModuleRequest(std::string_view text)
{
    return text::containsAny(text::asciiLowercased(text), appOrModuleWords);
}

// The caller must pass text already in lower case; only the names are lowered here.
bool mentionsInstalledModule(const std::vector<std::string>& moduleDisplayNames, std::string_view lowercasedText)
{
    return std::any_of(moduleDisplayNames.begin(), moduleDisplayNames.end(), [&](const std::string& name) {
        auto lower = text::asciiLowercased(name);
        // The length test must stay. The search also finds parts of words, so a module called "Ui"
        // would match "build", and an empty name would match every text.
        return text::characterCount(lower) >= shortestModuleName && lowercasedText.find(lower) != std::string_view::npos;
    });
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that a word ending the text is stored too. The size
    // test comes first and keeps text[i] in range.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == '\n' || text[i] == '\t') {
            // False between two separators in a row, so "a  b" gives two words and no empty one.
            if (i > start)
                pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

bool recentImage(const std::vector<ChatStreamRequestBody::Message>& messages)
{
    auto users = userMessages(messages);
    // The size is compared first because stepping back four from the end of a shorter list would
    // leave it. With six user messages the last four are searched, with three all of them.
    auto first = users.size() > recentImageUserMessages ? users.end() - recentImageUserMessages : users.begin();
    return std::any_of(first, users.end(), [](const ChatStreamRequestBody::Message* message) {
        return message->attachments && hasImageAttachment(*message->attachments);
    });
}

// The flags are independent, and the notices that are set follow the prompt in a fixed order.
std::optional<std::string> appendTurnNotices(std::optional<std::string> systemPrompt, const TurnNoticeFlags& flags)
{
    // Without a system prompt there is nothing to append to, so the flags have no effect and no
    // prompt is created for them.
    if (!systemPrompt)
        return systemPrompt;
    if (flags.buildUnavailable)
        *systemPrompt += buildModeNotice;
    if (flags.visionUnavailable)
        *systemPrompt += visionUnavailableNotice;
    if (flags.visionContinuity)
        *systemPrompt += visionContinuityNotice;
    return systemPrompt;
}

} // namespace kiv::brain::chat
