/*
 * Builds the prompts that ask a model to distil a chat exchange, and turns the replies into
 * checked values. An extraction reply is searched for an array in one of several tolerated shapes,
 * and each object in it is then validated on its own. An episode reply is plain text that is
 * unquoted and filtered. The prompts and the parsers share field names, categories and the skip
 * token, so a change on one side needs its match on the other. The tool tests tell which executed
 * tools count as sensitive.
 */
#include "KivMemory/Army/LibrarianExtraction.h"

#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

namespace kiv::memory {

namespace {

constexpr std::array<std::string_view, 11> kAllowedCategories = { "fact", "personal", "identity", "preference", "project",
    "technical", "episode", "reflection", "skill_learning", "creative_session", "artifact" };

// Whole families by name prefix: mail, messages, calendars, reminders,
// contacts, notes, the clipboard, the keychain and the desktop's control.
constexpr std::array<std::string_view, 10> kExcludedToolPrefixes = { "mail_", "messages_", "calendar_", "reminders_", "contacts_",
    "apple_notes_", "notes_", "clipboard_", "keychain_", "desktop_" };
// Files, the screen, input and the system's automation hooks.
constexpr std::array<std::string_view, 16> kExcludedToolNames = { "read_file", "write_file", "list_directory", "open_file",
    "finder_reveal", "screen_capture", "mouse_move", "mouse_click", "mouse_drag", "type_text", "key_press", "scroll",
    "system_open", "system_notify", "applescript_run", "run_shortcut" };

// The extraction rules tell the model the same minimum of 10, so change both together.
constexpr std::size_t kMinMemoryCharacters = 10;
constexpr double kDefaultImportance = 0.5;
constexpr std::string_view kDefaultCategory = "fact";
constexpr std::size_t kHealthHeadCharacters = 80;
constexpr std::size_t kIdentityWindowCharacters = 60;
// Must stay in lower case, because it is compared with a lowercased reply.
constexpr std::string_view kSkipToken = "<<skip>>";

constexpr std::string_view kExtractSubsystemTrace = "[ZuZ·Librarian.extract]";

// The array when `value` is an array whose every element is an object.
const json::Value* objectArray(const json::Value* value)
{
    // A null pointer is accepted, so the result of a key lookup can be passed straight in.
    if (!value || !value->is_array())
        return nullptr;
    // One stray element, as in [{...}, "x"], rejects the whole array. An empty array passes, which
    // is how {"memories": []} counts as a good reply with nothing to keep.
    bool allObjects = std::ranges::all_of(*value, [](const json::Value& element) { return element.is_object(); });
    return allObjects ? value : nullptr;
}

// The pointer returned leads into `reply`, which must outlive its use.
const json::Value* wrappedArray(const json::Value& reply, std::span<const std::string_view> keys)
{
    if (!reply.is_object())
        return nullptr;
    // Keys are tried in the order given, and one with an unusable value is passed over:
    // {"memories": null, "facts": [{...}]} yields the "facts" array.
    for (std::string_view key : keys) {
        if (const auto* found = objectArray(json::find(reply, key)))
            return found;
    }
    return nullptr;
}

// Only the text is required. A missing or malformed category, importance or entity list falls back
// to its default without costing the memory.
std::optional<ExtractedMemory> validated(const json::Value& object)
{
    auto text = json::stringIfPresent(object, "text");
    if (!text)
        return std::nullopt;
    auto memoryText = std::move(*text);
    // The length is counted in characters, not bytes: nine are refused, ten go on to the garbage
    // test.
    if (text::characterCount(memoryText) < kMinMemoryCharacters || isGarbageMemory(memoryText))
        return std::nullopt;
    ExtractedMemory memory { std::move(memoryText), std::string(kDefaultCategory), kDefaultImportance, {} };
    if (const auto* category = json::find(object, "category"); category && category->is_string()) {
        auto name = category->get<std::string>();
        // An unknown name such as "hobby" leaves the memory filed under "fact".
        if (isAllowedCategory(name))
            memory.category = std::move(name);
    }
    // A value of 1.7 becomes 1.0 and -2 becomes 0.0; the string "0.7" is not a number and leaves
    // 0.5.
    if (const auto* importance = json::find(object, "importance"); importance && importance->is_number())
        memory.importance = std::clamp(importance->get<double>(), 0.0, 1.0);
    if (const auto* entities = json::find(object, "entities"); entities && entities->is_array()) {
        // Converting a mixed array to strings would throw, so ["Oslo", 3] leaves the entities
        // empty instead of keeping part of them.
        bool allStrings = std::ranges::all_of(*entities, [](const json::Value& entity) { return entity.is_string(); });
        if (allStrings)
            memory.entities = entities->get<std::vector<std::string>>();
    }
    return memory;
}

std::string preparedExchangeText(std::string_view text)
{
    using namespace librarianprompts;
    // The first cut bounds what the sanitiser has to read. The second comes after it, so the
    // prompt limit holds whatever length the sanitiser returns.
    auto cut = text::characterPrefix(text, kExchangeCutCharacters);
    return text::characterPrefix(sanitizeMemoryForPrompt(cut), kExchangePromptCharacters);
}

// A category offered here must also stand in kAllowedCategories, or its memories are filed as
// "fact". The text stops before the rules so that the skill section can go in between.
constexpr std::string_view kExtractionInstructions = R"(You are a precise memory extraction system. Extract facts worth remembering from this conversation.
Only extract NEW, specific, useful information. Skip greetings, filler, and obvious statements.

Categories:
- fact (objective info about user or world)
- preference (user likes/dislikes/opinions/style)
- project (work/creative/technical projects)
- technical (tools/code/systems/configs)
- personal (relationships/family/life events)
- creative_session (creative decisions, visual and design preferences, what the user approved or rejected in iterative creative work — e.g. "User prefers muted earth tones over saturated colors for album art", "User rejected the third logo draft as too corporate", "User approved the glitch transition between scenes")
- artifact (an agent created or updated a canvas artifact)

For artifact memories the entities MUST include these four tags:
"artifact_id:<uuid>", "artifact_type:<type>", "artifact_version:<int>", "created_by_agent:<agent_name>"
Example: {"text": "Vee created a bar chart of monthly spending on the canvas", "category": "artifact", "importance": 0.6, "entities": ["artifact_id:3f2a9c1e-8b4d-4e0f-9a7b-1c2d3e4f5a6b", "artifact_type:chart", "artifact_version:1", "created_by_agent:Vee"]}
)";

// The key "memories" and the field names in this format are the ones the parser reads. The text
// ends in "USER: " because the user's message is appended directly after it.
constexpr std::string_view kExtractionRules = R"(

Return ONLY valid JSON in this exact format:
{"memories": [{"text": "...", "category": "...", "importance": 0.7, "entities": ["Name1", "Name2"]}]}

Rules:
- text: A clear, standalone sentence. Include names and specifics.
- importance: 0.9+ = critical identity/relationship, 0.7 = useful context, 0.5 = general, 0.3 = minor
- entities: Array of proper nouns, names, or specific identifiers mentioned (people, places, projects, tools)
- Minimum text length: 10 characters
- If nothing is worth extracting, return {"memories": []}

NEVER extract (these poison the ZuZ with ephemeral session state instead of durable facts):
- The assistant identifying itself: its self-introductions, its name, its model or maker ("I am Vello / Kiv / Claude / Qwen / Gemma", "I'm an AI assistant made by ...")
- The user addressing the assistant by a temporary nickname
- Apologies, hedges, meta-conversation
- Tool-routing or system-internal events that have no first-class meaning to the user.

USER: )";

