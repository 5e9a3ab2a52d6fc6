// Each of the brain's assemblies, built alone over the shared pieces of a
// brain on temporary folders, as a program that hosts the brain composes them.

#include "CapturedBrainLog.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/ChatAssembly.h"
#include "KivBrain/Assembly/ContinuityAssembly.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/Assembly/GatewayAssembly.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/Assembly/ModelAssembly.h"
#include "KivBrain/Assembly/PeripheryAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/TurnRunner.h"
#include "KivConversation/ConversationStore.h"
#include "KivForeman/Foreman.h"
#include "KivImmune/ImmuneBus.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;

// The shared pieces every assembly builds from, over folders of the test's
// own and a local model server that does not answer.
class SharedPieces : public ::testing::Test {
protected:
    // The options are filled in before BrainShared::open reads them. Nothing is expected to listen
    // on port 1 of the local machine, so model lookups fail without touching a real server.
    SharedPieces()
    {
        options.directory = data.path();
        options.settingsDirectory = settings.path();
        options.log = &log.log();
        options.endpoints.ollamaBaseURL = "http://127.0.0.1:1";
        shared = BrainShared::open(options);
    }

    // The order of these members matters. They are destroyed from the last to the first, so shared
    // goes before the log that options points to and before the folders its files lie in.
    kiv::test::TempDir data;
    kiv::test::TempDir settings;
    // Verbose: how each store opened is a debug line.
    CapturedBrainLog log { Verbosity::verbose };
    BrainOptions options;
    std::unique_ptr<BrainShared> shared;
};

TEST_F(SharedPieces, LayOutEveryFolderInsideTheGivenOnesAndReportToTheirOwnBus)
{
    const auto& layout = shared->layout;
    EXPECT_EQ(layout.data, data.path());
    EXPECT_EQ(layout.config, settings.path());
    // Support and continuity are the same folder, Kiv inside the data folder; the settings file is
    // kept apart in the settings folder.
    EXPECT_EQ(layout.support, data.path() + "/Kiv");
    EXPECT_EQ(layout.continuity, data.path() + "/Kiv");
    EXPECT_EQ(shared->settings.filePath(), settings.path() + "/ai.qavo.Kiv.json");
    EXPECT_TRUE(fs::exists(layout.usageDatabase()));

    shared->immunePublisher()({ ImmuneSource::runtime, ImmuneSeverity::warn, "probe_kind", "probe", {} });
    auto events = shared->immuneBus->recent();
    // Looks for the probe among the recent events instead of expecting it alone, since opening the
    // stores may have reported something too.
    EXPECT_TRUE(std::ranges::any_of(events, [](const auto& event) { return event.kind == "probe_kind"; }));
}

class ModelAssemblyTest : public SharedPieces {
protected:
    // Built from *shared in its initialiser, which works because the base fixture's constructor
    // has finished by then.
    ModelAssembly models { *shared };
};

TEST_F(ModelAssemblyTest, OffersHealthNoLocalModelsUntilRefreshedAndSaysNothingOfAServerThatIsDown)
{
    GatewayServices services;
    models.offerRoutes(services);
    // ASSERT stops the test here, since calling an empty std::function on the next line would
    // throw.
    ASSERT_TRUE(services.health.availableLocalModels);
    EXPECT_TRUE(services.health.availableLocalModels().empty());
    models.announceLocalModels(log.log());
    EXPECT_FALSE(log.contains("Ollama is running"));
}

class MemoryAssemblyTest : public ModelAssemblyTest {
protected:
    // Runs after models is built, which open needs. A constructor cannot use ASSERT, so a failed
    // open is recorded with EXPECT.
    MemoryAssemblyTest()
    {
        auto opened = MemoryAssembly::open(*shared, models);
        EXPECT_TRUE(opened.has_value());
        memory = std::move(*opened);
    }
    // Declared in the most derived fixture, so it is destroyed before the models and shared pieces
    // it was opened with.
    std::unique_ptr<MemoryAssembly> memory;
};

