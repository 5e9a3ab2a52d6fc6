// The retrieval lab as the running program offers it: the eleven research
// tools in their row of the catalogue, their answers over the brain's own
// memory index and settings, chat turns that reach them, the seeders and the
// knob search with the local model server's stand-in, and a promoted knob
// setting that outlives a restart.

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemoryLab/LabLayout.h"
#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/ResearchProposer.h"
#include "KivMemoryLab/SandboxFixtures.h"
#include "KivMemoryLab/Seeders.h"
#include "KivMemoryLab/Tools/MemoryResearchTools.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kiv::brain::test {
namespace {

using memorylab::MemoryResearchTools;

// Runs the lab's tools on a real brain whose model server is scripted, and follows their files
// from seeding through evaluation and knob search to promotion. Model requests that offer tools
// are answered by the fixture's `turnModel`, the rest by `LabModel`, so a test scripts the chat
// and the lab separately. `call` and `callJSON` go straight to the tool host, while the chat tests
// take the whole turn. These texts serve as the keys by which the tests find the ids the index
// gave, so they must stay distinct.
const std::vector<std::string> memories {
    "My dentist is Doctor Alvarez on Harbour Street",
    "The bakery on the corner sells rye bread on Saturdays",
    "Our cat Miso sleeps on the radiator every winter",
};

// The stand-in's answers to the lab's own requests (no tools offered): a
// question for each fact, and the knob settings the proposer is handed in turn.
struct LabModel {
    // Guards the count and is held while `proposal` runs. The tests set `proposal` before they
    // start the loop, as they assign it without this lock.
    std::mutex mutex;
    std::condition_variable asked;
    int proposals { 0 };
    // The argument is the number of proposals answered before this one, so the first call gets 0.
    // A test that needs a different setting each time derives it from that number.
    std::function<std::string(int)> proposal = [](int) { return std::string(R"({"rrfK": 30})"); };

    // Tells the lab's requests apart by their system prompt. For a fact, the 6 characters of
    // "Fact: " and the 11 of the closing "\n\nQuestion:" are cut off, so "Fact: X\n\nQuestion:"
    // comes back as `Question: "X?"`. The label and the quotes are added so that the seeder has
    // something to strip.
    kiv::test::ScriptedReply answer(const kiv::test::ReceivedRequest& request)
    {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::string system;
        std::string user;
        // Every role other than system counts as the user's, and a later message of the same kind
        // replaces an earlier one.
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            (message.value("role", "") == "system" ? system : user) = message.value("content", "");
        }
        // The fact itself, asked back.
        if (system == memorylab::CorpusSeeder::questionWriterPrompt() && user.starts_with("Fact: ") && user.ends_with("\n\nQuestion:"))
            return ollamaChatAnswering("Question: \"" + user.substr(6, user.size() - 6 - 11) + "?\"")(request);
        if (system == memorylab::ResearchProposer::systemPrompt()) {
            std::lock_guard lock(mutex);
            // The count goes up when a proposal is asked for, not when it has been scored. Seeing
            // the third request therefore means that two proposals have been dealt with.
            auto reply = proposal(proposals++);
            asked.notify_all();
            return ollamaChatAnswering(reply)(request);
        }
        return ollamaChatAnswering("Noted.")(request);
    }

    // Waits for a running total, so it returns at once if that many were already asked, and
    // returns false when the fixture's time limit passes first.
    bool waitForProposals(int count)
    {
        std::unique_lock lock(mutex);
        return asked.wait_for(lock, RunningBrain::waitLimit, [&] { return proposals >= count; });
    }
};

