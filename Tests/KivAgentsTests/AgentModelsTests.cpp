/*
 * Exercises the two Qt models through their signals. The store model talks over HTTP to a gateway
 * that RunningBrain starts in the process, and its answers arrive as tasks on a queue that the
 * test drains by hand, so the queue has to run before a result can be looked at. The active agent
 * model works on a defaults file and needs no queue.
 */
#include "RunningBrain.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainContext.h"

#include "KivAgentsQt/ActiveAgentModel.h"
#include "KivAgentsQt/AgentStoreModel.h"

#include "KivTestSupport/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::agents;
using kiv::brain::test::RunningBrain;

namespace {

// Counts are totals since the spy was created, so a second wait on the same spy asks for 2, not 1.
void runUntil(ManualMainQueue& queue, const QSignalSpy& spy, int count)
{
    while (spy.count() < count)
        queue.runOne();
}

// Returns a copy, so editing it leaves the model's list as it is until saveAgent; an unknown id
// gives an empty map.
QVariantMap profileOf(const QVariantList& agents, const QString& id)
{
    for (const auto& agent : agents)
        if (agent.toMap().value("id").toString() == id)
            return agent.toMap();
    return {};
}

} // namespace

TEST(AgentModelsTests, TheStoreModelEditsProfilesThroughTheGateway)
{
    RunningBrain running;
    ManualMainQueue queue;
    net::FetchSession session;
    AgentStoreModel model("127.0.0.1", running.port, queue, session);
    QSignalSpy loaded(&model, &AgentStoreModel::loadFinished);
    QSignalSpy changed(&model, &AgentStoreModel::agentsChanged);
    QSignalSpy loading(&model, &AgentStoreModel::isLoadingChanged);
    QSignalSpy finished(&model, &AgentStoreModel::operationFinished);

    model.loadAgents();
    // True before the queue has run, so loadAgents sets it during the call.
    EXPECT_TRUE(model.isLoading());
    runUntil(queue, loaded, 1);
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(loading.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    auto lead = profileOf(model.agents(), "vello");
    ASSERT_FALSE(lead.isEmpty());
    EXPECT_EQ(lead.value("name").toString(), "Vello");
    EXPECT_EQ(lead.value("toolMode").toString(), "full");
    EXPECT_FALSE(lead.contains("greeting")) << "absent optionals have no key";

    lead["name"] = "Vee";
    model.saveAgent(lead);
    runUntil(queue, finished, 1);
    // The arguments are the operation, the agent's id and an error text that is empty on success.
    EXPECT_EQ(finished.at(0), (QVariantList { "save", "vello", "" }));
    EXPECT_EQ(profileOf(model.agents(), "vello").value("name").toString(), "Vee");
    EXPECT_EQ(running.brain->context().chat->agentRegistry->get("vello")->displayName, "Vee");

    model.deleteAgent("vello");
    runUntil(queue, finished, 2);
    EXPECT_EQ(finished.at(1), (QVariantList { "delete", "vello", "Failed to delete agent 'vello'" }));

    auto broken = lead;
    broken["toolMode"] = "other";
    model.saveAgent(broken);
    // No queue task has been run since the call, so the signal came from inside saveAgent.
    ASSERT_EQ(finished.count(), 3) << "a profile that does not decode finishes at once";
    EXPECT_FALSE(finished.at(2).at(2).toString().isEmpty());
}

TEST(AgentModelsTests, TheActiveAgentModelSignalsChangesOnly)
{
    kiv::test::TempDir folder;
    ActiveAgentModel model(defaults::UserDefaults(folder.file("ai.qavo.Kiv.json")));
    QSignalSpy idChanged(&model, &ActiveAgentModel::selectedAgentIDChanged);
    QSignalSpy hueChanged(&model, &ActiveAgentModel::selectedOrbHueChanged);

    EXPECT_EQ(model.selectedAgentID(), "vello");
    model.setSelectedAgentID("vello");
    EXPECT_EQ(idChanged.count(), 0);
    model.setSelectedAgentID("tulla");
    EXPECT_EQ(idChanged.count(), 1);

    model.applyAppearanceIfActive("tulla", "plasma", 0.25, {}, {});
    EXPECT_EQ(model.selectedOrbHue(), QVariant(0.25));
    EXPECT_EQ(model.selectedOrbAvatar(), QVariant("plasma"));
    EXPECT_TRUE(model.selectedOrbSaturation().isNull());
    // Empty arguments clear the values set above, so hue has changed twice: to 0.25 and back to
    // null.
    model.applyAppearanceIfActive("tulla", {}, {}, {}, {});
    EXPECT_TRUE(model.selectedOrbHue().isNull());
    EXPECT_EQ(hueChanged.count(), 2);
}
