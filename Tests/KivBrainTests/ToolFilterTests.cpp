/*
 * Checks which tools a user's sentence brings into the offer, and which sentences count as asking
 * for a text word for word. Each test is mostly a table of sentences and the exact names expected
 * back. A list of names is turned into tool definitions, passed through the filter and turned back
 * into names, so a comparison covers membership and order together. Results keep the catalogue's
 * order, whatever order the words have in the sentence. Later tests use small catalogues that hold
 * the wanted tools beside a few that must stay out.
 */
#include "KivBrain/Chat/Policy/ToolFilter.h"
#include "KivBrain/Chat/Prompt/VerbatimRecallQuery.h"
#include "ToolNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::brain::test::namesOf;

namespace {

using Names = std::vector<std::string>;

// Builds definitions just complete enough to filter: web_search gets the description "does
// web_search" and a bare object schema. The tests compare names alone.
std::vector<AnthropicTool> catalogue(const Names& names)
{
    std::vector<AnthropicTool> tools;
    for (const std::string& name : names)
        tools.push_back({ name, "does " + name, R"({"type":"object"})" });
    return tools;
}

// A host's catalogue in its own order, memory tools spread through it.
const Names fullCatalogue {
    "web_fetch", "memory_search", "generate_image", "forge_draft_create", "avatar_create", "zuz_recall",
    "animate_drawing_pair", "animate_image", "extract_figures", "bloom_drawing", "sculpture_bloom", "sculpture_create",
    "art_render", "video_extract_frames", "video_animate_ebsynth", "generate_music", "harness_enqueue",
    "harness_status", "zuraziru", "execute_shell", "memory_recall", "web_search", "canvas_open", "canvas_write", "speak_text", "app_get", "app_list",
    "mail_unread", "mail_send", "git_status", "git_commit", "code_search", "github_release_stats",
};

Names filtered(const std::string& text, const Names& names = fullCatalogue)
{
    return namesOf(chat::filterToolsByIntent(text, catalogue(names)));
}

} // namespace