// GoogleTest builds a new fixture for each test, so the brain, its folders and the scripted
// replies are not carried over from one test to the next.
class MemoryResearchToolWiringTest : public ::testing::Test {
protected:
    // This and the two members below must stay declared before `running`. Members are destroyed in
    // reverse order, so the brain and the model server, whose handler reaches them through `this`,
    // go first.
    std::shared_ptr<LabModel> lab = std::make_shared<LabModel>();
    std::mutex turnMutex;
    kiv::test::ReplyHandler turnModel = ollamaChatAnswering("Done.");
    // The server has the local model the set-up runs, which the lab's
    // calls run on when they name none.
    RunningBrain running { { .localModels = { std::string(chatModel), std::string(DesktopModeBridge::initialLocalModel) },
        .script =
            [this](RunningBrain& brain) {
                brain.ollama.handle("POST", "/api/chat", [this](const kiv::test::ReceivedRequest& request) {
                    auto body = nlohmann::json::parse(request.body, nullptr, false);
                    // The presence of the "tools" key alone decides who answers. The brain's
                    // background requests without tools thus never use up a step of a scripted
                    // chat turn.
                    if (body.is_object() && body.contains("tools")) {
                        // Held while the reply is made, so `modelCalls` cannot replace the handler
                        // in the middle of an answer.
                        std::lock_guard lock(turnMutex);
                        return turnModel(request);
                    }
                    return lab->answer(request);
                });
            },
        .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; } } };

    // Worked out from the current brain on each call, so it also holds after a restart has
    // replaced the brain. It needs a brain to be there.
    memorylab::LabLayout layout() { return { running.brain->context().shared->layout.support }; }

    std::string call(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object())
    {
        // The dispatcher is asked for on each call instead of being kept, for the same reason. The
        // arguments must be a JSON object, or the conversion throws.
        return running.brain->context().tools->toolHost->currentDispatcher().dispatch(tool, arguments.get<nlohmann::json::object_t>()).text;
    }

    // For tools expected to succeed. Refusals are plain text, which fails the check here with the
    // text shown; use `call` to compare those.
    nlohmann::json callJSON(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object())
    {
        auto text = call(tool, arguments);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << tool << ": " << text;
        return parsed;
    }

    // The memories posted as the owner, by text, with their ids.
    std::map<std::string, std::int64_t> remember()
    {
        // Goes through the owner's route, not the index, so the memories arrive the way a real
        // caller's would.
        for (const auto& text : memories) {
            auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", text } }.dump(), ownerHeader);
            EXPECT_EQ(added.status, 200) << added.raw;
        }
        std::map<std::string, std::int64_t> ids;
        // The index may also hold memories the librarians added, so the entries are picked out by
        // their text.
        for (const auto& entry : running.brain->context().memory->vectorMemory->index->allEntries()) {
            if (std::ranges::find(memories, entry.text) != memories.end())
                ids[entry.text] = entry.id;
        }
        EXPECT_EQ(ids.size(), memories.size());
        return ids;
    }

    // A corpus asking each memory by its own words, in the corpora folder.
    std::string writeCorpus(const std::map<std::string, std::int64_t>& ids, const std::string& name)
    {
        // Since each question is the memory's own wording, that memory should be the best match,
        // and a working retriever can be expected to score 1.0.
        memorylab::MemoryEvalCorpus corpus { name, "1", {} };
        for (const auto& [text, id] : ids)
            corpus.cases.push_back({ "q" + std::to_string(id), std::nullopt, text, { id } });
        auto path = layout().corporaDirectory() + "/" + name + ".json";
        EXPECT_TRUE(memorylab::writeLabJson(path, memorylab::toJson(corpus)));
        return path;
    }

    // Takes the lock the server's handler holds while it answers, so the new script applies from
    // the next chat request on.
    void modelCalls(kiv::test::ReplyHandler handler)
    {
        std::lock_guard lock(turnMutex);
        turnModel = std::move(handler);
    }

    // Writes a manifest as if the loop had left it. Each stamp is a folder of its own, so receipts
    // in one test need different stamps or the later one replaces the earlier.
    std::string receipt(const nlohmann::json& manifest, const std::string& stamp)
    {
        auto path = layout().receiptsDirectory() + "/" + stamp + "/manifest.json";
        EXPECT_TRUE(memorylab::writeLabJson(path, manifest));
        return path;
    }
};

// The smallest manifest the tests promote from. `kind` can be overridden to get one that promotion
// must turn down although its knobs are fine.
nlohmann::json receiptWith(const nlohmann::json& knobs, const std::string& kind = "memory-retriever-knobs")
{
    return { { "kind", kind }, { "schemaVersion", "1" }, { "winner", { { "label", "w" }, { "knobs", knobs } } } };
}