// The skip token is spelled out here as well as in kSkipToken; changing one alone could let the
// token through as a summary. The user's message follows the closing "USER: " directly.
constexpr std::string_view kEpisodeInstructions = R"(You are the long-term memory of an artist named Brenn, building software called Kiv.
Brenn talks in fragments, swears, gives sensory direction and switches context fast; idiomatic phrases are his own voice, not requests. He is not a customer in a service interaction.

Summarize THIS specific exchange in 1–2 sentences.
- Stay strictly to what the two messages below say. No invented content; do NOT carry over phrasing from earlier sessions; no generic boilerplate.
- Capture the literal subject of the exchange.
- A short verbatim quote from Brenn if a vivid 3–10 word phrase appears in the USER message.
- The emotional register, only if one is present.
- If the exchange has no specific topic (a one-word greeting with a generic reply, TTS echo, transcription noise, a wake word with no follow-on), return exactly: <<skip>>
- Meeting-minutes phrasing such as "No decision was made", or any topic absent from the two messages, counts as skip.

Return ONLY the summary sentence(s), or the literal token <<skip>>, with no preamble or explanation.

USER: )";

} // namespace

// The span views an array with static storage, so callers may keep it.
std::span<const std::string_view> allowedCategories() { return kAllowedCategories; }

bool isAllowedCategory(std::string_view category)
{
    return std::ranges::find(kAllowedCategories, category) != kAllowedCategories.end();
}

