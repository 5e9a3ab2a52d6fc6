// The Kiv executable as a person starts it, with its window, its coding
// agent a stand-in that speaks to the program's kiv-forge endpoint through
// the reference MCP client: asked in the window, the agent calls every tool
// the program lists with an empty argument object. Each call that did
// nothing is a failed call with a sentence, and no listed tool says it
// cannot run here.

#include "ProgramOnX.h"

#include "../KivBrainTests/CodingAgents/CatalogueVerdict.h"
#include "../KivBrainTests/CodingAgents/MCPAgentSession.h"

#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiv::desktop::test {
namespace {

// How long the walk may go without the client finishing one more call: a
// hang guard, started again with each call, since the whole walk on a
// loaded machine takes as long as it takes.
constexpr auto kQuietGuard = std::chrono::seconds(300);

// Waits for the client's report at the walk's end while it keeps finishing calls.
bool walkReported(const brain::test::MCPAgentSession& session, const ProgramOnX& program)
{
    for (;;) {
        const auto printed = session.linesPrinted();
        const bool moved = waitFor([&] { return !session.outcomes().empty() || program.ended() || session.linesPrinted() != printed; }, kQuietGuard);
        if (!session.outcomes().empty())
            return true;
        if (!moved || program.ended())
            return false;
    }
}

TEST(CatalogueWalkDesktopTest, EveryToolTheWindowOffersCalledWithNothingFailsOrWorksAndNoneCannotRunHere)
{
    // Then each tool again, with its required members and one it does not
    // declare, a value outside a member's list or beyond its bounds, or a
    // listed word in another case.
    brain::test::MCPAgentSession session(
        nlohmann::json::array({ { { "callEach", true }, { "arguments", nlohmann::json::object() } }, { { "strayEach", true } } }), KIV_NODE,
        KIV_MCP_CLIENT_DIR);
    kiv::test::TempDir home;
    // Every turn of the chat goes to the coding agent.
    (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setBool("kiv.zuraziru.bolt", true);
    const auto agent = session.environment();
    std::vector<std::pair<std::string, std::string>> extra(agent.begin(), agent.end());
    // The shell is allowed: a call without a command still runs nothing.
    extra.emplace_back("KIV_SHELL_ALLOW", "1");
    ProgramOnX program(home, extra);
    ASSERT_TRUE(program.shown()) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "Check which of the Kiv tools you can use here, please.");

    ASSERT_TRUE(walkReported(session, program)) << "the walk did not end; the client said:\n"
                                                << session.clientErrors() << "\nthe program said:\n"
                                                << program.said();
    ASSERT_TRUE(waitFor([&] { return session.outcomes().size() >= 2 || program.ended(); }, kQuietGuard)) << session.clientErrors();
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 2u) << session.clientErrors();
    const auto& calls = outcomes[0]["calls"];
    // With the window, the tools that need it are offered and answer.
    const auto listed = [&](std::string_view name) {
        return std::any_of(calls.begin(), calls.end(), [&](const nlohmann::json& call) { return call.value("name", "") == name; });
    };
    for (const char* needsTheWindow : { "screen_capture", "forge_file_read", "web_file_write", "web_gallery_create" })
        EXPECT_TRUE(listed(needsTheWindow)) << needsTheWindow << " is not offered with the window";
    brain::test::expectEveryCallToldTheTruth(outcomes[0]);
    // None of the window's tools runs with a member it does not take, a value
    // beyond its list or bounds, or a bound its words name undeclared.
    const auto walked = brain::test::expectEveryStrayCallRefused(outcomes[1]);
    EXPECT_EQ(walked.tools.size(), calls.size()) << "every tool the window lists is called with a stray member";
    EXPECT_TRUE(walked.bounded.contains("web_screenshot")) << outcomes[1];
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
}

} // namespace
} // namespace kiv::desktop::test