TEST_F(MemoryResearchToolWiringTest, TheElevenToolsAreListedInTheMemoryResearchRow)
{
    // The listing, as the catalogue, keeps them in their row, in their order.
    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    ASSERT_TRUE(listed.is_array());
    std::vector<std::string> ids;
    for (const auto& tool : listed)
        ids.push_back(tool.value("id", ""));
    // Compares the whole listing with the catalogue's order, so a tool out of place anywhere
    // fails, not just one in this row.
    EXPECT_EQ(ids, catalogueOrder(running));
    auto first = std::ranges::find(ids, "memory_eval_list");
    // Twelve, because the eleven tools are followed by one more that is read below. If the first
    // tool is missing, the distance is 0 and the test ends before anything is dereferenced.
    ASSERT_GE(ids.end() - first, 12);
    EXPECT_EQ(std::vector<std::string>(first, first + 11), MemoryResearchTools::toolNames());
    EXPECT_EQ(first[-1], "git_commit") << "after the git row";
    EXPECT_EQ(first[11], "code_index_refresh") << "before the code index row";
    auto detail = nlohmann::json::parse(running.get("/v1/tools/memory_eval_sandbox").body, nullptr, false);
    EXPECT_EQ(detail["jsonSchema"]["required"], (nlohmann::json { "corpus_path", "fixtures_path" }));
}