TEST_F(MemoryAssemblyTest, OpensItsStoresInTheDataFolderAndOffersEveryMemoryRouteFamily)
{
    memory->start();
    // Either a single file or a folder satisfies this check, so it does not fix which form the
    // store takes.
    EXPECT_TRUE(fs::exists(data.file("memory.db")) || fs::exists(data.file("memory")));
    EXPECT_TRUE(log.contains("[RoDIzuduzUverur] "));
    GatewayServices services;
    memory->offerRoutes(services, nullptr);
    EXPECT_NE(services.memoryIndex, nullptr);
    EXPECT_NE(services.memoryRoutes.health, nullptr);
    EXPECT_NE(services.memoryEngine.engine, nullptr);
    EXPECT_TRUE(services.memoryRoutes.router.searchMemories);
    EXPECT_NE(memory->exchangeDistiller(), nullptr);
    memory->stop();
}

TEST_F(SharedPieces, ForemanAssemblyKeepsItsQueueInTheLayoutsDatabase)
{
    ForemanAssembly foreman(*shared, options);
    ASSERT_NE(foreman.foreman->get(), nullptr);
    EXPECT_EQ(foreman.foreman->get()->databasePath(), shared->layout.foremanDatabase());
    GatewayServices services;
    foreman.offerRoutes(services, shared->immuneBus.get());
    ASSERT_NE(services.foreman, nullptr);
    // The outer result says whether the queue could be read, and the list inside is then empty
    // because the database is new. ASSERT keeps a failed read from being dereferenced.
    auto tasks = services.foreman->allTasks();
    ASSERT_TRUE(tasks.has_value());
    EXPECT_TRUE(tasks->empty());
}

TEST_F(SharedPieces, ContinuityAssemblyAppendsChatEventsToItsStream)
{
    // The path names a file that this test does not create, so the assembly has to start and
    // append without it.
    ContinuityAssembly continuity(*shared, data.file("embedding-model.json"), nullptr);
    continuity.start();
    chat::StreamEventEntry entry;
    entry.channelKey = "chat";
    entry.agentID = "vello";
    entry.content = "hello";
    auto appended = continuity.eventWriter()->append(entry);
    ASSERT_TRUE(appended.has_value());
    EXPECT_EQ(continuity.stream->count(), 1);
    // An agent with no events in the stream gets an empty preamble; the one entry above belongs to
    // "vello".
    EXPECT_EQ(continuity.continuityPreamble()("stranger"), "");
}

TEST_F(SharedPieces, ChatAssemblyOpensItsConversationsAndAgentsInTheDataFolder)
{
    ChatAssembly chat(*shared, options);
    ASSERT_NE(chat.conversationStore, nullptr);
    EXPECT_FALSE(chat.persistenceFailure);
    chat.loadAgents();
    // The test writes no agent files into its fresh folders, so a count above zero means
    // loadAgents brings in agents without them.
    EXPECT_GT(chat.agentRegistry->count(), 0u);
    EXPECT_TRUE(log.contains("Loaded "));
    EXPECT_EQ(chat.turns->running(), 0u);
}

TEST_F(MemoryAssemblyTest, ToolsAssemblyOffersTheMemoryToolsOnceStarted)
{
    // Takes the memory index from a MemoryAssembly that is open but not started, which is enough
    // for the tools to register. The two null arguments are parts this test does without.
    ToolsAssembly tools(*shared, options, std::make_shared<TurnRunner>(), memory->memoryIndex, nullptr, nullptr);
    tools.start();
    auto names = tools.toolHost->registeredNames();
    EXPECT_FALSE(names.empty());
    GatewayServices services;
    tools.offerRoutes(services);
    // The services hold the host's plain address and do not own it, so the assembly has to outlive
    // them; here it is declared first and therefore destroyed last.
    EXPECT_EQ(services.toolHost, tools.toolHost.get());
    EXPECT_NE(services.mcpForge, nullptr);
}

TEST_F(SharedPieces, PeripheryAssemblyRebuildsThisProgramUnlessGivenAnAction)
{
    PeripheryAssembly own(*shared, options);
    EXPECT_NE(own.rebuild, nullptr);
    GatewayServices services;
    own.offerRoutes(services);
    EXPECT_TRUE(services.periphery.rebuild);
    EXPECT_NE(services.periphery.creations, nullptr);

    // Set after own was built, so it affects just the second assembly. With an action supplied,
    // the assembly makes no rebuild object of its own and its pointer stays null.
    options.rebuild = [](const std::string&) {};
    PeripheryAssembly given(*shared, options);
    EXPECT_EQ(given.rebuild, nullptr);
}

} // namespace
} // namespace kiv::brain::test
