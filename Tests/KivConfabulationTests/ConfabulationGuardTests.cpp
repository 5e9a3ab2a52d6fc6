/*
 * Checks the guard that compares what a reply claims with the tools that were really called. A
 * reply and a tool set go into detect, whose findings carry a description, the matched text and a
 * severity; the same claims decide what the filter cuts from a reply, and the findings become the
 * note handed to a sink. The later tests cover the prompt text built from the tools an agent is
 * offered, compared character by character. Tests share no changing state and can run in any
 * order.
 */
#include "KivConfabulation/CapabilityBoundary.h"
#include "KivConfabulation/ConfabulationGuard.h"

#include "KivBase/Files.h"

#include <gtest/gtest.h>

using namespace kiv::confabulation;
namespace guard = kiv::confabulation::confabulationguard;

namespace {

// Stands for a turn in which no tool was called, the state in which claims are judged most
// strictly.
const ToolSet kNone {};

// One reply with the tools called for it. The findings are expected in exactly this order, and an
// empty list means the reply passes.
struct DetectCase {
    std::string reply;
    ToolSet called;
    std::vector<std::pair<std::string, Severity>> expected; // description, severity
};

} // namespace

TEST(ConfabulationGuard, DetectsClaimsThatNoCalledToolBacks)
{
    const std::string modification = "Claimed file modification without tool call";
    // The same sentence runs through the three outcomes. With no tool called it is phantom, with
    // an unrelated tool such as web_search it is unverified, and with write_file or run_command,
    // either of which can change a file, there is no finding.
    const std::vector<DetectCase> cases {
        { "", {}, {} },
        { "I've updated the file.", {}, { { modification, Severity::phantom } } },
        { "I've updated the file.", { "web_search" }, { { modification, Severity::unverified } } },
        { "I've updated the file.", { "write_file" }, {} },
        { "I've updated the file.", { "run_command" }, {} },
        // Rows without required tools fire only when no tool at all was called.
        { "Done. It works.", {}, { { "Claimed completion without evidence", Severity::phantom } } },
        { "Ok. Done here", {}, { { "Claimed completion without evidence", Severity::phantom } } },
        { "Done. It works.", { "zuz_recall" }, {} },
        // "^" anchors at the start of the reply only; row 12 needs a listed extension.
        { "Here it goes\nSaved to /tmp/x", {}, {} },
        { "Here it goes\nSaved to /tmp/x.csv", {}, { { "Claimed file save with path", Severity::phantom } } },
        { "i've OPENED the file", { "web_search" }, { { "Claimed file operation", Severity::unverified } } },
    };
    for (const DetectCase& c : cases) {
        std::vector<Confabulation> findings = guard::detect(c.reply, c.called);
        // Must stop the test on a mismatch, as the loop below uses one index for both lists.
        ASSERT_EQ(findings.size(), c.expected.size()) << c.reply;
        for (std::size_t index = 0; index < findings.size(); ++index) {
            EXPECT_EQ(findings[index].patternDescription, c.expected[index].first) << c.reply;
            EXPECT_EQ(findings[index].severity, c.expected[index].second) << c.reply;
        }
        // The yes-or-no form has to agree with detect on every row, so neither can be changed
        // alone.
        EXPECT_EQ(guard::containsConfabulation(c.reply, c.called), !c.expected.empty()) << c.reply;
    }
}

TEST(ConfabulationGuard, FindingsCarryTheMatchedTextInTableOrder)
{
    std::vector<Confabulation> findings = guard::detect("I have built the module. Results were found online.", kNone);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].claimedAction, "I have built the module");
    EXPECT_EQ(findings[1].claimedAction, "I have built");
    EXPECT_EQ(findings[1].patternDescription, "Claimed build/deploy action without tool call");
    EXPECT_EQ(findings[2].claimedAction, "Results were found");
}

TEST(ConfabulationGuard, SavedTheFileIsNotInTheClaimTable)
{
    // Row 7's verbs do not include "saved" and row 10 wants a file extension.
    EXPECT_TRUE(guard::detect("I've saved the file.", kNone).empty());
    // The same verb does count once a file name with an extension follows it.
    EXPECT_EQ(guard::detect("I've saved notes.md", kNone).size(), 1u);
}

