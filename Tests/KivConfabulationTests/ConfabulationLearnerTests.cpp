/*
 * Exercises how a false claim in an agent's reply becomes a warning and a learned note. Detection
 * turns the reply text into findings; the guard then writes one stderr line per finding and sends
 * a single combined note through the learner, which hands it to whichever callback is registered
 * at that moment. The last test covers the capability boundary text, whose rows depend on the tool
 * names passed in.
 */
#include "KivConfabulation/ConfabulationGuard.h"
#include "KivConfabulation/ConfabulationLearner.h"

#include <gtest/gtest.h>

#include <future>

using namespace kiv::confabulation;
using learning::ConfabulationLearner;

namespace {

struct Received {
    std::string agentID;
    std::string note;
};

} // namespace

TEST(ConfabulationLearner, EmitCallsOnlyTheCallbackRegisteredNow)
{
    ConfabulationLearner learner;
    learner.emit("kiv", "dropped"); // nothing registered: returns at once

    std::vector<Received> received;
    learner.registerCallback([&](const std::string& agent, const std::string& note) { received.push_back({ agent, note }); });
    learner.emit("kiv", "first");
    learner.emit("hadrel", "second");
    // An empty function clears the registration, so the emit after it is dropped just like the one
    // before any callback was set.
    learner.registerCallback({});
    learner.emit("kiv", "after clearing");

    // ASSERT, not EXPECT: a shorter vector must end the test here, before it is indexed below.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].agentID, "kiv");
    EXPECT_EQ(received[0].note, "first");
    EXPECT_EQ(received[1].agentID, "hadrel");
}

TEST(ConfabulationLearner, GuardLogsEachFindingAndPostsOneNote)
{
    ConfabulationLearner learner;
    // The get() further down blocks until the note arrives, so the test works whether the callback
    // runs inside logAndLearn or on another thread. A promise takes one value, so a second note
    // would make set_value throw.
    std::promise<Received> delivered;
    learner.registerCallback([&](const std::string& agent, const std::string& note) { delivered.set_value({ agent, note }); });
    learning::ConfabulationGuard guard(learner);

    // This reply holds two claims. The second finding's matched text is ". Done", with the full
    // stop and space before the word, which is how the log quotes it below.
    std::vector<Confabulation> findings = learning::ConfabulationGuard::detect("I've updated the file. Done", {});
    ASSERT_EQ(findings.size(), 2u);
    testing::internal::CaptureStderr();
    guard.logAndLearn(findings, "kiv");
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_NE(logged.find("[Brain.WARN] [ConfabulationGuard] Confabulation [kiv]: \"I've updated the file\" \u2014 Claimed file "
                          "modification without tool call [phantom]"),
        std::string::npos)
        << logged;
    EXPECT_NE(logged.find("Confabulation [kiv]: \". Done\" \u2014 Claimed completion without evidence [phantom]"), std::string::npos);
    Received note = delivered.get_future().get();
    EXPECT_EQ(note.agentID, "kiv");
    EXPECT_EQ(note.note, "Agent kiv confabulated: Claimed file modification without tool call; Claimed completion without "
                         "evidence. The agent claimed actions it did not perform via tool calls.");
}

TEST(ConfabulationLearner, NoFindingsLogAndPostNothing)
{
    ConfabulationLearner learner;
    learner.registerCallback([](const std::string&, const std::string&) { FAIL() << "no note expected"; });
    learning::ConfabulationGuard guard(learner);
    testing::internal::CaptureStderr();
    guard.logAndLearn({}, "kiv");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ConfabulationLearner, ItsBoundaryHasItsOwnRowsAndTheCompactConstitution)
{
    using learning::ConfabulationGuard;
    const std::string header = "<capability_boundary>\nYOUR TOOLS \u2014 USE THEM:";
    // Only the header's length is cut off here. That the rest opens with the constitution shows
    // that an unknown tool name adds no row.
    const std::string tail = ConfabulationGuard::capabilityBoundary({ "zuraziru" }, 5).substr(header.size());
    EXPECT_TRUE(tail.starts_with("\n\nAGENT CONSTITUTION (non-negotiable):\n"));
    EXPECT_NE(tail.find("\n\nCREATION WORKFLOW (mandatory for any \"create/write/save/generate\" request):\n1. Generate the "
                        "content in full.\n2. Call write_file (or the appropriate tool) to save it."),
        std::string::npos);
    EXPECT_NE(tail.find("Describing what you would write is not the same as writing it.\n\nACTION INTEGRITY:\n"), std::string::npos);
    EXPECT_EQ(tail.find("CREATION ROUTING"), std::string::npos);
    EXPECT_TRUE(tail.ends_with("Two feels pushy.\n</capability_boundary>"));

    // Exact equality: a known tool inserts its row between header and tail and changes nothing
    // else.
    EXPECT_EQ(ConfabulationGuard::capabilityBoundary({ "generate_music" }, 5),
        header + "\n- Music: generate songs from a prompt (call generate_music)" + tail);
    // The sculpture tool is named first, yet the avatar row comes first: rows have their own
    // order, not the caller's.
    const std::string both = ConfabulationGuard::capabilityBoundary({ "sculpture_from_poses", "avatar_create" }, 5);
    EXPECT_LT(both.find("- Avatars: create and edit"), both.find("- Sculptures: create and edit"));
    EXPECT_NE(ConfabulationGuard::capabilityBoundary({ "mesh_search" }, 5).find("connected KIV peers"), std::string::npos);
    // Without tools the number passed makes no difference, and both boundary functions agree.
    EXPECT_EQ(ConfabulationGuard::capabilityBoundary({}, 1), ConfabulationGuard::capabilityBoundary({}, 5));
    EXPECT_EQ(ConfabulationGuard::capabilityBoundary({}, 5), kiv::confabulation::confabulationguard::capabilityBoundary({}, 5));
}
