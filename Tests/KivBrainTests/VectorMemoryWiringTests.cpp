// The vector memory as the running brain opens it: vectors.db in the data
// folder, the start-up lines, and the encoder chosen against the local model
// server.

#include "Eventually.h"
#include "FakeOllamaChat.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivMemory/Vector/FallbackSentenceEmbedding.h"
#include "KivMemory/VectorMemory.h"
#include "KivSQLite/Database.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>

#include <filesystem>

namespace kiv::brain::test {
namespace {

size_t countOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

int64_t scalar(const std::string& path, const std::string& sql)
{
    auto db = sqlite::Database::open(path, { sqlite::OpenMode::readOnly, sqlite::JournalMode::keepDefault });
    EXPECT_TRUE(db.has_value());
    auto statement = (*db)->prepare(sql);
    EXPECT_TRUE(statement.has_value());
    EXPECT_EQ(statement->step().value_or(sqlite::Statement::Step::done), sqlite::Statement::Step::row);
    return statement->columnInt64(0);
}

bool acceptsOwner(const std::string& token) { return token == ownerToken; }

nlohmann::json searchMemory(RunningBrain& running, std::string_view query)
{
    auto answer = running.request("POST", "/v1/memory/search", nlohmann::json { { "query", query } }.dump(), ownerHeader);
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return nlohmann::json::parse(answer.body, nullptr, false);
}

bool holdsText(const nlohmann::json& answer, std::string_view text)
{
    for (const auto& hit : answer.value("results", nlohmann::json::array()))
        if (hit.value("text", "").find(text) != std::string::npos)
            return true;
    return false;
}

// An embedding model that knows what a few words mean: words about one
// thing share an axis, heavily weighted; any other word has an axis of its
// own from its spelling. Texts about boats land close together though they
// share no word, where the built-in encoder, which reads spelling only,
// keeps them apart.
std::vector<double> embeddingByMeaning(std::string_view text)
{
    static const std::map<std::string, int, std::less<>> kMeanings {
        { "kayak", 0 }, { "canoe", 0 }, { "boat", 0 }, { "paddle", 0 }, { "boathouse", 1 }, { "shed", 1 }, { "garage", 1 } };
    constexpr int kAxes = 64;
    constexpr double kMeaningWeight = 3;
    std::vector<double> vector(kAxes, 0.0);
    std::string word;
    auto add = [&] {
        if (word.empty())
            return;
        if (auto meaning = kMeanings.find(word); meaning != kMeanings.end()) {
            vector[meaning->second] += kMeaningWeight;
        } else {
            std::uint32_t hash = 2166136261U;
            for (unsigned char character : word)
                hash = (hash ^ character) * 16777619U;
            vector[2 + hash % (kAxes - 2)] += 1;
        }
        word.clear();
    };
    for (char character : text) {
        if (std::isalpha(static_cast<unsigned char>(character)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        else
            add();
    }
    add();
    return vector;
}

// The local model server's /api/embed with that model.
kiv::test::ScriptedReply ollamaEmbeddingByMeaning(const kiv::test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    nlohmann::json inputs = body.is_object() ? body.value("input", nlohmann::json()) : nlohmann::json();
    if (inputs.is_string())
        inputs = nlohmann::json::array({ inputs });
    auto embeddings = nlohmann::json::array();
    for (const auto& input : inputs)
        embeddings.push_back(embeddingByMeaning(input.is_string() ? input.get<std::string>() : ""));
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", embeddings } }.dump() };
}

TEST(VectorMemoryWiring, AMemoryAddedWhileTheModelServerWasAwayIsFoundByItsWordAndByMeaningOnceItAnswers)
{
    auto url = std::make_shared<std::string>();
    RunningBrain running({ .script =
                               [url](RunningBrain& brain) {
                                   *url = brain.ollama.baseUrl();
                                   brain.ollama.reply("GET", "/api/tags", { 503, {}, "starting" });
                                   brain.ollama.handle("POST", "/api/embed", ollamaEmbeddingByMeaning);
                               },
        .adjust =
            [url](BrainOptions& options) {
                options.endpoints.ollamaBaseURL = *url;
                options.tokenVerifier = acceptsOwner;
            },
        // The encoder's switch and the re-embedding are traces: a verbose brain shows them.
        .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running.waitForSeededLibrary());
    const std::string kayak = "My sea kayak hangs from the rafters of the boathouse";
    // Added as a person adds it, at the default importance: a memory the search weighs by meaning whatever its words.
    auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", kayak } }.dump(), ownerHeader);
    ASSERT_EQ(added.body, R"({"status":"added"})") << added.raw;
    EXPECT_TRUE(holdsText(searchMemory(running, "kayak"), kayak)) << "found by its word while the server is away";
    // A question that shares no word with it, answered by its meaning once the server's vectors are in.
    const std::string byMeaning = "where do I keep the canoe";

    running.scriptLocalModels({ "nomic-embed-text:latest", std::string(chatModel) });
    // The user starts Ollama and chats: the turn finds the server, and its recall follows the server's encoder.
    running.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Hello again."));
    running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Hello, are you back?" } } }) } });
    auto byWord = searchMemory(running, "kayak");
    ASSERT_TRUE(running.waitForLog("Ollama answers again")) << running.log.output();
    EXPECT_TRUE(holdsText(byWord, kayak) || holdsText(searchMemory(running, "kayak"), kayak))
        << "a keyword match needs no vector of the new encoder: " << byWord.dump();
    ASSERT_TRUE(running.waitForLog("Migration complete: ")) << running.log.output();
    EXPECT_TRUE(running.log.contains("encoder now nomic-embed-text")) << running.log.output();

    // Its vector is the server's now, made in this run, and only the server's vectors compare with the
    // server's query: the question about the canoe finds it, and so does its word.
    nlohmann::json found;
    EXPECT_TRUE(eventually([&] { return holdsText(found = searchMemory(running, byMeaning), kayak); }, RunningBrain::waitLimit))
        << "found by meaning without a restart: " << found.dump();
    EXPECT_TRUE(holdsText(searchMemory(running, "kayak"), kayak));
    EXPECT_EQ(scalar(running.data.file("memory/vectors.db"), "SELECT COUNT(*) FROM memories WHERE embedding_model != 'nomic-embed-text'"), 0)
        << "re-embedded in this run";
}

TEST(VectorMemoryWiring, ASearchAnswersOnlyWhatIsAboutTheQuery)
{
    RunningBrain running({ .localModels = { "nomic-embed-text:latest", std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/embed", ollamaEmbedding); },
        .adjust = [](BrainOptions& options) { options.tokenVerifier = acceptsOwner; } });
    ASSERT_TRUE(running.waitForSeededLibrary());
    // The seeds' vectors are made after they are stored; the memory about
    // pairing is found by meaning once its vector is in.
    nlohmann::json related;
    EXPECT_TRUE(eventually([&] {
        related = searchMemory(running, "pair other devices over the local network");
        return holdsText(related, "Other devices can pair with Kiv");
    }, RunningBrain::waitLimit)) << related.dump();
    auto unrelated = searchMemory(running, "quantum chromodynamics");
    EXPECT_EQ(unrelated["count"], 0) << unrelated.dump();
    EXPECT_EQ(unrelated["results"], nlohmann::json::array());

    ASSERT_GE(related.value("count", 0), 1) << related.dump();
    for (const auto& hit : related["results"]) {
        EXPECT_GE(hit["score"].get<double>(), memory::MemoryRouter::kSearchMinScore) << hit.dump();
        EXPECT_LE(hit["score"].get<double>(), 1.0) << "a relevance, not a blend: " << hit.dump();
    }
}

TEST(VectorMemoryWiring, StartingOpensVectorsDbAndFallsBackWhileTheModelServerIsDown)
{
    // The stores' opening lines are debug lines.
    auto running = std::make_unique<RunningBrain>(RunningBrain::Setup { .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running->waitForLog("[MemoryIndex] 0 memories loaded"));
    auto& vectors = *running->brain->context().memory->vectorMemory;
    EXPECT_EQ(vectors.embedding->activeEncoderID(), "apple:nl-en-512");
    auto output = running->log.output();

    EXPECT_EQ(countOf(output, "[Brain.DEBUG] [ZuZ·Index] Schema migrated to version 2\n"), 1u) << output;
    EXPECT_EQ(countOf(output, "[Brain.DEBUG] [ZuZ·Index] Embedding encoder: the built-in fallback — Ollama unreachable, using the built-in hashed word and character n-gram encoder\n"),
        1u)
        << output;
    EXPECT_LT(output.find("Loaded "), output.find("[MemoryIndex] 0 memories loaded")) << "memory opens after the agents load";

    auto path = running->data.file("memory/vectors.db");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(scalar(path, "PRAGMA user_version"), 2);
    EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM pragma_table_info('memories')"), 17);
    EXPECT_EQ(vectors.retrieverConfig->current(), memory::MemoryRetrieverKnobs::defaults());
    ASSERT_TRUE(vectors.retrieverConfig->promote({ 30, 1, 1, 2 }, "manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(running->data.file("Kiv/memory-retriever-config.json"))) << "the brain's settings stay in its own folder";
}

TEST(VectorMemoryWiring, WithTheModelServerUpItsEmbeddingModelEncodes)
{
    // A server that lists the model answers its embeddings too: the brain
    // embeds its first memories as it starts, and an unanswered call would
    // rightly send it to the built-in encoder.
    RunningBrain running({ .localModels = { "nomic-embed-text:latest", "llama3.2:3b" },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/embed", ollamaEmbedding); },
        .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running.waitForLog("[MemoryIndex] 0 memories loaded"));
    auto& vectors = *running.brain->context().memory->vectorMemory;
    EXPECT_EQ(vectors.embedding->activeEncoderID(), "nomic-embed-text") << running.log.output();
    EXPECT_EQ(vectors.embedding->retrievalEncoderIDs(), std::vector<std::string> { "nomic-embed-text" });
}

TEST(VectorMemoryWiring, MemoriesAlreadyStoredAreCountedAtStart)
{
    kiv::test::TempDir keep;
    {
        memory::VectorStore store(memory::VectorStore::pathUnder(keep.path()));
        ASSERT_TRUE(store.initialize());
        for (std::string text : { "first", "second" }) {
            memory::NewMemoryRow row;
            row.text = text;
            row.embedding = { 1.0 };
            row.textHash = memory::VectorStore::textHash(text);
            row.embeddingModel = "nomic-embed-text";
            ASSERT_TRUE(store.insertEntry(row));
        }
    }
    RunningBrain running({ .adjust = [&](BrainOptions& options) { options.directory = keep.path(); }, .verbosity = Verbosity::verbose });
    EXPECT_TRUE(running.waitForLog("[MemoryIndex] 2 memories loaded"));
}

TEST(VectorMemoryWiring, AModelServerThatComesUpLateBringsBackTheStoredMemoriesForTheNextTurn)
{
    kiv::test::TempDir keep;
    const std::string remembered = "Quillonaire keeps the periwinkle marmalade in the attic";
    {
        memory::VectorStore store(memory::VectorStore::pathUnder(keep.path()));
        ASSERT_TRUE(store.initialize());
        memory::NewMemoryRow row;
        row.text = remembered;
        row.category = "fact";
        row.source = "chat";
        row.timestamp = time::Clock::now();
        // As the server's embedding model wrote it: the fake answers /api/embed with these vectors.
        row.embedding = *memory::FallbackSentenceEmbedding().embed(remembered);
        row.textHash = memory::VectorStore::textHash(remembered);
        row.embeddingModel = "nomic-embed-text";
        ASSERT_TRUE(store.insertEntry(row));
    }
    auto url = std::make_shared<std::string>();
    RunningBrain running({ .script =
                               [url](RunningBrain& brain) {
                                   *url = brain.ollama.baseUrl();
                                   brain.ollama.reply("GET", "/api/tags", { 503, {}, "starting" });
                                   brain.ollama.handle("POST", "/api/embed", ollamaEmbedding);
                                   brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("In the attic."));
                               },
        .adjust =
            [&keep, url](BrainOptions& options) {
                options.directory = keep.path();
                options.endpoints.ollamaBaseURL = *url;
            },
        .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running.waitForLog("[MemoryIndex] 1 memories loaded"));
    auto& vectors = *running.brain->context().memory->vectorMemory;
    EXPECT_EQ(vectors.embedding->activeEncoderID(), "apple:nl-en-512");
    vectors.index->ensureLoaded();
    EXPECT_EQ(vectors.index->hotSetSize(), 1u) << "a memory of another encoder is not hidden";
    EXPECT_TRUE(running.log.contains("loaded 1 of 1 total memories (hot set, encoder=Kiv's built-in encoder)")) << running.log.output();

    running.scriptLocalModels({ "nomic-embed-text:latest", std::string(chatModel) });
    auto events = running.chat({ { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Did I tell you where Quillonaire keeps the periwinkle marmalade?" } } }) } });

    std::string recalled;
    for (const auto& event : events) {
        if (event.value("type", "") == "zuz_context")
            recalled += event.dump();
    }
    EXPECT_NE(recalled.find("periwinkle marmalade"), std::string::npos) << nlohmann::json(events).dump();
    EXPECT_EQ(vectors.embedding->activeEncoderID(), "nomic-embed-text");
    EXPECT_TRUE(running.log.contains("encoder now nomic-embed-text")) << running.log.output();
}

} // namespace
} // namespace kiv::brain::test