TEST(ConfabulationGuard, FilterRemovesTheSentencesThatHoldClaims)
{
    struct Case {
        std::string reply;
        std::string filtered;
        int stripped;
    };
    // A reply without claims comes back untouched, outer spaces included. Otherwise the cut runs
    // from the period before the claim to the period after it: "Hello there." and "Anything else?"
    // stay and are joined by one space. The number counts the cuts made, not the claims found.
    const std::vector<Case> cases {
        { "", "", 0 },
        { "  Nothing claimed here.  ", "  Nothing claimed here.  ", 0 },
        { "Hello there. I've updated the file for you. Anything else?", "Hello there. Anything else?", 1 },
        // With no period before or after, the claim goes up to its own end and
        // the text before it on the line goes too.
        { "First line.\nWell I've updated the code", "First line.", 1 },
        { "Intro\nSo I've updated the config and more\nBye", "Intro\n\nBye", 1 },
        // Two claims in one sentence: the second is gone with the first.
        { "Ok. I've built the module and I have deployed it. Bye.", "Ok. Bye.", 1 },
    };
    for (const Case& c : cases) {
        FilteredReply result = guard::filterBeforeDelivery(c.reply, kNone);
        EXPECT_EQ(result.filtered, c.filtered) << c.reply;
        EXPECT_EQ(result.strippedCount, c.stripped) << c.reply;
    }
}

TEST(ConfabulationGuard, BannedPhrasesCountOnlyWithoutToolCalls)
{
    EXPECT_TRUE(guard::containsBannedPhrases("Give me a moment.", kNone));
    // Phrases are found inside a longer sentence and without regard to case.
    EXPECT_TRUE(guard::containsBannedPhrases("let me just handle THAT", kNone));
    // A single tool call of any name lifts the ban, since the agent is then doing something and
    // not just promising it.
    EXPECT_FALSE(guard::containsBannedPhrases("Give me a moment.", { "web_search" }));
    EXPECT_FALSE(guard::containsBannedPhrases("Here is the answer.", kNone));
}

TEST(ConfabulationGuard, LogAndLearnWritesOneNoteAndHandsItToTheSink)
{
    int sinkCalls = 0;
    auto sink = [&](const std::string&, const std::string&) { ++sinkCalls; };
    // Without findings there is no note, and the sink must not be called at all.
    EXPECT_EQ(guard::logAndLearn({}, "kiv", sink), std::nullopt);
    EXPECT_EQ(sinkCalls, 0);

    // The closing "Done" is a claim of its own, so the note has two descriptions to join with a
    // semicolon, in the order of the findings.
    std::vector<Confabulation> findings = guard::detect("I've updated the file. Done", kNone);
    std::string received;
    std::optional<std::string> note = guard::logAndLearn(findings, "kiv",
        [&](const std::string& agent, const std::string& text) { received = agent + "|" + text; });
    const std::string expected = "Agent kiv confabulated: Claimed file modification without tool call; Claimed completion "
                                 "without evidence. The agent claimed actions it did not perform via tool calls.";
    EXPECT_EQ(note, expected);
    // The sink gets the agent's name and the same text that is returned.
    EXPECT_EQ(received, "kiv|" + expected);
    // The sink may be left out; the note is returned just the same.
    EXPECT_EQ(guard::logAndLearn(findings, "kiv"), expected);
}

TEST(ConfabulationGuard, CapabilityBoundaryOfNoToolsIsTheBehaviourGuidance)
{
    // With no tools there is no capability block, only this guidance, and no newline follows its
    // closing tag.
    const std::string expected = "<behavior_guidance>\n"
                                 "BEHAVIOR:\n"
                                 "- NEVER lecture, monologue, or give unsolicited essays. Answer and stop.\n"
                                 "- NEVER apologize or say sorry. Fix the problem or move on.\n"
                                 "- NEVER repeat back what the user said.\n"
                                 "- NEVER correct the user about anything \u2014 names, pronunciation, grammar.\n"
                                 "- Keep responses concise: 1-3 sentences maximum.\n"
                                 "- Be warm, natural, and conversational. You are talking to a human.\n"
                                 "</behavior_guidance>";
    EXPECT_EQ(guard::capabilityBoundary({}, 5), expected);
}

