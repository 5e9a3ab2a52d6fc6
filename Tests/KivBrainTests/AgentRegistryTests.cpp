/*
 * Loads persona files from a temporary folder into a registry, changes agents through it, and
 * compares three things that have to agree: the file on disk, the JSON the registry holds and the
 * decoded persona. The log is checked too, since seeding, upgrading, migrating and skipping a file
 * each leave a line there. Most tests write files first and call loadAll() after, because what a
 * load seeds or repairs depends on what it finds in the folder.
 */
#include "KivBrain/Agents/AgentRegistry.h"

#include "AgentTestSupport.h"
#include "KivBrain/Agents/BuiltInAgents.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <string>
#include <utility>
#include <vector>

using namespace kiv::brain;
using kiv::brain::test::AgentsFolder;

namespace {

// A complete persona whose prompt names its id, so a test can tell from the prompt which file an
// agent came from and whether it was replaced.
std::string personaFile(const std::string& id, const std::string& kind = "foreground", const std::string& model = "gemma4:26b")
{
    return nlohmann::json {
        { "id", id },
        { "displayName", id },
        { "description", "" },
        { "voice", "vadi" },
        { "preferredModel", model },
        { "personaPrompt", "prompt of " + id },
        { "createdAt", "2026-01-01T00:00:00Z" },
        { "kind", kind },
    }.dump();
}

// Starts from the encoded built-in lead, so a test file differs from the shipped one only in the
// model, the prompt and the members in extra. Those are merged last and win over both.
std::string leadFile(const std::string& model, const std::string& prompt, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json body = nlohmann::json::parse(*encodePersona(builtinagents::leadPersona()));
    body["preferredModel"] = model;
    body["personaPrompt"] = prompt;
    body.update(extra);
    return body.dump();
}

std::vector<std::string> idsOf(const std::vector<Persona>& personas)
{
    std::vector<std::string> ids;
    for (const auto& p : personas)
        ids.push_back(p.id);
    return ids;
}

} // namespace

TEST(AgentRegistryTests, AnEmptyFolderIsSeededWithBothBuiltInAgents)
{
    AgentsFolder agents;
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());

    // Compared as text with the encoder's output, so a change in member order or spacing shows up
    // as well as a change in value.
    EXPECT_EQ(agents.read("vello.json"), *encodePersona(builtinagents::leadPersona()));
    EXPECT_EQ(agents.read("drevn.json"), *encodePersona(builtinagents::triagePersona()));
    const auto lead = nlohmann::json::parse(agents.read("vello.json"));
    EXPECT_EQ(lead.at("createdAt"), "2026-04-15T11:00:00Z");
    EXPECT_EQ(lead.at("kind"), "foreground");
    EXPECT_EQ(nlohmann::json::parse(agents.read("drevn.json")).at("kind"), "background");
    EXPECT_FALSE(lead.contains("toolAllowList"));

    EXPECT_EQ(registry->count(), 2u);
    EXPECT_EQ(idsOf(registry->all(AgentKind::foreground)), std::vector<std::string> { "vello" });
    EXPECT_EQ(idsOf(registry->all(AgentKind::background)), std::vector<std::string> { "drevn" });
    EXPECT_EQ(registry->kind("drevn"), AgentKind::background);
    // An id the registry does not know is reported as foreground, so this call alone cannot tell
    // whether an agent exists.
    EXPECT_EQ(registry->kind("nobody"), AgentKind::foreground);

    // The second load finds the files the first one wrote. It must neither seed them again nor
    // take its own output for something to upgrade, so the seeding line still occurs once.
    ASSERT_TRUE(registry->loadAll().has_value());
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] seeded default agent: vello."), 1u);
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] upgraded"), 0u);
}