TEST_F(MemoryResearchToolWiringTest, TheToolsAnswerTheirOwnTextsAndKeepToTheirFolders)
{
    // Two layers refuse here. A missing argument or one of the wrong type is stopped by the schema
    // check before the tool runs; an empty string fits the schema and gets the tool's own text.
    EXPECT_EQ(call("memory_eval_baseline"),
        "Tool 'memory_eval_baseline' was not run: `corpus_path` is required: a string. Call it again with arguments that fit its schema.");
    EXPECT_EQ(call("memory_eval_baseline", { { "corpus_path", "" } }), "memory_eval_baseline: corpus_path required.");
    EXPECT_EQ(call("memory_eval_baseline", { { "corpus_path", false } }), "Tool 'memory_eval_baseline' was not run: `corpus_path` must be a string, not a boolean. Call it again with arguments that fit its schema.");
    // The corpus path lies outside the evaluation root, yet the answer is about the empty fixtures
    // path: the required arguments are checked before the location of any of them.
    EXPECT_EQ(call("memory_research_start", { { "corpus_path", "/x.json" }, { "fixtures_path", "" } }), "memory_research_start: fixtures_path required.");
    EXPECT_EQ(call("Memory_eval_list"), "Unknown tool: Memory_eval_list") << "the host knows no such tool";

    auto empty = callJSON("memory_eval_list");
    EXPECT_EQ(empty["corporaDir"], layout().corporaDirectory());
    EXPECT_EQ(empty["fixturesDir"], layout().fixturesDirectory());
    EXPECT_EQ(empty["corpora"], nlohmann::json::array());
    EXPECT_TRUE(std::filesystem::path(layout().corporaDirectory()).is_absolute());
    for (const auto* name : { "a.json", "B.JSON", "notes.txt" })
        std::ofstream(layout().corporaDirectory() + "/" + name) << "{}";
    // Only the lower-case ".json" ending counts, so "B.JSON" is left out along with the text file.
    // The braces make an array of one path, not a string.
    EXPECT_EQ(callJSON("memory_eval_list")["corpora"], (nlohmann::json { layout().corporaDirectory() + "/a.json" }));

    // A path outside the evaluation root is refused, whatever it names.
    const std::string refused = "memory_eval_seed_fixtures: path must be inside " + layout().evalRoot();
    const auto bashrc = base::homeDirectory() + "/.bashrc";
    // Read before and after the refused calls. A home folder without this file compares equal too,
    // since both reads then give "none".
    const auto before = base::readFile(bashrc);
    for (const auto* output : { "~/.bashrc", "/tmp/lab-fixtures.json", "relative.json" })
        EXPECT_EQ(call("memory_eval_seed_fixtures", { { "output_path", output } }), refused) << output;
    // As text this path begins inside the root, but its `..` steps lead out of it. A check of the
    // prefix alone would let it pass.
    EXPECT_EQ(call("memory_eval_seed_fixtures", { { "output_path", layout().fixturesDirectory() + "/../../../escaped.json" } }), refused);
    EXPECT_EQ(base::readFile(bashrc).value_or("none"), before.value_or("none")) << "the file is untouched";
    EXPECT_FALSE(std::filesystem::exists("/tmp/lab-fixtures.json"));
    // These files are only to be read, which shows that the limit holds for input paths as well as
    // for output.
    EXPECT_EQ(call("memory_eval_sandbox", { { "corpus_path", "/etc/passwd" }, { "fixtures_path", "/etc/hosts" } }),
        "memory_eval_sandbox: path must be inside " + layout().evalRoot());

    // Promotion takes only a receipt of the loop's kind with every knob in range.
    auto foreign = receipt(receiptWith({ { "rrfK", 30 } }, "x"), "2026-01-01T00-00-00Z");
    EXPECT_EQ(call("memory_retriever_promote", { { "manifest_path", foreign } }),
        "memory_retriever_promote: manifest kind is 'x', expected 'memory-retriever-knobs'");
    auto wide = receipt(receiptWith({ { "rrfK", 500 } }), "2026-01-01T00-00-01Z");
    EXPECT_EQ(call("memory_retriever_promote", { { "manifest_path", wide } }), "memory_retriever_promote: knobs out of range");
    // Still the defaults: neither refused manifest left a trace in the knobs.
    EXPECT_EQ(callJSON("memory_retriever_get_config"),
        (nlohmann::json { { "rrfK", 60.0 }, { "vectorWeight", 1.0 }, { "keywordWeight", 1.0 }, { "fetchMultiplier", 3 }, { "isDefault", true } }));
    // A path inside the root that leads to no file gets a different text from one outside it.
    EXPECT_EQ(call("memory_retriever_promote", { { "manifest_path", layout().receiptsDirectory() + "/none/manifest.json" } }),
        "memory_retriever_promote: manifest not found at " + layout().receiptsDirectory() + "/none/manifest.json");

    // Promotion converts as it reads: the string "45" becomes 45.0, the integer 1 becomes 1.0, and
    // 4.6 is rounded to 5, not cut to 4.
    auto good = receipt(receiptWith({ { "rrfK", "45" }, { "vectorWeight", 1 }, { "keywordWeight", 0.8 }, { "fetchMultiplier", 4.6 } }), "2026-01-01T00-00-02Z");
    auto promoted = callJSON("memory_retriever_promote", { { "manifest_path", good } });
    EXPECT_EQ(promoted["applied"], (nlohmann::json { { "rrfK", 45.0 }, { "vectorWeight", 1.0 }, { "keywordWeight", 0.8 }, { "fetchMultiplier", 5 } }));
    EXPECT_EQ(callJSON("memory_retriever_get_config")["promotedFromManifest"], good);

    // The settings file cannot be written: the promotion fails and the knobs in force stay.
    const auto settingsFile = running.brain->context().shared->layout.support + "/memory-retriever-config.json";
    std::filesystem::remove(settingsFile);
    // A folder with something in it now stands where the file belongs, so the write fails even for
    // root, whom file permissions would not stop.
    std::filesystem::create_directories(settingsFile + "/in-the-way");
    auto other = receipt(receiptWith({ { "rrfK", 50 } }), "2026-01-01T00-00-03Z");
    auto failed = call("memory_retriever_promote", { { "manifest_path", other } });
    EXPECT_TRUE(failed.starts_with("memory_retriever_promote: ")) << failed;
    // The value is still that of the last promotion that was saved. If a failed save changed the
    // live knobs, this would read 50.
    EXPECT_EQ(callJSON("memory_retriever_get_config")["rrfK"], 45.0);
    // Clears the way again, so that the reset below meets a settings path it can write to.
    std::filesystem::remove_all(settingsFile);

    auto reset = callJSON("memory_retriever_reset_config");
    EXPECT_EQ(reset, (nlohmann::json { { "reset", true }, { "knobs", { { "rrfK", 60.0 }, { "vectorWeight", 1.0 }, { "keywordWeight", 1.0 }, { "fetchMultiplier", 3 } } } }));
    // A reset must also drop where the knobs came from and when, or the defaults would look like a
    // promoted setting.
    auto config = callJSON("memory_retriever_get_config");
    EXPECT_EQ(config["isDefault"], true);
    EXPECT_FALSE(config.contains("promotedFromManifest"));
    EXPECT_FALSE(config.contains("promotedAt"));
}