bool isExtractionExcludedTool(std::string_view toolName)
{
    // These names must match in full and in the same letter case, unlike the prefixes below.
    if (std::ranges::find(kExcludedToolNames, toolName) != kExcludedToolNames.end())
        return true;
    // "mail_send" is caught by "mail_". An empty prefix would match every tool, so the declared
    // array size must not exceed the number of prefixes listed.
    return std::ranges::any_of(kExcludedToolPrefixes, [&](std::string_view prefix) { return toolName.starts_with(prefix); });
}

std::vector<std::string> sensitiveToolsUsed(const std::set<std::string, std::less<>>& executedToolNames)
{
    std::vector<std::string> used;
    // The set is sorted and free of duplicates, so the same tools give the same list in the same
    // order.
    for (const auto& name : executedToolNames) {
        if (isExtractionExcludedTool(name))
            used.push_back(name);
    }
    return used;
}

std::string extractionSkippedLine(const std::vector<std::string>& sensitiveTools)
{
    // For "mail_send" and "read_file" the line ends in "sensitive tools: mail_send, read_file".
    return "Extraction skipped — sensitive tools: " + fmt::format("{}", fmt::join(sensitiveTools, ", "));
}

std::vector<ExtractedMemory> parseExtracted(const json::Value& objects)
{
    std::vector<ExtractedMemory> memories;
    if (!objects.is_array())
        return memories;
    for (const auto& object : objects) {
        // Elements that are not objects are skipped one by one, so this function also copes with
        // arrays that objectArray would refuse.
        if (!object.is_object())
            continue;
        if (auto memory = validated(object))
            memories.push_back(std::move(*memory));
    }
    return memories;
}

// Tries the reply as it stands, then without code fences, and in both rounds a bare array before a
// wrapped one. The first usable shape decides, even if validation then drops every object, so an
// empty list is a success and an error means that the reply was unreadable or had no known shape.
Expected<std::vector<ExtractedMemory>> parseExtractionReply(std::string_view reply, std::string_view model, const ArmyLog& log)
{
    log.trace(fmt::format("{} queryOllama returned {} chars (model={})", kExtractSubsystemTrace, text::characterCount(reply), model));
    if (!text::isValidUtf8(reply)) {
        log.trace(fmt::format("{} response not utf8 — dropping", kExtractSubsystemTrace));
        return fail(fmt::format("extraction response was not UTF-8 (model={})", model));
    }
    auto accepted = [&](const json::Value& objects, std::string_view shape) {
        auto memories = parseExtracted(objects);
        // The gap between raw and kept is the number of objects that validation refused.
        log.trace(fmt::format("{} parsed {} — raw={} kept={}", kExtractSubsystemTrace, shape, objects.size(), memories.size()));
        return memories;
    };
    static constexpr std::string_view kWrappedKeys[] = { "memories", "facts", "items" };
    // After fence stripping only "memories" is accepted as a wrapper; "facts" and "items" count
    // only in the first round.
    static constexpr std::string_view kFenceWrappedKeys[] = { "memories" };
    if (auto parsed = json::parse(reply)) {
        if (const auto* array = objectArray(&*parsed))
            return accepted(*array, "top-level array");
        if (const auto* array = wrappedArray(*parsed, kWrappedKeys))
            return accepted(*array, "wrapped array");
    }
    if (auto parsed = json::parse(withoutCodeFences(reply))) {
        if (const auto* array = objectArray(&*parsed))
            return accepted(*array, "via code-fence strip");
        if (const auto* array = wrappedArray(*parsed, kFenceWrappedKeys))
            return accepted(*array, "via code-fence wrapped");
    }
    // The reply's head goes to the health state the user sees, never into the log.
    log.trace(fmt::format("{} JSON parse FAILED on response — length={}", kExtractSubsystemTrace, text::characterCount(reply)));
    return fail(fmt::format("extraction JSON parse failed (model={}, head={})", model, text::characterPrefix(reply, kHealthHeadCharacters)));
}