TEST(AgentRegistryTests, TheDefaultFolderShowsOnlyTheLeadAndBackgroundAgentsUnlessExpanded)
{
    struct Case {
        const char* name;
        bool defaultFolder;
        bool expanded;
        std::vector<std::string> foreground;
    };
    const Case cases[] = {
        { "default folder", true, false, { "vello" } },
        { "default folder, expanded", true, true, { "scout" } },
        { "a folder passed in", false, false, { "scout" } },
    };
    for (const auto& c : cases) {
        AgentsFolder agents;
        // Makes the default directory the same folder the third case passes in by path. The cases
        // then differ only in how the registry was given its folder and in the setting, not in the
        // files they load.
        kiv::test::ScopedEnv dataDir("KIV_DATA_DIR", agents.temp.path());
        ASSERT_EQ(AgentRegistry::defaultDirectory(), agents.folder);
        agents.write("drevn.json", personaFile("drevn", "background"));
        agents.write("scout.json", personaFile("scout"));
        ASSERT_TRUE(agents.settings.setBool(AgentRegistry::expandedAgentsKey, c.expanded).has_value());
        // Without a path the registry uses its default directory. With one it counts as a folder
        // passed in, even though the path is the same.
        auto registry = agents.registry(c.defaultFolder ? std::nullopt : std::optional<std::string>(agents.folder));
        EXPECT_EQ(registry->usesDefaultDirectory(), c.defaultFolder);
        ASSERT_TRUE(registry->loadAll().has_value()) << c.name;
        EXPECT_EQ(idsOf(registry->all(AgentKind::foreground)), c.foreground) << c.name;
        // Two agents in each case, but not the same two. The unexpanded default folder gives drevn
        // and a seeded vello and leaves scout out; the other two cases give drevn and scout, with
        // no vello written.
        EXPECT_EQ(registry->count(), 2u) << c.name;
        EXPECT_EQ(agents.exists("vello.json"), c.foreground[0] == "vello") << c.name;
    }
}

TEST(AgentRegistryTests, FilesAreRecognisedByJSONExtensionInAnyCaseAndByTheirOwnID)
{
    AgentsFolder agents;
    agents.write("Loud.JSON", personaFile("loud"));
    agents.write("notes.txt", personaFile("notes"));
    agents.write("misnamed.json", personaFile("real-id"));
    // A file that does not parse is skipped with a log line, and the load as a whole still
    // succeeds.
    agents.write("broken.json", "{");
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    // misnamed.json is listed under real-id: the id inside the file decides, not the file name.
    // notes.txt holds a valid persona but is passed over for its extension.
    EXPECT_EQ(idsOf(registry->all(AgentKind::foreground)), (std::vector<std::string> { "loud", "real-id" }));
    EXPECT_FALSE(agents.exists("vello.json")) << "a folder with JSON files gets no lead persona";
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] skipping bad persona file broken.json"), 1u);
}

TEST(AgentRegistryTests, LegacyProfilesLoadThroughTheirPersonaEncodingWithDefaultFlags)
{
    AgentsFolder agents;
    agents.write("vello.json", *encodePersona(builtinagents::leadPersona()));
    agents.write("coach.json", R"({"id":"coach","name":"Coach","role":"Keeps me moving","customInstructions":"Push.","accessLevel":1})");
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    auto coach = registry->get("coach");
    ASSERT_TRUE(coach.has_value());
    EXPECT_EQ(coach->displayName, "Coach");
    // For a migrated profile the registry holds the encoding of the persona, not the text of the
    // file. The accessLevel of 1 in the file is therefore not in the held JSON, and the flags come
    // out as the defaults.
    EXPECT_EQ(registry->getRaw("coach"), encodePersona(*coach).value());
    EXPECT_EQ(registry->flags("coach"), permissiveRuntimeFlags);
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] migrated legacy persona coach.json → coach"), 1u);
    EXPECT_EQ(nlohmann::json::parse(agents.read("coach.json")).at("accessLevel"), 1) << "the file is not rewritten";
}

TEST(AgentRegistryTests, FlagsComeFromTheHeldJSON)
{
    struct Case {
        nlohmann::json extra;
        RuntimeFlags expected;
    };
    // The flags stand in the order accessLevel, alwaysUseCloud, autonomyEnabled. A missing member
    // takes its default, and so does one of the wrong type: "2" as a string gives 5, not 2. Zero
    // is a value of its own and is kept.
    const Case cases[] = {
        { nlohmann::json::object(), { 5, false, true } },
        { { { "accessLevel", 2 } }, { 2, false, true } },
        { { { "accessLevel", "2" } }, { 5, false, true } },
        { { { "alwaysUseCloud", true }, { "autonomyEnabled", false }, { "accessLevel", 0 } }, { 0, true, false } },
    };
    for (const auto& c : cases) {
        AgentsFolder agents;
        auto registry = agents.registry();
        ASSERT_TRUE(registry->loadAll().has_value());
        nlohmann::json body = nlohmann::json::parse(personaFile("a"));
        body.update(c.extra);
        ASSERT_TRUE(registry->save("a", body.dump()).has_value());
        EXPECT_EQ(registry->flags("a"), c.expected) << c.extra;
    }
    AgentsFolder agents;
    // Neither loaded nor saved, so the id is unknown, and unknown ids get the permissive flags
    // instead of an error.
    EXPECT_EQ(agents.registry()->flags("missing"), permissiveRuntimeFlags);
}