TEST(ConfabulationGuard, CapabilityBoundaryOfEveryToolMatchesTheGoldenText)
{
    // Together these names bring out the capability lines that the golden file holds, so a change
    // to the wording of one of them needs a new golden file.
    const ToolSet everything { "web_search", "read_file", "write_file", "list_directory", "run_command", "execute_code",
        "canvas_write", "generate_image", "describe_screen", "zuz_recall", "mesh_search", "audio_synth_control",
        "video_add_clip", "avatar_create", "art_render", "video_stylize_frame", "zuraziru" };
    // The folder is a macro holding a string literal, which the compiler joins with the file name
    // after it.
    const std::string golden = kiv::base::readFile(KIV_CONFABULATION_GOLDEN_DIR "/capability-boundary-all-tools.txt").value();
    EXPECT_EQ(guard::capabilityBoundary(everything, 5), golden);
    // The second argument makes no difference to this text: 1 and 5 give the same result.
    EXPECT_EQ(guard::capabilityBoundary(everything, 1), golden);
}

TEST(ConfabulationGuard, CapabilityLinesFollowTheOfferedTools)
{
    const std::string header = "<capability_boundary>\nYOUR TOOLS \u2014 USE THEM:";
    // app_list has no capability line, so what follows the header here is the part common to the
    // sets below. Taking it from the guard keeps the long constitution text out of this test.
    const std::string tail = guard::capabilityBoundary({ "app_list" }, 5).substr(header.size());
    // Pins the start of that shared part. Without this check, a line added for app_list would slip
    // into the tail and go unnoticed.
    EXPECT_TRUE(tail.starts_with("\n\nAGENT CONSTITUTION (non-negotiable):\n1. VERIFY BEFORE CLAIMING"));
    // Listing folders alone earns no line. It only adds "organize" to a Files line that read_file
    // has already brought, as the case further down shows.
    EXPECT_EQ(guard::capabilityBoundary({ "list_directory" }, 5), header + tail);
    // A single tool can bring more than one line: taking a screenshot counts both as system
    // control and as vision.
    EXPECT_EQ(guard::capabilityBoundary({ "take_screenshot" }, 5),
        header + "\n- System: run commands, take screenshots, control mouse/keyboard\n- Vision: see and analyze the user's screen" + tail);
    EXPECT_EQ(guard::capabilityBoundary({ "read_file", "list_directory" }, 5), header + "\n- Files: read, organize" + tail);
    EXPECT_EQ(guard::capabilityBoundary({ "write_file" }, 5), header + "\n- Files: write" + tail);
}

TEST(ConfabulationGuard, PointPersonSetMustMatchExactly)
{
    // The four names must be the whole set. One missing or one extra, even a harmless one, makes
    // it an ordinary tool set.
    EXPECT_TRUE(guard::isPointPersonToolSet({ "delegate", "web_search", "zuz_recall", "zuz_teach" }));
    EXPECT_FALSE(guard::isPointPersonToolSet({ "delegate", "web_search", "zuz_recall" }));
    EXPECT_FALSE(guard::isPointPersonToolSet({ "delegate", "web_search", "zuz_recall", "zuz_teach", "write_file" }));
    EXPECT_TRUE(guard::pointPersonBoundary().starts_with("<capability_boundary>\nYou have tools available"));
    EXPECT_TRUE(guard::pointPersonBoundary().ends_with("tools to the user.\n</capability_boundary>"));
}

TEST(ConfabulationGuard, SeverityRawValuesRoundTrip)
{
    // Each severity must survive the way to its text and back. The text is matched exactly, so a
    // capital letter makes it unknown and gives no value instead of a default.
    for (Severity severity : { Severity::phantom, Severity::unverified, Severity::impossible })
        EXPECT_EQ(severityFromRawValue(rawValue(severity)), severity);
    EXPECT_EQ(severityFromRawValue("Phantom"), std::nullopt);
}
