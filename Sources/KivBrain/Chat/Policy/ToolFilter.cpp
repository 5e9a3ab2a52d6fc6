/*
 * Narrows the tool catalogue for a turn by matching the user's lowercased text against a table of
 * phrase rules, and separately strips what an outside sender may not use. filterToolsByIntent has
 * admittedTools gather names and prefixes, then copies the matching catalogue entries in their own
 * order. Rules marked alongside are gathered first; the capped ones follow in table order, each
 * tested against the room left. The other public function goes by capability instead of text, and
 * neither calls the other, so a caller that needs both limits has to apply both. Nothing is kept
 * between calls.
 */
#include "KivBrain/Chat/Policy/ToolFilter.h"

#include "KivBrain/Chat/Prompt/VerbatimRecallQuery.h"
#include "KivBrain/Chat/Wire/ClientSource.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivText/Text.h"
#include "KivText/Words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace kiv::brain::chat {

namespace {

using Phrases = std::span<const std::string_view>;

// Admitted before a rule is looked at, so a text that matches no trigger still gets these. They
// count towards the cap: with all three in the catalogue, the first capped rule starts from 3, not
// 0.
constexpr std::array<std::string_view, 3> memoryTools { "zuz_recall", "memory_recall", "memory_search" };
// Given by the web rule and by the recall shortcut in admittedTools. The names are spelled out
// because the web designer's tools begin with web_ too, and a prefix would bring in that whole
// family.
constexpr std::array<std::string_view, 2> webTools { "web_search", "web_fetch" };

// Measuring and tuning the assistant's own memory recall, in the lab's own
// terms: "retriever" alone is as often a dog.
constexpr std::array<std::string_view, 16> memoryLabTriggers {
    "retrieval evaluation", "retrieval eval", "retrieval lab", "retrieval benchmark", "retrieval quality", "memory retriever",
    "retriever config", "retriever knob", "retriever settings", "recall@", "memory eval", "evaluate my memory", "memory benchmark",
    "research loop", "seed a corpus", "fixture set",
};
// A rule's tools are admitted together or not at all, so these eleven join as one block; with the
// three memory tools they make 14 of the 30.
constexpr std::array<std::string_view, 11> memoryLabTools {
    "memory_eval_list", "memory_eval_baseline", "memory_eval_sandbox", "memory_eval_seed_fixtures", "memory_eval_seed_corpus",
    "memory_research_start", "memory_research_status", "memory_research_stop", "memory_retriever_get_config", "memory_retriever_promote",
    "memory_retriever_reset_config",
};

// This rule stands first among the capped ones, so when it fires its tools are taken whatever the
// alongside families have already used up. Moving it down the table would make it compete for
// room.
constexpr std::array<std::string_view, 16> webTriggers {
    "web search", "search the web", "search for", "search online", "look up", "look it up", "look that up",
    "find information", "google", "search google", "check online", "what does the web say",
    "what does google say", "can you search", "do a search", "run a search",
};
// Site words; a site with a photo or built for a shop is still the web designer's.
constexpr std::array<std::string_view, 18> webDesignerTriggers {
    "website", "web site", "webpage", "web page", "landing page", "homepage", "home page", "portfolio site", "my site",
    "the site", "web designer", "web project", "html", "css", "showroom", "gallery page", "web gallery", "my creations",
};
// The longest tool list in the table. Together with the memory tools it fills 20 of the 30 places,
// so the rules after it share the remaining 10, less whatever the alongside families take.
constexpr std::array<std::string_view, 17> webDesignerTools {
    "web_project_create", "web_project_list", "web_project_delete", "web_project_publish", "web_file_list", "web_file_read",
    "web_file_write", "web_file_delete", "web_screenshot", "web_template_list", "web_template_import", "web_template_import_url",
    "web_template_delete", "web_creation_list", "web_creation_inject", "web_gallery_create", "web_project_audit",
};
// The app-making phrases in appControlExclusions stand here as well. That pairing hands "build me
// an app" over from app control to this rule; a phrase added only to the exclusions would leave
// such a request with neither family. The word "build" also fires the code rule, so the offer is 3
// + 12 + 8 = 23.
constexpr std::array<std::string_view, 19> moduleTriggers {
    " module", "module ", "modules", "make me an app", "build me an app", "create an app", "create me an app",
    "make me a app", "build me a app", "kiv app", "new app", "another app", "build a new app", "make a new app",
    "ruzudi rodiz", "didodura", "app forge", "forge_", "forge a ",
};
constexpr std::array<std::string_view, 12> moduleTools {
    "forge_draft_list", "forge_draft_create", "forge_draft_select", "forge_file_list", "forge_file_read",
    "forge_file_write", "forge_file_delete", "forge_publish", "forge_install", "forge_uninstall",
    "forge_installed_list", "forge_published_list",
};
constexpr std::array<std::string_view, 15> imageTriggers {
    "image", "picture", "photo", "illustration", "render an", "render a ", "render me", "paint", "painting",
    "draw ", "drawing", "sketch ", "doodle", "logo", "poster",
};
constexpr std::array<std::string_view, 2> imageTools { "generate_image", "generate_image_b64" };
// Avatar requests often say "image" too; they belong to the avatar rule.
constexpr std::array<std::string_view, 1> imageRuleExclusions { "avatar" };
// Only the word "avatar" shuts out the image rule. A text such as "an image of a talking head"
// fires both rules and gets the image and the avatar tools, 3 + 2 + 3 = 8.
constexpr std::array<std::string_view, 23> avatarTriggers {
    "avatar", "mechanical orb", "audio-reactive", "audio reactive", "react to audio", "respond to audio",
    "respond to sound", "audiovisual", "three.js", "threejs", "talking head", "react to my voice",
    "react to mic", "lip sync", "lip-sync", "3d interactive", "3-d interactive", "interactive 3d",
    "interactive 3-d", "drag rotate", "drag to rotate", "rotate it", "click and drag",
};
constexpr std::array<std::string_view, 3> avatarTools { "avatar_create", "avatar_modify", "avatar_list" };
// These phrases also feed drawingRuleExclusions, so one added here changes when the drawing tools
// are withheld, not only when the tween tool is offered.
constexpr std::array<std::string_view, 15> tweenTriggers {
    "tween", "in-between", "inbetween", "interpolate between", "animate the drawing", "animate this drawing",
    "animate the dancer", "animate the figure", "animate between", "animate from", "drawing into",
    "drawing turn into", "morph between", "tooncraft", "toon craft",
};
constexpr std::array<std::string_view, 1> tweenTools { "animate_drawing_pair" };
// Like the tween phrases, these withhold the drawing tools. The image and video rules are not
// withheld: "turn this photo into a video" gets 3 + 2 + 1 + 10 = 16 tools.
constexpr std::array<std::string_view, 23> animateImageTriggers {
    "animate this photo", "animate the photo", "animate photo", "animate this image", "animate the image",
    "animate image", "animate this picture", "animate the picture", "bring to life", "bring it to life",
    "bring this to life", "video from image", "video from this image", "video from this photo",
    "make a video from", "turn this into a video", "turn this photo into", "wan ", " wan", "wan2", "ti2v",
    "make it move", "give it motion",
};
constexpr std::array<std::string_view, 1> animateImageTools { "animate_image" };
// "Split the sheet" shows why these phrases exclude the drawing rule: "sheet" alone would fire it,
// but here the sheet already exists, so only extract_figures joins the memory tools.
constexpr std::array<std::string_view, 16> extractTriggers {
    "extract", "extract figures", "extract the figures", "extract the dancers", "extract dancers",
    "split the sheet", "split the triptych", "split it", "cut out", "cut them out", "cut each",
    "isolate the figures", "isolate the dancers", "separate the figures", "separate the dancers",
    "segment the figures",
};
constexpr std::array<std::string_view, 1> extractTools { "extract_figures" };
// Several of these words fire other rules too. "Sketch a dancer" gives the image, drawing and
// generative art tools, 3 + 2 + 2 + 4 = 11, and the canvas family beside them.
constexpr std::array<std::string_view, 16> drawingTriggers {
    "draw", "drawing", "drawings", "sketch", "sketches", "line drawing", "continuous line", "ink drawing",
    "dancer", "dancers", "ballet", "corvanel", "cor vanel", "triptych", "sheet", "layout",
};
constexpr std::array<std::string_view, 2> drawingTools { "bloom_triptych", "bloom_drawing" };

// Joins phrase lists at compile time, so that one exclusion span can cover several rules' triggers
// without a second copy to keep in step. It needs at least one list, because a fold over + has no
// value for an empty pack.
template <std::size_t... Sizes>
constexpr auto joinedPhrases(const std::array<std::string_view, Sizes>&... lists)
{
    // The sizes add up in the type: the three lists joined below give 15 + 23 + 16 = 54 entries.
    std::array<std::string_view, (Sizes + ...)> joined {};
    // Where the next list begins. The comma fold runs from left to right, so each copy finishes
    // before the offset moves: 0, 15, 38 and at last 54.
    std::size_t at = 0;
    ((std::ranges::copy(lists, joined.begin() + static_cast<std::ptrdiff_t>(at)), at += lists.size()), ...);
    return joined;
}

// A drawing the user wants tweened, animated or cut up is one already made:
// the drawing words in such a text ("the dancers", "that triptych") name it.
constexpr auto drawingRuleExclusions = joinedPhrases(tweenTriggers, animateImageTriggers, extractTriggers);
constexpr std::array<std::string_view, 1> bloomTriggers { "bloom" };
// Also in sculptureTools. Names are kept in a set, so "a bloom sculpture" fires both rules and
// still yields four sculpture tools, not five.
constexpr std::array<std::string_view, 1> bloomTools { "sculpture_bloom" };
constexpr std::array<std::string_view, 14> sculptureTriggers {
    "sculpture", "motion sculpture", "volumetric", "stacked silhouette", "stacked figure", "blender export",
    "3d figure", "3d model", "3d print", "stl", "voxel", "statue", "bust", "figurine",
};
constexpr std::array<std::string_view, 4> sculptureTools { "sculpture_bloom", "sculpture_create", "sculpture_modify", "sculpture_from_poses" };
constexpr std::array<std::string_view, 6> generativeArtTriggers { "p5", "p5.js", "sketch", "shader", "generative art", "svg art" };
constexpr std::array<std::string_view, 4> generativeArtTools { "art_render", "art_iterate", "art_gallery", "art_export" };
// Not "clip": it would take the clipboard's requests.
constexpr std::array<std::string_view, 7> videoTriggers { "video", "stylize", "ebsynth", "keyframe", "movie", "footage", "runway" };
// With a site in the same text these ten reach the cap exactly, 3 + 17 + 10 = 30, and are still
// taken. One more tool from another family, or one more name here, would keep them out.
constexpr std::array<std::string_view, 10> videoTools {
    "runway_generate_video", "video_extract_frames", "video_apply_preset", "video_reassemble", "video_animate_preset",
    "video_animate_ebsynth", "video_animate_ebsynth_multi", "video_stylize_frame", "video_animate_generative", "video_ebsynth_status",
};
// Whole-word matching keeps these short words usable: "beats" fires the rule through its plural,
// "beaten" does not.
constexpr std::array<std::string_view, 11> musicTriggers {
    "song", "music", "track", "beat", "melody", "instrumental", "compose", "soundtrack", "lo-fi", "lofi", "lo fi",
};
constexpr std::array<std::string_view, 1> musicTools { "generate_music" };
// "git" is not a whole word in "github", so "github release" alone does not bring in the git
// tools.
constexpr std::array<std::string_view, 6> releaseTriggers {
    "release downloads", "download count", "download stats", "release stats", "how many downloads", "github release",
};
constexpr std::array<std::string_view, 1> releaseTools { "github_release_stats" };
// These phrases name the agent being addressed, but the rest of the text still counts: "ask cc to
// fix the build" also fires the code rule and gets 3 + 3 + 8 = 14 tools.
constexpr std::array<std::string_view, 20> codingAgentTriggers {
    "tell zuraziru", "have zuraziru", "ask zuraziru", "send to zuraziru", "zuraziru to", "dispatch to zuraziru",
    "tell cc", "tell claude code", "tell claude-code", "tell claude to", "have cc", "have claude code",
    "ask cc", "ask claude code", "send to cc", "send to claude code", "dispatch to cc", "claude code to",
    "cc to ", "harness ",
};
constexpr std::array<std::string_view, 3> codingAgentTools { "harness_enqueue", "harness_run_and_wait", "harness_status" };
constexpr std::array<std::string_view, 6> shellTriggers {
    "run the command", "run this command", "shell", "terminal", "command line", "execute ",
};
constexpr std::array<std::string_view, 1> shellTools { "execute_shell" };
constexpr std::array<std::string_view, 7> gitTriggers { "git", "commit", "branch", "staged", "diff", "repository", "repo " };
constexpr std::array<std::string_view, 6> gitTools { "git_status", "git_diff", "git_log", "git_branch", "git_stage", "git_commit" };
// Everyday words such as "build" and "test" fire this rule, which is why it stands near the end of
// the table and gives way to the web designer's triggers.
constexpr std::array<std::string_view, 15> codeTriggers {
    "code", "refactor", "debug", "build", "test", "compile", "codebase", "symbol", "function", "imports",
    "code index", "reindex", "file tree", "which file", "declared",
};
// Shared by two rules. When both fire the names merge in the set, so the second adds nothing to
// the count.
constexpr std::array<std::string_view, 8> codeTools {
    "zuraziru", "code_search", "code_context", "code_diff", "code_analyze", "code_index_refresh", "code_index_tree", "code_index_search",
};
// The parts of a program and questions about its changes name code without
// the word: "what changed in my last commit of the parser".
constexpr std::array<std::string_view, 3> codeSubjectTriggers { "parser", "compiler", "what changed" };

constexpr std::array<std::string_view, 16> canvasTriggers {
    "canvas", "draw", "sketch", "diagram", "chart", "graph", "plot", "show me", "visualise", "visualize",
    "visualisation", "visualization", "whiteboard", "flowchart", "mind map", "on screen",
};
// A family given by prefix grows with the catalogue: a new canvas_ tool is offered without a
// change here, though it also leaves less room for the capped rules.
constexpr std::string_view canvasToolPrefix = "canvas_";
constexpr std::array<std::string_view, 9> speechTriggers {
    "say ", "read aloud", "read it aloud", "read this aloud", "read that aloud", "out loud", "speak", "read it to me",
    "read this to me",
};
constexpr std::array<std::string_view, 1> speechTools { "speak_text" };
// The built-in apps by their names, and a request naming an app.
constexpr std::array<std::string_view, 24> appControlTriggers {
    "app_", " app ", " app.", " app,", " app?", " apps", "kiv.", "ai.qavo.", "open the", "show the", "change the", "switch the",
    "settings", "wiki", "agents app", "chats app", "creations", "music studio", "legacy capsule", "vovuvirodi", "web designer",
    "models app", "mods app", "launchpad",
};
// The underscore matters: a bare "app" would also admit the apple_notes_ tools.
constexpr std::string_view appControlToolPrefix = "app_";
// Asking for a new app is the module maker's work, not control of one.
constexpr std::array<std::string_view, 8> appControlExclusions {
    "make me an app", "build me an app", "create an app", "create me an app", "new app", "another app", "make me a app", "build me a app",
};

// "mail" is not found inside "email", because only whole words match, so each spelling needs its
// own entry.
constexpr std::array<std::string_view, 4> mailTriggers { "email", "e-mail", "mail", "inbox" };
constexpr std::string_view mailToolPrefix = "mail_";
constexpr std::array<std::string_view, 5> calendarTriggers { "calendar", "meeting", "appointment", "calendar event", "my schedule" };
constexpr std::string_view calendarToolPrefix = "calendar_";
constexpr std::array<std::string_view, 4> remindersTriggers { "remind", "reminder", "to-do", "todo" };
constexpr std::string_view remindersToolPrefix = "reminders_";
constexpr std::array<std::string_view, 3> contactsTriggers { "contact", "phone number", "address book" };
constexpr std::string_view contactsToolPrefix = "contacts_";
constexpr std::array<std::string_view, 4> appleNotesTriggers { "apple notes", "my notes", "a note", "notes app" };
constexpr std::string_view appleNotesToolPrefix = "apple_notes_";
constexpr std::array<std::string_view, 4> messagesTriggers { "imessage", "text message", "sms", "send a message" };
constexpr std::string_view messagesToolPrefix = "messages_";
constexpr std::array<std::string_view, 3> clipboardTriggers { "clipboard", "copy this", "paste" };
constexpr std::array<std::string_view, 2> clipboardTools { "clipboard_read", "clipboard_write" };
constexpr std::array<std::string_view, 7> desktopControlTriggers {
    "click", "mouse", "type into", "press the key", "keyboard shortcut", "scroll", "desktop control",
};
// These names share no prefix, so a new desktop tool has to be added by hand or it is never
// offered through this rule.
constexpr std::array<std::string_view, 7> desktopControlTools {
    "desktop_status", "mouse_move", "mouse_click", "mouse_drag", "type_text", "key_press", "scroll",
};
constexpr std::array<std::string_view, 3> screenTriggers { "screenshot", "screen capture", "my screen" };
constexpr std::array<std::string_view, 1> screenTools { "screen_capture" };
// Never a bare "open": opening an app by name is app control's.
constexpr std::array<std::string_view, 6> systemTriggers {
    "open the link", "open http", "open the file", "open the folder", "notify me", "notification",
};
constexpr std::array<std::string_view, 2> systemTools { "system_open", "system_notify" };
constexpr std::array<std::string_view, 9> taskTriggers {
    "create a task", "add a task", "new task", "my tasks", "list tasks", "task list", "task queue", "complete task", "background task",
};
constexpr std::array<std::string_view, 3> taskTools { "create_task", "list_tasks", "complete_task" };

// How a matching rule counts towards the offer.
enum class Precedence {
    // Taken, in this order, while the offer stays within the cap; the first
    // such rule is always taken.
    withinCap,
    // Taken beside whatever else matches: a family the user names by its
    // subject, whatever else the turn asks for.
    alongside,
};

// The most tools a turn is offered once a second rule's tools would join the
// first's; a model chooses worse among more.
constexpr std::size_t offeredToolCap = 30;

// One row of the table. The spans own nothing; they point into the arrays above, which live as
// long as the program, and a temporary list here would leave them dangling.
struct IntentRule {
    Phrases triggers;
    // May be empty when the family is given by toolPrefix alone, as the mail and calendar rows do.
    Phrases tools;
    // Every catalogue tool whose name begins with this is admitted too.
    std::string_view toolPrefix {};
    // The rule is passed over when the text contains any of these.
    Phrases exclusions {};
    // A row that leaves this out is capped, so its place in the table matters.
    Precedence precedence { Precedence::withinCap };
};

// Of the capped rules, the order is the precedence.
constexpr std::array<IntentRule, 35> intentRules { {
    { canvasTriggers, {}, canvasToolPrefix, {}, Precedence::alongside },
    { speechTriggers, speechTools, {}, {}, Precedence::alongside },
    { appControlTriggers, {}, appControlToolPrefix, appControlExclusions, Precedence::alongside },
    { mailTriggers, {}, mailToolPrefix, {}, Precedence::alongside },
    { calendarTriggers, {}, calendarToolPrefix, {}, Precedence::alongside },
    { remindersTriggers, {}, remindersToolPrefix, {}, Precedence::alongside },
    { contactsTriggers, {}, contactsToolPrefix, {}, Precedence::alongside },
    { appleNotesTriggers, {}, appleNotesToolPrefix, {}, Precedence::alongside },
    { messagesTriggers, {}, messagesToolPrefix, {}, Precedence::alongside },
    { desktopControlTriggers, desktopControlTools, {}, {}, Precedence::alongside },
    { screenTriggers, screenTools, {}, {}, Precedence::alongside },
    { clipboardTriggers, clipboardTools, {}, {}, Precedence::alongside },
    { systemTriggers, systemTools, {}, {}, Precedence::alongside },
    { taskTriggers, taskTools, {}, {}, Precedence::alongside },
    { webTriggers, webTools },
    { memoryLabTriggers, memoryLabTools },
    // Before the module, image and code rules: "build me a website" says "build".
    { webDesignerTriggers, webDesignerTools },
    { moduleTriggers, moduleTools },
    { imageTriggers, imageTools, {}, imageRuleExclusions },
    { avatarTriggers, avatarTools },
    { tweenTriggers, tweenTools },
    { animateImageTriggers, animateImageTools },
    { extractTriggers, extractTools },
    { drawingTriggers, drawingTools, {}, drawingRuleExclusions },
    { bloomTriggers, bloomTools },
    { sculptureTriggers, sculptureTools },
    { generativeArtTriggers, generativeArtTools },
    { videoTriggers, videoTools },
    { musicTriggers, musicTools },
    // Download counts of a GitHub release, not the repository.
    { releaseTriggers, releaseTools },
    { codingAgentTriggers, codingAgentTools },
    // A command to run often names "test" or "build": the code tools join it.
    { shellTriggers, shellTools },
    // "Commit the code" offers the git tools and the code tools both.
    { gitTriggers, gitTools },
    // A site to make is the web designer's, though it says "build".
    { codeTriggers, codeTools, {}, webDesignerTriggers },
    { codeSubjectTriggers, codeTools, {}, webDesignerTriggers },
} };

// The offer as it is being built. The views point at the constant lists above and not at the
// user's text, so the struct can be copied and returned freely.
struct AdmittedTools {
    std::unordered_set<std::string_view> names;
    // Holds no empty entry. Every name starts with an empty prefix, so a single one would admit
    // the whole catalogue.
    std::vector<std::string_view> prefixes;