// Looks for two patterns, both case-insensitive and anchored at the start: a first-person opening
// with a telltale term soon after it, or an assistant-like subject with a naming phrase anywhere
// in the text.
bool looksLikeAssistantIdentityClaim(std::string_view text)
{
    const std::string folded = text::lowercased(text);
    const std::string lower(text::trimmed(folded, text::kSpacesAndTabs));
    if (lower.empty())
        return false;
    for (std::string_view prefix : { "i am ", "i'm " }) {
        if (!lower.starts_with(prefix))
            continue;
        auto window = text::characterPrefix(std::string_view(lower).substr(prefix.size()), kIdentityWindowCharacters);
        if (text::containsAny(window, { "ai ", "ai,", "ai.", "ai\n", "model", "assistant", "language model", "made by", "trained by",
                "developed by", "from " }))
            return true;
    }
    bool speaksOfAssistant = std::ranges::any_of(
        std::initializer_list<std::string_view> { "assistant ", "the assistant ", "ai assistant ", "the ai ", "the model ", "the bot ", "the agent " },
        [&](std::string_view prefix) { return lower.starts_with(prefix); });
    // Both halves are needed: "The model railway club meets on Friday" starts like a match but
    // holds no naming phrase, so it is not a claim.
    return speaksOfAssistant
        && text::containsAny(lower, { "named itself", "calls itself", "called itself", "identifies as", "identified as", "identifies itself",
            "is from ", "is made by ", "is trained by ", "is developed by ", "is an ai", "is a language model" });
}

// Pairs entities within one memory, not across memories. Three entities A, B, C give A-B, A-C and
// B-C, and fewer than two give nothing. Repeated pairs are kept.
std::vector<CoMentionLink> coMentionLinks(std::span<const ExtractedMemory> memories)
{
    std::vector<CoMentionLink> links;
    for (const auto& memory : memories) {
        for (std::size_t i = 0; i < memory.entities.size(); ++i) {
            for (std::size_t j = i + 1; j < memory.entities.size(); ++j)
                links.push_back({ memory.entities[i], memory.entities[j] });
        }
    }
    return links;
}

std::optional<std::string> cleanEpisodeSummary(std::string_view reply)
{
    std::string summary = text::trimmedWhitespace(reply);
    // The size test matters for a lone quote mark, whose front and back are the same character:
    // size() - 2 would wrap around.
    auto quotedWith = [&](char quote) { return summary.size() > 1 && summary.front() == quote && summary.back() == quote; };
    if (quotedWith('"') || quotedWith('\''))
        summary = text::trimmedWhitespace(std::string_view(summary).substr(1, summary.size() - 2));
    // Quotes are removed first, so a quoted skip token is recognised too. The prefix test also
    // discards a token followed by an explanation.
    if (summary.empty() || text::lowercased(summary).starts_with(kSkipToken) || isGarbageMemory(summary))
        return std::nullopt;
    return summary;
}

namespace librarianprompts {

std::string skillContext(std::span<const std::string> activeSkillIDs)
{
    // Without active skills the prompt gets no skill_learning request at all.
    if (activeSkillIDs.empty())
        return {};
    return "\nActive skills in this conversation: [" + fmt::format("{}", fmt::join(activeSkillIDs, ", "))
        + "]\nAlso extract skill_learning memories: techniques, patterns, or insights learned while using a skill. "
          "Tag each such memory with the skill id as an entity, for example \"skill:web-researcher\".";
}

std::string extractionPrompt(std::string_view userMessage, std::string_view assistantResponse,
    std::span<const std::string> activeSkillIDs)
{
    // The order is fixed by how the pieces end: the rules close with the "USER: " label, so
    // nothing may come between them and the user's message.
    std::string prompt(kExtractionInstructions);
    prompt += skillContext(activeSkillIDs);
    prompt += kExtractionRules;
    prompt += preparedExchangeText(userMessage);
    prompt += "\nASSISTANT: ";
    prompt += preparedExchangeText(assistantResponse);
    return prompt;
}

std::string episodePrompt(std::string_view userMessage, std::string_view assistantResponse)
{
    std::string prompt(kEpisodeInstructions);
    // Each message has its own limit, so a long user message cannot crowd out the answer; text
    // past the limit does not reach the model.
    prompt += text::characterPrefix(userMessage, kEpisodePromptCharacters);
    prompt += "\nASSISTANT: ";
    prompt += text::characterPrefix(assistantResponse, kEpisodePromptCharacters);
    return prompt;
}

} // namespace librarianprompts

} // namespace kiv::memory
