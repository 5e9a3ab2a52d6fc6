/*
 * Classifies the user's wording with fixed phrase lists and supplies the short texts that go with
 * the outcome. The detectors trim and lower-case their input, then look for creation phrases,
 * module words or a form of address to the coding agent. The acknowledgement functions map a
 * reason code or a capability to a line picked at random, so callers can't rely on the exact
 * wording. modulePatchContract instead fills one fixed prompt with the module's ID and folder.
 * Apart from the constant tables no state is shared between calls.
 */
#include "KivBrain/Chat/Policy/IntentDetectors.h"

#include "KivText/Text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <span>

namespace kiv::brain::chat {

namespace {

// The size must equal the number of entries. A missing entry would leave an empty view at the end,
// and an empty phrase is found in any text, so asksForModule would see a creation phrase
// everywhere. Entries ending in a blank need a following word: "make a " does not match "make
// apples".
constexpr std::array<std::string_view, 48> creationPhrases {
    "make me a", "make me an", "make a ", "make an ",
    "build me a", "build me an", "build a ", "build an ",
    "create me a", "create me an", "create a ", "create an ",
    "design me a", "design me an", "design a ", "design an ",
    "generate me a", "generate me an", "generate a ", "generate an ",
    "draw me a", "draw me an", "draw a ", "draw an ",
    "render me a", "render me an", "render a ", "render an ",
    "write me a", "write me an", "write a ", "write an ",
    "code me a", "code me an", "code a ", "code an ",
    "publish ", "install ", "ship ",
    "module that", "app that", "tool that",
    "i want a ", "i want an ", "i need a ", "i need an ", "give me a ", "give me an ",
};

// Compared with whole words made of letters only, so an entry containing a blank, digit or hyphen
// could never match.
constexpr std::array<std::string_view, 40> moduleKinds {
    "app", "application", "module", "mod", "tool", "widget", "page", "webpage", "website", "site", "game", "tracker",
    "timer", "dashboard", "calculator", "visualizer", "visualiser", "simulator", "simulation", "synth", "synthesizer",
    "piano", "player", "editor", "clock", "stopwatch", "counter", "canvas", "scene", "animation", "plugin", "extension",
    "utility", "planner", "organizer", "organiser", "viewer", "converter", "drum", "sequencer",
};

// Stripped once each, in this order, only while at the front.
constexpr std::array<std::string_view, 7> fillerWords { "uh ", "um ", "hey ", "hello ", "hi ", "ok ", "okay " };

// Each name carries its separator, which keeps "ccache is broken" from counting as an address.
constexpr std::array<std::string_view, 10> addressPrefixes {
    "cc,", "cc ", "cc.", "cece,", "cece ", "cece.", "claude code,", "claude code ", "claudecode,", "claudecode ",
};

// Tested against the text before fillers are removed. These entries need no separator after the
// name, so a plain "hey cc" counts, and "hey, cc" is covered although the filler "hey " does not
// match it.
constexpr std::array<std::string_view, 5> greetingPrefixes { "hey cc", "hey, cc", "hey cece", "hey, cece", "hey claude code" };

constexpr std::array<std::string_view, 5> creationAckLines {
    "On it — building that for you. Usually 3-5 minutes.",
    "Got it. Forging that now — give me a few minutes.",
    "Building. Hang tight — this takes a few minutes.",
    "On it. Plan for 3-5 minutes, longer if it's intricate.",
    "Spinning that up — I'll surface progress as it builds.",
};
constexpr std::array<std::string_view, 3> modifyModAckLines {
    "On it — patching the mod now.",
    "Got it. Editing in place — should be quick.",
    "Working on that change. Watch the canvas for the update.",
};
constexpr std::array<std::string_view, 3> attachmentVisionAckLines {
    "Looking at that for you…",
    "Got it — let me read it.",
    "On it. Pulling that in now.",
};
constexpr std::array<std::string_view, 3> ccAddressedAckLines { "Here. Working on it.", "Got you. Standby.", "On it." };
constexpr std::array<std::string_view, 3> boltAckLines { "On it.", "Working on it.", "Standby — pulling tools in." };
constexpr std::array<std::string_view, 3> otherAckLines { "On it.", "Working on it.", "Standby." };
// Used only when an empty list is passed to pickAtRandom.
constexpr std::string_view fallbackAck = "On it.";

// Creative app sizes are offered in whole hundreds of megabytes.
constexpr int offerSizeStepMB = 100;

// Returns an index from 0 to count - 1. The count must be at least 1, because 0 - 1 wraps around
// to the largest size and the index would run past the list.
std::size_t randomIndex(std::size_t count)
{
    std::random_device device;
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(device);
}

std::string pickAtRandom(std::span<const std::string_view> lines)
{
    if (lines.empty())
        return std::string(fallbackAck);
    return std::string(lines[randomIndex(lines.size())]);
}

// Drops leading code points that are punctuation or white space.
std::string_view withoutLeadingPunctuation(std::string_view text)
{
    // U8_NEXT works on unsigned bytes with 32-bit offsets, hence the two conversions.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 character = 0;
        U8_NEXT(bytes, next, length, character);
        // U8_NEXT gives a negative value for malformed UTF-8, which ends the scan there. As start
        // moves only after a whole code point has been accepted, the cut never splits a character.
        // "— cc, fix it" loses the dash and the blank and becomes "cc, fix it".
        if (character < 0 || !(u_ispunct(character) || u_isUWhiteSpace(character)))
            break;
        start = next;
    }
    return text.substr(static_cast<std::size_t>(start));
}

std::string_view creativeKindPhrase(CreativeCapability capability)
{
    switch (capability) {
    case CreativeCapability::imageGeneration:
        return "an image tool";
    case CreativeCapability::musicGeneration:
        return "a music tool";
    case CreativeCapability::videoGeneration:
        return "a video tool";
    case CreativeCapability::speechSynthesis:
        return "a speech tool";
    }
    // Reached only for a value outside the cases above; without it such a value would run off the
    // end of the function.
    return "a tool";
}

} // namespace

