/*
 * Checks how a tool registry stores definitions, optionally under labels, and picks the ones an
 * agent may use. A selection matches the agent's allow-list against the registered ids and returns
 * them sorted, or an error once more than 30 distinct tools match. The refusal is also reported
 * through a callback given to the constructor, which the tests use to collect events. Small
 * helpers build the definitions, so the expected values follow from the ids alone.
 */
#include "KivBrain/Tools/ToolRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv::brain;

namespace {

// Every field follows from the id, so two calls with the same id give equal definitions. The
// replacement check in the last test relies on that.
ToolDefinition definition(const std::string& id)
{
    return { id, "Tool " + id, "does " + id, R"({"type":"object"})" };
}

// Keeps the order it is given, so comparing the ids also checks how the registry sorted them.
std::vector<std::string> idsOf(const std::vector<ToolDefinition>& definitions)
{
    std::vector<std::string> ids;
    for (const auto& d : definitions)
        ids.push_back(d.id);
    return ids;
}

// Ids "t00".."t<n-1>" registered in descending order, so sorting is visible.
std::vector<std::string> registerNumbered(ToolRegistry& registry, int count)
{
    std::vector<std::string> ids;
    for (int i = count - 1; i >= 0; --i) {
        // The padding makes text order agree with number order: 9 becomes "t09" and sorts before
        // "t10". This holds for counts up to 100.
        ids.push_back((i < 10 ? "t0" : "t") + std::to_string(i));
        registry.registerTool(definition(ids.back()));
    }
    return ids;
}

} // namespace

TEST(ToolRegistryTests, AnAgentGetsItsAllowedToolsSortedUpToTheCap)
{
    struct Case {
        std::string name;
        int registered;
        std::vector<std::string> extraAllowed; // names nothing registered holds
        bool allowAll;
        std::size_t expected;
    };
    // The second case lists 40 names, 25 registered and 15 unknown. That is more than the cap of
    // 30, yet it succeeds with 25, because only registered names count. The first case sits
    // exactly on the cap.
    const std::vector<Case> cases {
        { "thirty", 30, {}, true, 30 },
        { "25 of 40 entries registered", 25, { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o" }, true, 25 },
        { "empty allow-list selects nothing", 30, {}, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the registry, whose callback holds a reference to it.
        std::vector<ImmuneEventReport> events;
        ToolRegistry registry([&](ImmuneEventReport report) { events.push_back(std::move(report)); });
        std::vector<std::string> allowList = registerNumbered(registry, c.registered);
        // Emptied here and not left unfilled, because the tools themselves must still be
        // registered for the third case to mean anything.
        if (!c.allowAll)
            allowList.clear();
        allowList.insert(allowList.end(), c.extraAllowed.begin(), c.extraAllowed.end());

        auto selected = registry.tools("agent-1", allowList);
        ASSERT_TRUE(selected.has_value()) << selected.error().message;
        ASSERT_EQ(selected->size(), c.expected);
        EXPECT_TRUE(std::is_sorted(selected->begin(), selected->end(), [](auto& a, auto& b) { return a.id < b.id; }));
        EXPECT_TRUE(events.empty());
    }
}

// One tool over the cap refuses the whole selection instead of cutting it to 30.
TEST(ToolRegistryTests, MoreThanTheCapFailsWithTheCountAndOneImmuneEvent)
{
    std::vector<ImmuneEventReport> events;
    ToolRegistry registry([&](ImmuneEventReport report) { events.push_back(std::move(report)); });
    auto allowList = registerNumbered(registry, 31);
    // Repeated entries count once.
    allowList.push_back("t00");
    // The list now has 33 entries but 31 distinct ids, and 31 is the number the error has to give.
    allowList.push_back("t30");

    auto selected = registry.tools("agent-7", allowList);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error().requested, 31u);
    EXPECT_EQ(selected.error().message, "Tool surface cap exceeded: requested=31 cap=30");

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, ImmuneSource::agent);
    EXPECT_EQ(events[0].severity, ImmuneSeverity::warn);
    EXPECT_EQ(events[0].kind, "tool_surface_exceeded");
    EXPECT_EQ(events[0].message, "Tool surface cap exceeded: requested=31 cap=30");
    // The site carries a source line number that moves with edits, so it is matched by pattern and
    // then erased, which lets the remaining entries be compared exactly.
    EXPECT_THAT(events[0].context.at("site"), ::testing::MatchesRegex("ToolRegistry\\.cpp:[0-9]+"));
    auto context = events[0].context;
    context.erase("site");
    EXPECT_EQ(context, (std::map<std::string, std::string> { { "agent_id", "agent-7" }, { "requested", "31" }, { "cap", "30" } }));

    // Without a publisher the refusal is the same.
    ToolRegistry quiet;
    registerNumbered(quiet, 31);
    EXPECT_EQ(quiet.tools("agent-7", allowList).error().requested, 31u);
}

// Follows one registry through registering, removing by label and replacing, so each step depends
// on the state the previous one left.
TEST(ToolRegistryTests, LabelsRemoveTheirToolsEvenWhenAnotherLabelAlsoHoldsThem)
{
    ToolRegistry registry;
    registry.registerTool(definition("web_b"), "web");
    registry.registerTool(definition("x"), "A");
    // The same id under a second label still gives one entry in all().
    registry.registerTool(definition("x"), "B");
    registry.registerTool(definition("canvas_a"));
    EXPECT_EQ(idsOf(registry.all()), (std::vector<std::string> { "canvas_a", "web_b", "x" }));

    // Removing label A takes x away although B holds it too.
    registry.unregisterTools("A");
    EXPECT_EQ(idsOf(registry.all()), (std::vector<std::string> { "canvas_a", "web_b" }));
    EXPECT_FALSE(registry.get("x"));
    // An unknown label, and one whose tools are already gone, change nothing.
    registry.unregisterTools("no-such-label");
    registry.unregisterTools("A");
    EXPECT_EQ(registry.all().size(), 2u);

    auto replaced = definition("canvas_a");
    // The added space leaves the JSON meaning the same but the text different, so the two
    // definitions must compare unequal.
    replaced.jsonSchema = R"({"type": "object"})";
    registry.registerTool(replaced);
    EXPECT_EQ(registry.get("canvas_a"), replaced);
    EXPECT_NE(registry.get("canvas_a"), definition("canvas_a")); // the schema compares byte for byte
}