TEST(ToolFilter, EveryMatchingRuleAddsItsToolsInCatalogueOrder)
{
    // These come with each row below, even when no rule matches, as "how are you today" shows.
    const Names memory { "memory_search", "zuz_recall", "memory_recall" };
    // Walks fullCatalogue rather than `extra`, so rows may list names in any order. For web_search
    // and web_fetch it gives web_fetch, memory_search, zuz_recall, memory_recall, web_search. A
    // name that is not in fullCatalogue adds nothing, so a row about a new tool needs that tool
    // there first.
    auto with = [&](Names extra) {
        Names expected;
        for (const std::string& name : fullCatalogue) {
            if (std::find(memory.begin(), memory.end(), name) != memory.end() || std::find(extra.begin(), extra.end(), name) != extra.end())
                expected.push_back(name);
        }
        return expected;
    };
    const Names code { "zuraziru", "code_search" };
    const Names git { "git_status", "git_commit" };
    // Joins two families into one list. Order and repeats do not matter, since with() only asks
    // whether a name is present.
    auto both = [](Names first, const Names& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // Traced for "Commit the staged code": "commit" brings the git pair and "code" the code pair,
    // so the expected offer is memory_search, zuz_recall, zuraziru, memory_recall, git_status,
    // git_commit, code_search. A match does not always add up, though: "make an avatar image"
    // gives avatar_create without generate_image.
    const std::pair<std::string, Names> cases[] = {
        { "Search the web for llama prices", with({ "web_search", "web_fetch" }) },
        { "make an avatar image", with({ "avatar_create" }) },
        { "Make a lofi beat", with({ "generate_music" }) },
        { "make a logo", with({ "generate_image" }) },
        { "build me an app for notes", with(both({ "forge_draft_create" }, code)) },
        { "refactor this", with(code) },
        { "Find the parse function in my codebase", with(code) },
        { "Please run the command echo ok in the shell", with({ "execute_shell" }) },
        { "run this command: make test", with(both({ "execute_shell" }, code)) },
        { "open a terminal and execute ls", with({ "execute_shell" }) },
        { "run the command git status", with(both({ "execute_shell" }, git)) },
        // A code question about a commit gets both families.
        { "Commit the staged code", with(both(git, code)) },
        { "what changed in my last commit of the parser", with(both(git, code)) },
        { "what changed in this repo since monday?", with(both(git, code)) },
        { "Help me debug this function, it's difficult", with(code) },
        { "tell cc to refactor", with(both({ "harness_enqueue", "harness_status" }, code)) },
        // "github" holds "git", but not as a word.
        { "what is the download count of the latest github release?", with({ "github_release_stats" }) },
        { "release stats for the code in acme/widget, then tell cc", with(both({ "github_release_stats", "harness_enqueue", "harness_status" }, code)) },
        { "stylize this clip", with({ "video_extract_frames", "video_animate_ebsynth" }) },
        { "animate this photo", with({ "generate_image", "animate_image" }) },
        { "bring it to life", with({ "animate_image" }) },
        // The dancer to animate is one already drawn: no new drawings are offered.
        { "animate the dancer", with({ "animate_drawing_pair" }) },
        { "extract the figures from that triptych", with({ "extract_figures" }) },
        { "draw me a dancer", with({ "generate_image", "bloom_drawing", "canvas_open", "canvas_write" }) },
        { "a ballet triptych", with({ "bloom_drawing" }) },
        { "bloom", with({ "sculpture_bloom" }) },
        { "a bronze statue", with({ "sculpture_bloom", "sculpture_create" }) },
        { "write a shader", with({ "art_render" }) },
        { "cut out the figures", with({ "extract_figures" }) },
        { "how are you today", memory },
        // The families a user names by subject come beside the rest.
        { "Please write a short poem on the canvas", with({ "canvas_open", "canvas_write" }) },
        { "show me a chart of my week", with({ "canvas_open", "canvas_write" }) },
        { "Read this aloud for me", with({ "speak_text" }) },
        { "use a tool: app_get the kiv.agents app state", with({ "app_get", "app_list" }) },
        { "open the Music Studio and say hello", with({ "generate_music", "speak_text", "app_get", "app_list" }) },
        { "Do I have any unread email in my inbox?", with({ "mail_unread", "mail_send" }) },
        { "E-mail Bo the photo of the beach", with({ "generate_image", "mail_unread", "mail_send" }) },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filtered(text), expected) << text;
}

// A trigger is whole words of any script, with its plural; never a piece of
// a longer word.
TEST(ToolFilter, TriggersMatchWholeWordsOnly)
{
    const Names memory { "memory_search", "zuz_recall", "memory_recall" };
    const Names gitOffer { "memory_search", "zuz_recall", "memory_recall", "git_status", "git_commit" };
    // The first rows hide a trigger inside a longer word: "diff" in "difficult", "git" in "digit",
    // "commit" in "committee", "code" in "décoder". Letters of other scripts join words too, so
    // "code" between kana does not count. The later rows show what does count: plurals such as
    // "commits" and "branches", and words bounded by a colon, brackets or a blank.
    const std::pair<std::string, Names> cases[] = {
        { "It's difficult", memory },
        { "Is the last digit right?", memory },
        { "The committee meets on Friday", memory },
        { "Il faut décoder ce fichier", memory },
        { "それはcodeです", memory },
        { "Show my last commits", gitOffer },
        { "Which branches exist?", gitOffer },
        { "git: what's staged?", gitOffer },
        { "(diff) please", gitOffer },
        { "Ünd git?", gitOffer },
    };
    // code_search is present so that a false match on "code" in the French or Japanese row would
    // appear as an extra name.
    const Names catalogue { "memory_search", "zuz_recall", "memory_recall", "git_status", "git_commit", "code_search" };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filtered(text, catalogue), expected) << text;
}