std::string recentUserText(const std::vector<ChatStreamRequestBody::Message>& messages)
{
    // A null pointer stands for "no user message" and becomes the empty string.
    const ChatStreamRequestBody::Message* message = lastUserMessage(messages);
    return message ? message->content.flattenedText() : std::string();
}

bool looksLikeCreationIntent(std::string_view text)
{
    const std::string cleaned = text::lowercased(text::trimmedWhitespace(text));
    // Text of nothing but white space is empty after trimming and asks for nothing.
    if (cleaned.empty())
        return false;
    return text::containsAny(cleaned, creationPhrases);
}

std::span<const std::string_view> moduleKindWords()
{
    // The view points at a constant table that exists for the whole run, so callers may keep it.
    return moduleKinds;
}

bool asksForModule(std::string_view text)
{
    const std::string cleaned = text::lowercased(text::trimmedWhitespace(text));
    std::size_t from = std::string::npos;
    // npos is the largest size value, so min ignores phrases that are not found and ends with the
    // earliest hit, or with npos when there is none.
    for (auto phrase : creationPhrases)
        from = std::min(from, cleaned.find(phrase));
    if (from == std::string::npos)
        return false;
    // The object is read word by word from the phrase on ("module that"
    // names it itself), a plural as its singular.
    const std::string_view rest = std::string_view(cleaned).substr(from);
    // Looks at each word from the phrase onwards, not just the next one. "Make me a small drum
    // machine" succeeds at "drum", while in "my timer broke, write a poem" the timer stands before
    // the phrase and is not considered.
    std::size_t at = 0;
    while (at < rest.size()) {
        // The cast matters because isalpha is undefined for negative char values, which bytes of
        // non-ASCII text can be.
        while (at < rest.size() && !std::isalpha(static_cast<unsigned char>(rest[at])))
            ++at;
        auto end = at;
        while (end < rest.size() && std::isalpha(static_cast<unsigned char>(rest[end])))
            ++end;
        std::string_view word = rest.substr(at, end - at);
        const auto isKind = [](std::string_view candidate) { return std::ranges::find(moduleKinds, candidate) != moduleKinds.end(); };
        // The word is tried as written first, so "canvas" matches despite its final s; "timers"
        // matches after losing one. The word is empty when the text ends in something other than a
        // letter, as in "make a !".
        if (!word.empty() && (isKind(word) || (word.ends_with('s') && isKind(word.substr(0, word.size() - 1)))))
            return true;
        // Continuing from the end of the word guarantees progress, so the loop finishes.
        at = end;
    }
    return false;
}

bool userAddressedCC(std::string_view text)
{
    const std::string cleaned = text::lowercased(text::trimmedWhitespace(text));
    if (cleaned.empty())
        return false;
    // The remainder is a view into cleaned, which therefore has to stay unchanged and alive until
    // the tests below are done.
    std::string_view remainder = withoutLeadingPunctuation(cleaned);
    // One pass in table order: "um hey cc, look" loses "um ", then "hey ", and "cc, look" matches
    // the prefix "cc,".
    for (std::string_view filler : fillerWords) {
        if (remainder.starts_with(filler))
            remainder.remove_prefix(filler.size());
    }
    if (text::startsWithAny(remainder, addressPrefixes))
        return true;
    // Uses the full cleaned text, because the loop above has already removed "hey " from the
    // remainder.
    return text::startsWithAny(cleaned, greetingPrefixes);
}

std::string creationAck(std::string_view reason)
{
    if (reason == reasonCreationIntent || reason == reasonAutoCreation)
        return pickAtRandom(creationAckLines);
    if (reason == reasonModifyMod)
        return pickAtRandom(modifyModAckLines);
    if (reason == reasonAttachmentVision)
        return pickAtRandom(attachmentVisionAckLines);
    if (reason == reasonIOSCCAddressed)
        return pickAtRandom(ccAddressedAckLines);
    if (reason == reasonIOSBolt || reason == reasonDesktopBolt)
        return pickAtRandom(boltAckLines);
    // Serves unknown reasons, so a new reason code works without its own table until a branch is
    // added above.
    return pickAtRandom(otherAckLines);
}