TEST_F(MemoryResearchToolWiringTest, TheSeedersWriteFromTheBrainsOwnMemory)
{
    auto ids = remember();
    // A model the server does not have is named with what to do, and nothing is written.
    auto absent = call("memory_eval_seed_corpus", { { "count", 3 }, { "proposer_model", "llama3.1:8b" } });
    EXPECT_TRUE(absent.starts_with("memory_eval_seed_corpus: Ollama has no model llama3.1:8b (it has ")) << absent;
    EXPECT_TRUE(absent.ends_with("Download it with `ollama pull llama3.1:8b`, or name a model it has in proposer_model.")) << absent;
    EXPECT_THAT(absent, testing::HasSubstr(std::string(chatModel))) << absent;
    // The folder may not exist yet, and `is_empty` throws on a missing path, so the existence test
    // has to come first.
    EXPECT_FALSE(std::filesystem::exists(layout().corporaDirectory()) && !std::filesystem::is_empty(layout().corporaDirectory()));

    auto seeded = callJSON("memory_eval_seed_corpus", { { "count", 3 } });
    ASSERT_TRUE(seeded.contains("corpusPath")) << seeded.dump();
    EXPECT_EQ(seeded["modelUsed"], DesktopModeBridge::initialLocalModel) << "a call naming no model runs on the local model in use";
    const std::string path = seeded["corpusPath"];
    // The corpus must land in the test's own data folder and not in that of whoever runs the
    // tests.
    EXPECT_TRUE(path.starts_with(running.data.path() + "/")) << path;
    EXPECT_TRUE(path.starts_with(layout().corporaDirectory() + "/self-eval-")) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be reading and writing for the owner
    // alone, as the file holds the text of memories.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    auto corpus = memorylab::MemoryEvalCorpus::load(path);
    ASSERT_TRUE(corpus) << corpus.error().message;
    EXPECT_EQ(corpus->cases.size(), 3u);
    // Covers the whole index and not just the three posted texts, because the seeder may have
    // picked a memory the librarians added.
    std::map<std::int64_t, std::string> texts;
    for (const auto& entry : running.brain->context().memory->vectorMemory->index->allEntries())
        texts[entry.id] = entry.text;
    for (const auto& evalCase : corpus->cases) {
        ASSERT_EQ(evalCase.expectedFactIds.size(), 1u);
        // The model answered with a "Question:" label and quotes around the text, so equality here
        // also shows that the seeder removed both.
        EXPECT_EQ(evalCase.query, texts[evalCase.expectedFactIds[0]] + "?") << "the question asked about its own memory";
    }

    // The live retrievers score it; the reranker this machine lacks is named in its report.
    for (const auto* retriever : { "default", "radazur", "radazur-reranked" }) {
        auto report = callJSON("memory_eval_baseline", { { "corpus_path", path }, { "retriever", retriever } });
        EXPECT_EQ(report["aggregateRecall1"], 1.0) << retriever << ": " << report.dump();
        EXPECT_EQ(report["label"], "baseline");
        // The reranked path still gives a full score without its reranker; the report carries the
        // error beside the figures instead of failing.
        EXPECT_EQ(report.contains("rerankerError"), std::string_view(retriever) == "radazur-reranked") << report.dump();
    }

    // A count of 0 is raised to 1, "Newest" is accepted despite its capital letter, and a set
    // without a name gets the default one.
    auto fixtures = callJSON("memory_eval_seed_fixtures", { { "count", 0 }, { "sampling", "Newest" } });
    EXPECT_EQ(fixtures["fixtureCount"], 1);
    EXPECT_EQ(fixtures["withEmbeddings"], 1);
    EXPECT_EQ(fixtures["name"], "live-snapshot");
}