// The named families always come; a further rule joins only while the offer
// stays within the cap, the first one always.
TEST(ToolFilter, AFurtherRuleJoinsOnlyWithinTheCap)
{
    // One tool for each part of the offer: zuz_recall always comes, "commit" asks for git_status
    // and "code" for zuraziru. While the catalogue is this small, all three fit.
    Names catalogue { "zuz_recall", "git_status", "zuraziru" };
    const std::string sentence = "open the settings and commit the code";
    EXPECT_EQ(filtered(sentence, catalogue), catalogue);
    // "settings" names the app family, so all of these tools come whatever their number and use up
    // room under the cap.
    for (int app = 0; app < 27; ++app)
        catalogue.push_back("app_tool_" + std::to_string(app));
    auto offered = filtered(sentence, catalogue);
    // 1 memory tool, 27 app tools, git_status and zuraziru make exactly 30, so meeting the cap is
    // still within it.
    EXPECT_EQ(offered.size(), 30u);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "git_status"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "zuraziru"), offered.end());
    // Now 1 + 28 + git_status is already 30, and zuraziru would make 31, so the code rule stays
    // out while the git rule keeps its place.
    catalogue.push_back("app_tool_27");
    offered = filtered(sentence, catalogue);
    // The size is 30 in both rounds, so it cannot tell them apart; the two lookups below do.
    EXPECT_EQ(offered.size(), 30u);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "git_status"), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "zuraziru"), offered.end());
}