    // Says only that a rule asked for the name, not that such a tool exists; callers put the
    // question to the catalogue's own entries.
    bool admits(std::string_view name) const
    {
        return names.contains(name) || std::ranges::any_of(prefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
    }
    void add(const IntentRule& rule)
    {
        names.insert(rule.tools.begin(), rule.tools.end());
        // Rows without a prefix hold an empty view, which must stay out of the list for the reason
        // given at prefixes.
        if (!rule.toolPrefix.empty())
            prefixes.push_back(rule.toolPrefix);
    }
};

bool endsWithLetter(std::string_view phrase)
{
    // The cast is needed because isalpha is undefined for negative values, which a byte outside
    // ASCII gives where char is signed. An empty phrase has no last character, so it is tested
    // first.
    return !phrase.empty() && std::isalpha(static_cast<unsigned char>(phrase.back())) != 0;
}

// A trigger names whole words: its blanks at either end only ever stood for
// a word's edge. A trigger ending in a letter also takes a plural "s" or "es"
// ("commits", "branches"), never any other ending ("committee").
bool mentions(std::string_view lowered, std::string_view trigger)
{
    // Without the trimming "say " would need a blank after it in the text and miss the word at the
    // end of a message.
    auto phrase = text::trimmed(trigger, " ");
    if (text::containsWholePhrase(lowered, phrase))
        return true;
    // "p5", "recall@" and "forge_" stop here and match only as they are written.
    if (!endsWithLetter(phrase))
        return false;
    std::string plural(phrase);
    // Only the ending is added and the stem stays as it is: "sketch" covers "sketches", but
    // "melody" does not cover "melodies", which would need its own trigger.
    return text::containsWholePhrase(lowered, plural + "s") || text::containsWholePhrase(lowered, plural + "es");
}

bool mentionsAny(std::string_view lowered, Phrases triggers)
{
    return std::ranges::any_of(triggers, [&](std::string_view trigger) { return mentions(lowered, trigger); });
}

bool fires(const IntentRule& rule, std::string_view lowered)
{
    // An exclusion outweighs any number of matching triggers, and it is matched like one, plurals
    // included: "avatars" also shuts out the image rule.
    return mentionsAny(lowered, rule.triggers) && !mentionsAny(lowered, rule.exclusions);
}

std::size_t admittedCount(const AdmittedTools& admitted, const std::vector<AnthropicTool>& catalogue)
{
    // Counts catalogue entries, not the names in the rules. A listed tool that the catalogue lacks
    // takes no room, and a prefix costs as many places as it has tools there.
    return static_cast<std::size_t>(std::ranges::count_if(catalogue, [&](const AnthropicTool& tool) { return admitted.admits(tool.name); }));
}

// Expects text already in lower case. The catalogue serves only to measure the offer against the
// cap; it does not decide which rules fire.
AdmittedTools admittedTools(std::string_view lowered, const std::vector<AnthropicTool>& catalogue)
{
    AdmittedTools admitted { { memoryTools.begin(), memoryTools.end() }, {} };
    // A recall query leaves before the rules run, so words in it such as "commit" or "photo" bring
    // in no further tools.
    if (isVerbatimRecallQuery(lowered)) {
        admitted.names.insert(webTools.begin(), webTools.end());
        return admitted;
    }
    // The first pass takes the alongside rules without a limit. It has to come before the capped
    // pass, so that their tools are already counted when room is measured.
    for (const IntentRule& rule : intentRules) {
        if (rule.precedence == Precedence::alongside && fires(rule, lowered))
            admitted.add(rule);
    }
    bool cappedRuleTaken = false;
    for (const IntentRule& rule : intentRules) {
        if (rule.precedence != Precedence::withinCap || !fires(rule, lowered))
            continue;
        // The rule is tried on a copy, because its real cost is known only after overlaps with
        // what is already admitted have merged. A refused rule then leaves the offer untouched.
        AdmittedTools widened = admitted;
        widened.add(rule);
        // A rule that does not fit is skipped and the search goes on, so a smaller one further
        // down can still join. For "a website with a poster and a video and music" the count runs
        // 20, then 22 with the image tools; video would make 32 and is passed over; music makes
        // 23.
        if (cappedRuleTaken && admittedCount(widened, catalogue) > offeredToolCap)
            continue;
        admitted = std::move(widened);
        // Set only once a capped rule is in. Until then the cap is not tested, so a large
        // alongside offer cannot push out the first matching rule.
        cappedRuleTaken = true;
    }
    return admitted;
}

} // namespace

std::vector<AnthropicTool> filterToolsByIntent(std::string_view userMessage, const std::vector<AnthropicTool>& allTools)
{
    // The triggers are compared as written, so they must be in lower case; one with a capital
    // letter would never match.
    const std::string lowered = text::lowercased(userMessage);
    if (lowered.empty())
        return allTools;
    // Admission is worked out once for the whole text, then asked of each tool below.
    const AdmittedTools admitted = admittedTools(lowered, allTools);
    std::vector<AnthropicTool> filtered;
    std::ranges::copy_if(allTools, std::back_inserter(filtered), [&](const AnthropicTool& tool) { return admitted.admits(tool.name); });
    return filtered;
}

// Takes the list by value, so the removal below works on its own copy and the caller's list stays
// as it was unless it was moved in.
std::vector<AnthropicTool> withoutToolsRefusedTo(std::string_view clientSource, std::vector<AnthropicTool> tools,
    const std::function<ToolCapability(std::string_view name)>& capabilityOf)
{
    // Returns before capabilityOf is used. For the Messages source with a non-empty list it must
    // hold a callable, since calling an empty std::function throws.
    if (clientSource != clientSourceMessages)
        return tools;
    std::erase_if(tools, [&](const AnthropicTool& tool) { return !BridgeToolPolicy::allows(capabilityOf(tool.name)); });
    return tools;
}

} // namespace kiv::brain::chat