TEST(AgentRegistryTests, PreferredModelsAreTrimmedAndOnlyChangesAreWritten)
{
    AgentsFolder agents;
    nlohmann::json scout = nlohmann::json::parse(personaFile("scout"));
    // Not a member of a persona, so it serves as a marker: it stays as long as the file is
    // untouched and is lost once the file is written again from the persona.
    scout["extra"] = "kept until rewritten";
    agents.write("scout.json", scout.dump());
    agents.write("night.json", personaFile("night", "background", "old"));
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());

    // The last two bytes are a no-break space in UTF-8, which is trimmed along with the spaces and
    // the tab. What remains is the model scout already has, so the call succeeds without writing.
    EXPECT_EQ(registry->setPreferredModel("scout", " \t gemma4:26b \xC2\xA0"), true);
    // A name that is blank after trimming and an agent that does not exist both give false.
    EXPECT_EQ(registry->setPreferredModel("scout", "   "), false);
    EXPECT_EQ(registry->setPreferredModel("nobody", "x"), false);
    EXPECT_TRUE(nlohmann::json::parse(agents.read("scout.json")).contains("extra")) << "nothing written";

    EXPECT_EQ(registry->setPreferredModel("scout", " qwen3:8b "), true);
    EXPECT_EQ(registry->get("scout")->preferredModel, "qwen3:8b");
    // After a real change the file and the held JSON are the same text, and the marker is gone
    // from both.
    EXPECT_EQ(agents.read("scout.json"), registry->getRaw("scout"));
    EXPECT_FALSE(nlohmann::json::parse(agents.read("scout.json")).contains("extra"));
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] persona scout.preferredModel → qwen3:8b"), 1u);

    auto pinned = registry->pinAllForegroundPreferredModels("llama3:8b");
    ASSERT_TRUE(pinned.has_value());
    // Returns the ids whose model changed. The folder already held JSON files, so no lead was
    // seeded and scout is the only foreground agent; night is in the background and keeps "old".
    EXPECT_EQ(*pinned, (std::vector<std::string> { "scout" }));
    EXPECT_EQ(registry->get("night")->preferredModel, "old");
    // A blank name pins nothing and gives an empty list.
    EXPECT_EQ(registry->pinAllForegroundPreferredModels(" "), std::vector<std::string> {});
}

TEST(AgentRegistryTests, ObserversHearEachAgentAddedOrDeletedAndEachStoredChangeOfAnAgentsModelAndNothingElse)
{
    AgentsFolder agents;
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    std::vector<std::string> heard;
    auto subscription = registry->observeChanges([&heard](const std::string& id) { heard.push_back(id); });
    // Takes the list and leaves it empty, so each check covers only what was heard since the one
    // before. It does not wait, so the registry has to call its observers before the changing call
    // returns.
    auto hears = [&heard](std::vector<std::string> ids) {
        auto got = std::exchange(heard, {});
        EXPECT_EQ(got, ids);
    };

    ASSERT_TRUE(registry->save("scout", personaFile("scout")).has_value());
    hears({ "scout" }); // a new agent
    ASSERT_TRUE(registry->save("scout", personaFile("scout", "foreground", "qwen3:8b")).has_value());
    hears({ "scout" });
    // The same body again is a successful save but no change, so nobody is told.
    ASSERT_TRUE(registry->save("scout", personaFile("scout", "foreground", "qwen3:8b")).has_value());
    hears({});
    // The comparison is made after trimming: " qwen3:8b " is the model already stored.
    EXPECT_EQ(registry->setPreferredModel("scout", " qwen3:8b "), true);
    hears({});
    EXPECT_EQ(registry->setPreferredModel("scout", "llama3:8b"), true);
    hears({ "scout" });
    // One notice for each agent whose model changed, here in the order of the ids.
    ASSERT_TRUE(registry->pinAllForegroundPreferredModels("mistral:7b").has_value());
    hears({ "scout", "vello" });
    // The reset takes the lead from mistral:7b back to its built-in model, which counts as a
    // change of model like any other.
    ASSERT_TRUE(registry->reset("vello").has_value());
    hears({ "vello" });
    ASSERT_TRUE(registry->deleteAgent("scout").has_value());
    hears({ "scout" });
    ASSERT_TRUE(registry->deleteAgent("scout").has_value());
    hears({}); // nothing was there

    subscription.reset();
    EXPECT_EQ(registry->setPreferredModel("vello", "qwen3:8b"), true);
    hears({});
    // A subscription may outlive its registry.
    auto late = registry->observeChanges([](const std::string&) {});
    // Destroys the registry while late is still held, so late's own destructor runs afterwards
    // with no registry left to unsubscribe from.
    registry.reset();
}