// Groups the reasons as creationAck does, except that requests addressed to the coding agent share
// the final name with unknown reasons. A new reason needs a look at both functions.
std::string progressPillName(std::string_view reason)
{
    if (reason == reasonCreationIntent || reason == reasonAutoCreation)
        return "forge";
    if (reason == reasonModifyMod)
        return "patch";
    if (reason == reasonAttachmentVision)
        return "look";
    if (reason == reasonIOSBolt || reason == reasonDesktopBolt)
        return "tools";
    return "claude_code";
}

std::string creativeOfferAck(CreativeCapability capability, const CreativeProvider& suggestion)
{
    const std::string_view kind = creativeKindPhrase(capability);
    const std::string& name = suggestion.displayName;
    // Integer division drops the part below a full step before multiplying back, so the size is
    // rounded down: 1250 / 100 * 100 gives 1200.
    const int roundedSizeMB = suggestion.approximateSizeMB / offerSizeStepMB * offerSizeStepMB;
    // The wordings use different values: the first two name the kind of tool, the third the size
    // instead.
    const std::array<std::string, 3> offers {
        fmt::format("I don't have {} installed yet. Want me to grab {}?", kind, name),
        fmt::format("I'll need {} for that. {} is the easiest one — install it?", kind, name),
        fmt::format("I can pull in {} so I can do that. Worth the ~{}MB?", name, roundedSizeMB),
    };
    return offers[randomIndex(offers.size())] + "\n";
}

std::string modulePatchContract(std::string_view activeAppID, std::string_view publishedModulesDirectory)
{
    // The coding agent runs on this machine, so it is shown where the
    // published bundles really live.
    const std::string publishedFolder = std::string(publishedModulesDirectory) + "/";
    // Argument 0 is the module's ID and argument 1 its parent folder: "clock" and "/srv/mods" give
    // "/srv/mods/clock/<latest-iso-stamp>/". The slash is added unconditionally, so the directory
    // should come without one. Literal braces in the text must be doubled, as in the
    // window.kivControls example, or the formatter takes them for placeholders. The result ends
    // right after "Patch." without a line feed, so any separator before the user's request is up
    // to the caller.
    return fmt::format(
        R"kiv(## MODULE PATCH CONTRACT — read this before responding

The user is iterating on their currently-active module: `{0}`. Your job is to EDIT the existing published bundle in place. Do NOT publish a new module, and do NOT describe the change in prose instead of making it. You already know which module this is (`{0}`) and where it lives, so never ask the user for a filename or a folder — that's the #1 failure mode here.

Question versus change: if the user is ASKING something ("why won't it play", "what do you need", "diagnose the reload"), do not patch. Introspect instead with `mod_eval` and `forge_published_read` and report what you found. Only a request for a change runs the patch flow below. Never bounce back with "what file?".

Operating the live module: use `mod_eval` to run JavaScript inside the running canvas. Never simulate the OS mouse or keyboard. When the user says "play it", "press the keys" or "run it", do it at once through `mod_eval` and report the result in one sentence.

Control surface: first probe `typeof window.kivControls` with `mod_eval`. If it is absent, read the source, then patch it to expose its interactive functions by appending an assignment such as `window.kivControls = {{ play, resumeAudio, keys }};` — the patch hot-reloads the module — and then call it. Never click canvas meshes.

Audio: a programmatic click is not a user gesture, so a Web Audio module's context starts suspended. Resume it (`ctx.resume()`) in the same `mod_eval` call before you trigger any notes.

Close the loop: after triggering anything, read back proof with a follow-up `mod_eval`. For audio, only report that it is playing once the context state is "running" and a note actually fired. For visuals, read back the value you changed. Never report success on faith.

### Canonical flow (use these MCP tools — they exist)

1. `forge_published_list` — find the latest published timestamp for `{0}`. The bundle directory is `{1}{0}/<latest-iso-stamp>/`.
2. `forge_published_files` with targetAppId `{0}` and that timestamp — find the file to change (typically `Sources/ModuleEntry.cpp` for logic, or `Resources/canvas-source.html` for the rendered scene).
3. `forge_published_read` with relativePath — read the current contents before you touch anything.
4. `forge_published_patch` with targetAppId, timestamp, relativePath, old_string and new_string. old_string must be unique in the file. A successful patch answers `requiresReload: true`; the host reloads the module's web view when the bundle's manifest modification time changes.
5. Optionally `forge_install` with the same manifest path to rebuild the library, for structural changes only. HTML/JS/CSS edits do not need it.

### Reply shape (mandatory)

One short sentence confirming what changed. No lists, no re-description of the module, no headings.

### Forbidden

- Publishing a new draft (`forge_draft_create` / `forge_publish`).
- Describing a change instead of making it (questions excepted, see above).
- Pretending a failed patch succeeded. Surface it as "Patch failed: <reason>".
- Editing anything outside the bundle directory.
- Saving the module as a standalone file or sending the user to a browser — "Kiv is the only surface" — unless the user explicitly asks to export.

After this block the user's actual change request follows. Patch.)kiv",
        activeAppID, publishedFolder);
}

} // namespace kiv::brain::chat