TEST_F(MemoryResearchToolWiringTest, AnEvaluationAskedInChatRunsOnTheBrainsOwnIndex)
{
    auto ids = remember();
    const auto corpus = writeCorpus(ids, "baseline");
    // Seeds a fixture set, scores the sandbox on it against the corpus, and tells the recall@5.
    modelCalls([corpus](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        // The handler keeps no state of its own: the number of tool results already in the
        // conversation tells it which step comes next. No result means seed, one means evaluate,
        // two means report.
        std::vector<nlohmann::json> results;
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            if (message.value("role", "") != "tool")
                continue;
            auto result = nlohmann::json::parse(message.value("content", ""), nullptr, false);
            // A tool that fails answers in plain text. Repeating it as the reply ends the turn and
            // shows the reason in the failed comparison below.
            if (!result.is_object())
                return ollamaChatAnswering("The tool said: " + message.value("content", ""))(request);
            results.push_back(std::move(result));
        }
        if (results.empty())
            return ollamaToolCallReply(body, "memory_eval_seed_fixtures", { { "count", 50 } });
        if (results.size() == 1)
            return ollamaToolCallReply(body, "memory_eval_sandbox",
                { { "corpus_path", corpus }, { "fixtures_path", results[0].value("outputPath", "") }, { "top_k", 5 } });
        // The default of -1 cannot be a recall, so a missing figure is not mistaken for a score of
        // zero.
        auto recall = results[1].value("aggregateRecall5", -1.0);
        return ollamaChatAnswering("Recall@5 is " + nlohmann::json(recall).dump() + " over " + std::to_string(results[1]["cases"].size()) + " questions.")(request);
    });
    // Marks where this turn's requests begin, so that earlier ones from start-up are not searched.
    const auto before = running.ollama.requests().size();
    auto events = running.chat({ { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" },
                          { "content", "Run a retrieval evaluation of my memory against the baseline corpus and tell me the recall@5" } } }) } });
    std::string reply;
    for (const auto& event : events)
        reply += event.value("type", "") == "token" ? event.value("text", "") : "";
    EXPECT_EQ(reply, "Recall@5 is 1.0 over 3 questions.") << nlohmann::json(events).dump();

    std::vector<std::string> offered;
    auto requests = running.ollama.requests();
    // Stops at the first request that offers tools, so the list holds what one request offered and
    // not a sum over the steps of the turn.
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end() && offered.empty(); ++request) {
        auto body = nlohmann::json::parse(request->body, nullptr, false);
        if (request->target != "/api/chat" || !body.is_object())
            continue;
        for (const auto& tool : body.value("tools", nlohmann::json::array()))
            offered.push_back(tool["function"].value("name", ""));
    }
    for (const auto& name : MemoryResearchTools::toolNames())
        EXPECT_TRUE(contains(offered, name)) << name;
    EXPECT_TRUE(contains(offered, "zuz_recall"));

    // An outside sender's turn is offered none of them: they start work and change settings.
    auto outside = turnCalling(running, "Start the research loop to tune my memory retriever", "memory_research_status", nlohmann::json::object(), "messages");
    // The message plainly asks for the research loop, so it is the sender and not the subject that
    // keeps the tools away.
    for (const auto& name : MemoryResearchTools::toolNames())
        EXPECT_FALSE(contains(outside.offered, name)) << name;

    auto calendar = turnCalling(running, "What's on my calendar?", "calendar_today", nlohmann::json::object());
    // Without this, an empty offer would pass the checks below while showing nothing about the
    // choice of tools.
    EXPECT_FALSE(calendar.offered.empty());
    for (const auto& name : MemoryResearchTools::toolNames())
        EXPECT_FALSE(contains(calendar.offered, name)) << name;
}

TEST_F(MemoryResearchToolWiringTest, TheKnobSearchRunsOverSeededFilesAndStopsWithoutAThread)
{
    remember();
    // The librarians add memories of their own meanwhile: the fixtures take
    // every memory, so they hold what the corpus asks about.
    auto corpus = callJSON("memory_eval_seed_corpus", { { "count", 3 } });
    auto fixtures = callJSON("memory_eval_seed_fixtures", { { "count", 50 } });
    // Gives 20, 21, 22 and so on, so no two iterations are asked to score the same setting.
    lab->proposal = [](int at) { return R"({"rrfK": )" + std::to_string(20 + at) + "}"; };
    auto started = callJSON("memory_research_start",
        { { "corpus_path", corpus["corpusPath"] }, { "fixtures_path", fixtures["outputPath"] }, { "sleep_seconds_between", 0 } });
    EXPECT_EQ(started["phase"], "running") << started.dump();
    ASSERT_TRUE(lab->waitForProposals(3)) << "two iterations done, the third asked";
    auto stopped = callJSON("memory_research_stop");
    EXPECT_EQ(stopped["phase"], "stopped");
    // The third proposal was asked for, so two iterations are complete; more may have finished
    // before the stop took effect, hence no exact number.
    EXPECT_GE(stopped["iterationsRun"].get<int>(), 2);
    EXPECT_EQ(stopped["baseline"]["recall1"], 1.0) << "each question finds its own memory in the sandbox";
    EXPECT_EQ(callJSON("memory_research_status")["phase"], "stopped");
    // Stopping a loop that has already stopped is not an error and answers the same phase.
    EXPECT_EQ(callJSON("memory_research_stop")["phase"], "stopped");
}