TEST(AgentRegistryTests, SaveStoresValidBodiesByteForByteUnderTheGivenID)
{
    AgentsFolder agents;
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());

    // A body that does not decode to a persona is refused before anything is written, so no file
    // is left behind.
    EXPECT_FALSE(registry->save("junk", R"({"name":"no id"})").has_value());
    EXPECT_FALSE(agents.exists("junk.json"));

    // The spaces in front and the newline behind would be lost if the body were parsed and encoded
    // again, so they show that the text itself is stored.
    const std::string body = "  " + personaFile("other") + "\n";
    ASSERT_TRUE(registry->save("mine", body).has_value());
    EXPECT_EQ(agents.read("mine.json"), body);
    EXPECT_EQ(registry->getRaw("mine"), body);
    // The agent is held, and its file named, under the id passed to save(), while the persona
    // inside still says "other".
    EXPECT_EQ(registry->get("mine")->id, "other");

    // A load goes by the id inside each file, so the agent saved as "mine" comes back as "other"
    // and is no longer found under the name it was saved with.
    ASSERT_TRUE(registry->loadAll().has_value());
    EXPECT_FALSE(registry->getRaw("mine").has_value());
    EXPECT_EQ(registry->getRaw("other"), body);
}

TEST(AgentRegistryTests, DeleteRefusesBuiltInsAndResetRestoresTheLeadPersona)
{
    AgentsFolder agents;
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    for (std::string id : { "vello", "drevn" }) {
        auto refused = registry->deleteAgent(id);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "agent '" + id + "' is built-in and cannot be deleted; disable it or reset instead");
        EXPECT_TRUE(agents.exists(id + ".json"));
    }
    // Deleting an agent that does not exist succeeds, so a caller that must tell the two apart has
    // to look first.
    EXPECT_TRUE(registry->deleteAgent("ghost").has_value());

    ASSERT_TRUE(registry->save("vello", leadFile("gemma4:26b", "You are a pirate.")).has_value());
    ASSERT_TRUE(registry->save("scout", personaFile("scout")).has_value());
    ASSERT_TRUE(registry->reset("vello").has_value());
    EXPECT_EQ(registry->get("vello")->personaPrompt, builtinagents::leadPrompt);
    EXPECT_EQ(agents.read("vello.json"), *encodePersona(builtinagents::leadPersona()));
    // For an agent that is not built in there is nothing to restore, and a reset removes both its
    // file and its entry.
    ASSERT_TRUE(registry->reset("scout").has_value());
    EXPECT_FALSE(agents.exists("scout.json"));
    EXPECT_FALSE(registry->get("scout").has_value());
    // For the triage agent too a reset only removes the file. Unlike the lead it is not written
    // back at once, but seeded by the next load.
    ASSERT_TRUE(registry->reset("drevn").has_value());
    EXPECT_FALSE(agents.exists("drevn.json"));
    ASSERT_TRUE(registry->loadAll().has_value());
    EXPECT_TRUE(agents.exists("drevn.json")) << "the triage agent comes back at the next load";
}