// A site is the web designer's, beside whatever else the sentence asks for.
TEST(ToolFilter, SiteWordsOfferTheWebDesignerBesideTheOtherRules)
{
    // Holds forge_draft_create and the code tools as well, which "build me an app" does bring, so
    // a site sentence that let them in would fail.
    const Names catalogue { "zuz_recall", "web_search", "web_fetch", "web_project_create", "web_file_write", "generate_image",
        "forge_draft_create", "zuraziru", "code_search" };
    // The expected lists are complete. A photo adds generate_image and a web search adds its two
    // tools beside the designer's, while "fix the CSS" brings no code tools. The last row uses
    // "build" without a site word and goes to the code rule.
    const std::pair<std::string, Names> cases[] = {
        // "build" here makes a site, not code.
        { "build me a website for my bakery", { "zuz_recall", "web_project_create", "web_file_write" } },
        { "a landing page with a photo of my cakes", { "zuz_recall", "web_project_create", "web_file_write", "generate_image" } },
        { "fix the CSS on my site", { "zuz_recall", "web_project_create", "web_file_write" } },
        { "search the web for bakery websites", { "zuz_recall", "web_search", "web_fetch", "web_project_create", "web_file_write" } },
        { "build the tests", { "zuz_recall", "zuraziru", "code_search" } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filtered(text, catalogue), expected) << text;
}

// The code index's tools come with the code rule, named by the words a user
// says about an index of files and declarations.
TEST(ToolFilter, CodeIndexWordsOfferTheCodeIndexTools)
{
    const Names catalogue { "zuz_recall", "zuraziru", "code_search", "code_index_refresh", "code_index_tree", "code_index_search", "web_search" };
    // The whole catalogue except web_search, which is there to show that the rule does not let
    // everything through.
    const Names code { "zuz_recall", "zuraziru", "code_search", "code_index_refresh", "code_index_tree", "code_index_search" };
    // The first sentence is the one that says "code". The others have to match through the words
    // about indexing, file trees and declarations.
    for (const std::string text : { "Refresh the code index of ~/src/demo and tell me which file declares struct Parser",
             "Reindex the project at ~/src/demo", "list the file tree under Sources", "Which file has the Parser?", "Where is Parser declared?" })
        EXPECT_EQ(filtered(text, catalogue), code) << text;
    // With no rule matching, the one general memory tool of this catalogue is all that is left.
    EXPECT_EQ(filtered("What's the weather?", catalogue), Names { "zuz_recall" });
}

// The retrieval lab's tools come with the words of measuring and tuning the
// memory's recall, before the web designer's and the code rules.
TEST(ToolFilter, MemoryLabWordsOfferTheResearchTools)
{
    // The lab tools' names begin with memory_ like memory_search, but they do not come with every
    // sentence as zuz_recall does. Their rule must match first.
    const Names catalogue { "zuz_recall", "memory_eval_list", "memory_eval_sandbox", "memory_research_start", "memory_retriever_promote",
        "web_project_create", "code_search" };
    const Names lab { "zuz_recall", "memory_eval_list", "memory_eval_sandbox", "memory_research_start", "memory_retriever_promote" };
    for (const std::string text : { "Run a retrieval evaluation of my memory against the baseline corpus and tell me the recall@5",
             "Start the research loop to tune my memory retriever", "seed a corpus from my facts", "I need a fixture set of my memories",
             "run the memory benchmark", "Evaluate my memory" })
        EXPECT_EQ(filtered(text, catalogue), lab) << text;
    // Near misses of the rows above. "recall", "retrieve", "retriever" or "retrieval" is not
    // enough without a sign that the assistant's memory or its evaluation is meant: "tune my
    // memory retriever" matches, "golden retrievers" does not. "researcher loops" fails because
    // "research" must be a whole word.
    for (const std::string text : { "What's on my calendar?", "recall what I said yesterday", "retrieve my keys", "researcher loops",
             "What food is best for golden retrievers?", "Our retriever needs a walk", "the retrieval of my luggage" })
        EXPECT_EQ(filtered(text, catalogue), Names { "zuz_recall" }) << text;
}

TEST(ToolFilter, EmptyTextAndThinCatalogues)
{
    // No text means nothing to judge by, so the catalogue comes back unfiltered.
    EXPECT_EQ(filtered(""), fullCatalogue);
    // The rule for clips matches, but its tools are not in this catalogue. The offer shrinks to
    // the memory tool and does not fall back to the full list.
    EXPECT_EQ(filtered("stylize this clip", { "zuz_recall", "generate_music" }), Names { "zuz_recall" });
    // An empty offer is a valid answer: no rule matches and there is no memory tool to keep.
    EXPECT_EQ(filtered("how are you", { "generate_image", "canvas_open" }), Names {});
    // The braces pass an empty catalogue; they do not select the default argument.
    EXPECT_EQ(filtered("anything", {}), Names {});
}

// The expected list is the three memory tools plus web_fetch and web_search in catalogue order.
// Such a question takes the place of the other rules instead of adding to them.
TEST(ToolFilter, VerbatimRecallQuestionAdmitsTheWebToolsWhateverElseItSays)
{
    // "song" and "image" would otherwise pick the music or image tools.
    EXPECT_EQ(filtered("read me the song called image of you"),
        (Names { "web_fetch", "memory_search", "zuz_recall", "memory_recall", "web_search" }));
}

TEST(VerbatimRecallQuery, NounsRequestsTitlesAndPossessives)
{
    // A request word needs something after it: "recite it" counts and "please recite" does not.
    // Punctuation is flattened first, so "Recite. It" reads like "recite it". The nouns match
    // inside other words, unlike the filter's triggers. The last row, 607 characters long, is
    // refused although it opens with "recite " just as an accepted row does.
    const std::pair<std::string, bool> cases[] = {
        { "read me the poem called ozymandias", true },
        { "what's the code for the gate", true }, // "ode" inside "code", and "'s "
        { "please recite", false },
        { "recite it", true },
        { "Recite. It", true }, // a full stop and its blank become one blank
        { "a sonnet titled love", true },
        { "the lyrics to the song", true },
        { "tell me a joke", false },
        { "", false },
        { "recite " + std::string(600, 'x'), false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat::isVerbatimRecallQuery(text), expected) << text;
}