// Ten thousand questions: the loop's baselines give way to a stop, to a new
// start and to the brain's shutdown at their next question, so none of them
// waits for the corpus's end; the figures are printed, not bounded.
TEST_F(MemoryResearchToolWiringTest, ALargeEvaluationGivesWayToAStopANewStartAndTheShutdown)
{
    auto ids = remember();
    auto fixtures = callJSON("memory_eval_seed_fixtures", { { "count", 50 } });
    memorylab::MemoryEvalCorpus corpus { "large", "1", {} };
    // The size is looked at only between rounds of three memories, so the corpus ends at 3334
    // rounds, or 10,002 questions. The round number keeps the question ids distinct.
    for (std::size_t at = 0; corpus.cases.size() < 10'000; ++at)
        for (const auto& [text, id] : ids)
            corpus.cases.push_back({ "q" + std::to_string(at) + "-" + std::to_string(id), std::nullopt, text, { id } });
    const auto corpusPath = layout().corporaDirectory() + "/large.json";
    ASSERT_TRUE(memorylab::writeLabJson(corpusPath, memorylab::toJson(corpus)));
    // Both starts use the same arguments, so the second run faces as much work as the first.
    const nlohmann::json arguments { { "corpus_path", corpusPath }, { "fixtures_path", fixtures["outputPath"] }, { "sleep_seconds_between", 0 } };
    using Clock = std::chrono::steady_clock;
    constexpr double kHangBoundMs = 20'000;
    auto millisecondsSince = [](Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };

    auto first = callJSON("memory_research_start", arguments);
    ASSERT_EQ(first["phase"], "running") << first.dump();
    auto at = Clock::now();
    auto stopped = callJSON("memory_research_stop");
    const double stopMs = millisecondsSince(at);
    EXPECT_EQ(stopped["phase"], "stopped");
    at = Clock::now();
    auto second = callJSON("memory_research_start", arguments);
    const double restartMs = millisecondsSince(at);
    ASSERT_EQ(second["phase"], "running") << "the start waited for the old run's next question only: " << second.dump();
    // A new id shows that a second run began, and that the answer is not the first one's status
    // again.
    EXPECT_NE(second["id"], first["id"]);
    // This gives the timing its meaning: the run was cut off inside its first baseline, and had
    // not simply finished before the stop arrived.
    EXPECT_FALSE(stopped.contains("productionBaseline")) << "the stop came within the first baseline's ten thousand questions";

    // What the program does on SIGTERM: the brain's stop, then its teardown.
    at = Clock::now();
    // The second run is deliberately left going, so the shutdown itself has to interrupt it.
    running.brain->stop();
    // From here on there is no brain, so `call`, `callJSON` and `layout` must not be used; the log
    // belongs to `running` and can still be read.
    running.brain.reset();
    const double endedMs = millisecondsSince(at);
    // The steps' own lines are debug lines; the quit's one line says it ended within its limit.
    ASSERT_TRUE(running.waitForLog("[Shutdown] Graceful shutdown complete in "));
    EXPECT_FALSE(running.log.contains("timed out after")) << "a shutdown step overran its limit";
    std::string shutdownLine;
    for (const auto& line : running.log.lines())
        if (line.find("Graceful shutdown complete in ") != std::string::npos)
            shutdownLine = line;
    std::printf("10,000 questions: stop answered in %.1f ms, a new start in %.1f ms, the brain ended in %.1f ms; %s\n", stopMs, restartMs,
        endedMs, shutdownLine.c_str());
    // Bounds against a hang only (a stop or start that waited for a whole
    // corpus took tens of seconds on a loaded machine); the figures are
    // kiv-memorylab-bench's.
    EXPECT_LT(stopMs, kHangBoundMs);
    EXPECT_LT(restartMs, kHangBoundMs);
    EXPECT_LT(endedMs, kHangBoundMs);
}

TEST_F(MemoryResearchToolWiringTest, AWinnerTheLoopFoundIsPromotedAndOutlivesARestart)
{
    auto ids = remember();
    const auto corpus = writeCorpus(ids, "words");
    // The fixtures give each question's own vector to a decoy with a lower
    // id, so the default knobs rank the decoys first and only the words find
    // the memories.
    auto& index = *running.brain->context().memory->vectorMemory->index;
    memorylab::SandboxFixtureSet set { "words", "1", {} };
    std::int64_t decoy = 1;
    for (const auto& [text, id] : ids) {
        // The corpus asks with the same text, so the decoy's vector is the query's own and no
        // other can be closer.
        auto vector = *index.embedQuery(text);
        // The negated vector points the opposite way, which puts the true memory last by
        // similarity and leaves its words as the only way to it.
        auto opposite = vector;
        for (auto& value : opposite)
            value = -value;
        // A braced list is evaluated from left to right, so the first decoy has id 1 and the text
        // "unrelated decoy 2". The number in the text only keeps the texts apart.
        set.fixtures.push_back({ decoy++, "unrelated decoy " + std::to_string(decoy), vector });
        // Adding 1000 keeps the memories' ids clear of the decoys' 1 to 3 and above them.
        set.fixtures.push_back({ id + 1000, text, opposite });
    }
    memorylab::MemoryEvalCorpus shifted = *memorylab::MemoryEvalCorpus::load(corpus);
    // The expected ids must move by the same 1000, or no answer could ever count as a hit in this
    // fixture set.
    for (auto& evalCase : shifted.cases)
        evalCase.expectedFactIds = { evalCase.expectedFactIds[0] + 1000 };
    ASSERT_TRUE(memorylab::writeLabJson(corpus, memorylab::toJson(shifted)));
    const auto fixtures = layout().fixturesDirectory() + "/words.json";
    ASSERT_TRUE(memorylab::writeLabJson(fixtures, memorylab::toJson(set)));

    // Words-only settings, a new one each time: the first within the latency bound wins.
    lab->proposal = [](int at) { return R"({"vectorWeight": 0, "rrfK": )" + std::to_string(30 + at) + "}"; };
    // With a `top_k` of 1 there is room for a single answer, so a decoy in first place leaves no
    // recall at all, not even at 5.
    modelCalls(ollamaCallingTool("memory_research_start",
        { { "corpus_path", corpus }, { "fixtures_path", fixtures }, { "top_k", 1 }, { "sleep_seconds_between", 0 } }, "The research loop is running."));
    auto events = running.chat({ { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Start the research loop to tune my memory retriever" } } }) } });

    nlohmann::json status;
    // A good setting can still lose by being too slow on a busy machine, so up to 40 proposals are
    // allowed. Each round waits for one more request, then looks whether a receipt exists or the
    // loop has ended.
    for (int asked = 1; asked <= 40; ++asked) {
        ASSERT_TRUE(lab->waitForProposals(asked));
        status = callJSON("memory_research_status");
        if (status.contains("promotedReceiptPath") || status["phase"] != "running")
            break;
    }
    ASSERT_TRUE(status.contains("promotedReceiptPath")) << status.dump();
    EXPECT_EQ(status["baseline"]["recall5"], 0.0);
    EXPECT_EQ(status["best"]["recall5"], 1.0);
    // The loop is ended before the promotion, so nothing it does afterwards can affect the knobs
    // checked below.
    EXPECT_EQ(callJSON("memory_research_stop")["phase"], "stopped");
    EXPECT_EQ(callJSON("memory_research_status")["phase"], "stopped");
    EXPECT_EQ(callJSON("memory_retriever_get_config")["isDefault"], true) << "the loop changes no live knob";

    const std::string manifest = status["promotedReceiptPath"];
    auto promoted = callJSON("memory_retriever_promote", { { "manifest_path", manifest } });
    EXPECT_EQ(promoted["promoted"], true) << promoted.dump();
    auto live = callJSON("memory_retriever_get_config");
    EXPECT_EQ(live["vectorWeight"], 0.0);
    EXPECT_EQ(live["promotedFromManifest"], manifest);

    running.restart();
    auto after = callJSON("memory_retriever_get_config");
    EXPECT_EQ(after["vectorWeight"], 0.0);
    // Which proposal won depends on timing, so the value is compared with the one read before the
    // restart and not with a fixed number.
    EXPECT_EQ(after["rrfK"], live["rrfK"]);
    EXPECT_EQ(after["promotedFromManifest"], manifest);
    // An unchanged time shows that the promotion was read back from disk and not applied afresh at
    // start.
    EXPECT_EQ(after["promotedAt"], live["promotedAt"]);
}

} // namespace
} // namespace kiv::brain::test