TEST(AgentRegistryTests, IDsThatAreNotOneSafeFileNameAreRefusedAndSkipped)
{
    // Only the exact names "." and ".." are refused for their dots; "..x" is an ordinary file
    // name.
    for (std::string id : { "a", "vello", "agent-1.b_c", "..x" })
        EXPECT_TRUE(AgentRegistry::isValidAgentID(id)) << id;
    // The length is passed for "a\0b" because a string made from the literal alone would end at
    // the NUL and be the valid id "a".
    for (const std::string& id : std::vector<std::string> { "", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3), "my agent", "ü" })
        EXPECT_FALSE(AgentRegistry::isValidAgentID(id)) << id;

    AgentsFolder agents;
    kiv::test::TempDir outside;
    // The file name is harmless here and the id inside is not. The load must judge the id, since
    // later writes would build a path from it.
    agents.write("escape.json", personaFile("../escape"));
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    EXPECT_FALSE(registry->get("../escape").has_value());
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] skipping persona file escape.json"), 1u);

    for (std::string id : { "..", "../escape", "a/b" }) {
        EXPECT_FALSE(registry->save(id, personaFile("x")).has_value()) << id;
        EXPECT_FALSE(registry->reset(id).has_value()) << id;
        EXPECT_FALSE(registry->deleteAgent(id).has_value()) << id;
    }
    // From the agents folder "../escape" points one folder up, so this shows that nothing was
    // written there. The skipped file itself stays where it was.
    EXPECT_FALSE(kiv::base::fileExists(agents.temp.file("escape.json")));
    EXPECT_TRUE(agents.exists("escape.json"));
}

// A file that names a model no client can chat with is read through the
// agents' model choice: the agent runs on the model new agents start on,
// its file says so with the rest kept, and the log says why. What a name
// alone cannot decide (a model not pulled, the setup model, Claude) is left
// to each turn.
TEST(AgentRegistryTests, AFileNamingAnEmbeddingModelIsReadThroughTheModelChoice)
{
    AgentsFolder agents;
    // The lead runs qwen3:8b with the shipped prompt, so the load leaves it alone, and that model
    // is the one ivy is given below.
    agents.write("vello.json", leadFile("qwen3:8b", std::string(builtinagents::leadPrompt)));
    agents.write("ivy.json", personaFile("ivy", "foreground", "mxbai-embed-large"));
    // The ids are made from the length of the model name: 11, 15 and 17. They have to differ, or
    // one file would replace another.
    for (std::string model : { "llama3.2:3b", "kiv:setup-brain", "claude-sonnet-4-6" })
        agents.write("kept-" + std::to_string(model.size()) + ".json", personaFile("kept-" + std::to_string(model.size()), "foreground", model));
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());

    EXPECT_EQ(registry->get("ivy")->preferredModel, "qwen3:8b");
    const auto file = nlohmann::json::parse(agents.read("ivy.json"));
    EXPECT_EQ(file.value("preferredModel", ""), "qwen3:8b");
    EXPECT_EQ(file.value("personaPrompt", ""), "prompt of ivy");
    // The file was written again after the replacement, and the held JSON has to be that same
    // text.
    EXPECT_EQ(registry->getRaw("ivy"), agents.read("ivy.json"));
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] agent ivy runs qwen3:8b in place of the model its file named: mxbai-embed-large is an embedding model"), 1u)
        << agents.log.output();
    EXPECT_EQ(registry->get("kept-11")->preferredModel, "llama3.2:3b");
    EXPECT_EQ(registry->get("kept-15")->preferredModel, "kiv:setup-brain");
    EXPECT_EQ(registry->get("kept-17")->preferredModel, "claude-sonnet-4-6");
    // Searched without an agent's name, so the single hit is ivy's and shows that none of the
    // three kept models was replaced.
    EXPECT_EQ(agents.log.occurrences("in place of the model its file named"), 1u);
}

TEST(AgentRegistryTests, TheLeadPersonaIsPutBackOnTheShippedPromptAndALocalModel)
{
    const std::string shipped(builtinagents::leadPrompt);
    struct Case {
        const char* name;
        std::string file;
        std::string model;
        std::string logLine; // empty: no upgrade
    };
    // The log lines are searched for as substrings. The newline after "prompt" therefore matters:
    // without it the line would also match "prompt + model→gemma4:26b". The gpt-4o and gpt-oss:20b
    // cases show that a name starting with "gpt-" is not enough to count as a cloud model.
    const Case cases[] = {
        { "cloud model", leadFile("claude-sonnet-4-6", shipped), "gemma4:26b", "[AgentRegistry] upgraded vello model→gemma4:26b" },
        { "embedding model", leadFile("nomic-embed-text", shipped), "gemma4:26b", "[AgentRegistry] upgraded vello model→gemma4:26b" },
        { "edited prompt", leadFile("qwen3:8b", "Talk like a pirate."), "qwen3:8b", "[AgentRegistry] upgraded vello prompt\n" },
        { "both", leadFile("gpt-4o", "x"), "gemma4:26b", "[AgentRegistry] upgraded vello prompt + model→gemma4:26b" },
        { "gpt-oss is local", leadFile("gpt-oss:20b", shipped), "gpt-oss:20b", "" },
        // A record without a model starts on the local one: only its prompt is put back.
        { "agents app profile form", R"({"id":"vello","name":"Vello","customInstructions":"Be a profile.","accessLevel":3})", "gemma4:26b",
            "[AgentRegistry] upgraded vello prompt\n" },
    };
    for (const auto& c : cases) {
        AgentsFolder agents;
        agents.write("vello.json", c.file);
        auto registry = agents.registry();
        ASSERT_TRUE(registry->loadAll().has_value()) << c.name;
        auto lead = registry->get("vello");
        ASSERT_TRUE(lead.has_value()) << c.name;
        EXPECT_EQ(lead->personaPrompt, shipped) << c.name;
        // With nothing to put back the file has to stay as it was to the byte, not be written
        // again with equal content.
        if (c.logLine.empty()) {
            EXPECT_EQ(agents.read("vello.json"), c.file) << c.name;
            EXPECT_EQ(agents.log.occurrences("[AgentRegistry] upgraded"), 0u) << c.name;
            continue;
        }
        EXPECT_EQ(agents.log.occurrences(c.logLine), 1u) << c.name << "\n" << agents.log.output();
        EXPECT_EQ(lead->preferredModel, c.model) << c.name;
        // After an upgrade the file, the held JSON and the decoded persona have to agree, or the
        // next load would start from something other than what is running.
        EXPECT_EQ(agents.read("vello.json"), registry->getRaw("vello")) << c.name;
        EXPECT_EQ(decodePersona(agents.read("vello.json")).value(), *lead) << c.name;
    }

    AgentsFolder current;
    // Members beyond the prompt and the model are no reason to upgrade: the file stays as written,
    // and its accessLevel of 2 is still what the flags report.
    const std::string kept = leadFile("qwen3:8b", shipped, { { "toolAllowList", { "web_search" } }, { "accessLevel", 2 } });
    current.write("vello.json", kept);
    auto registry = current.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    EXPECT_EQ(current.read("vello.json"), kept);
    EXPECT_EQ(registry->flags("vello").accessLevel, 2);
}

TEST(AgentRegistryTests, AnUndecodableLeadFileIsNeitherSeededAgainNorUpgraded)
{
    AgentsFolder agents;
    // Valid JSON with the right id, but "Loud" is no kind, so it fails in decoding and not in
    // parsing.
    agents.write("vello.json", R"({"id":"vello","kind":"Loud"})");
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    // The lead runs as it is built in while its file stays as written, named
    // among the files that cannot be read.
    auto lead = registry->get("vello");
    ASSERT_TRUE(lead.has_value());
    EXPECT_EQ(*lead, builtinagents::leadPersona());
    EXPECT_EQ(agents.read("vello.json"), R"({"id":"vello","kind":"Loud"})");
    EXPECT_EQ(agents.log.occurrences("[AgentRegistry] skipping bad persona file vello.json"), 1u);
    auto unreadable = registry->unreadableFiles();
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_TRUE(unreadable[0].path.ends_with("vello.json")) << unreadable[0].path;
}

TEST(AgentRegistryTests, AnEditedTriageAgentSurvivesEveryLoad)
{
    AgentsFolder agents;
    const std::string edited = personaFile("drevn", "background");
    agents.write("drevn.json", edited);
    auto registry = agents.registry();
    // Loaded twice to show that the edit survives a later load too. The lead's prompt is put back
    // at a load; the triage agent's is not.
    for (int load = 0; load < 2; ++load)
        ASSERT_TRUE(registry->loadAll().has_value());
    EXPECT_EQ(agents.read("drevn.json"), edited);
    EXPECT_EQ(registry->get("drevn")->personaPrompt, "prompt of drevn");
}
