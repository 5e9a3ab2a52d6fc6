/*
 * Tests the text encoders from the single HTTP client up to the class that chooses between them,
 * with a scripted local server in place of Ollama. LocalEmbedding reads the server's model list
 * through the tags cache, then embeds through Ollama or, when that is not possible, with the
 * built-in 512-dimension fallback; a filled setup bridge goes before both. The encoder id and the
 * vector length tell which path ran. Tests of caching and probing move a manual clock, while the
 * back-off inside OllamaEmbedding is set through its options. Many tests also compare log text and
 * count requests, so wording and call counts are part of what is fixed here.
 */
#include "FakeOllama.h"
#include "KivBase/Files.h"
#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivMemory/Vector/FallbackSentenceEmbedding.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/OllamaEmbedding.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace kiv::memory {
namespace {

using test::countOf;
using test::FakeOllama;

// A steady clock the test moves by hand.
struct ManualSteadyClock {
    // Starts at the real time, so differences against it behave like those of the real clock.
    std::chrono::steady_clock::time_point current { std::chrono::steady_clock::now() };
    std::function<std::chrono::steady_clock::time_point()> function()
    {
        // The function reads the member on each call, so a later change of current is seen by
        // objects already built. It holds a pointer to this clock, which therefore has to stay in
        // place while they use it.
        return [this] { return current; };
    }
};

class OllamaEmbeddingTest : public ::testing::Test {
protected:
    // Each call gives a new client with an empty cache and the default back-off, all pointed at
    // the same server.
    OllamaEmbedding encoder() { return OllamaEmbedding({ ollama.server.baseUrl(), EmbeddingModel::defaultModel() }); }
    FakeOllama ollama;
};

TEST_F(OllamaEmbeddingTest, SendsTheModelAndTheTextCutToItsLimit)
{
    ollama.serveEmbeddings();
    auto client = encoder();
    // Each of these characters must be escaped in JSON, so the text survives only if the client
    // builds the body properly. The space after \x01 also ends the hex escape, which would
    // otherwise take in the c that follows.
    std::string awkward = "quote \" backslash \\ line\nbreak\ttab \x01 control";
    auto vector = client.embed(awkward);
    ASSERT_TRUE(vector);
    EXPECT_EQ(*vector, FakeOllama::vectorFor(awkward));
    // Of 10,000 characters only the first 8192 are sent, so the answer has to be the vector of the
    // shorter text.
    EXPECT_EQ(client.embed(std::string(10'000, 'x')), FakeOllama::vectorFor(std::string(8192, 'x')));

    auto requests = ollama.requestsTo("/api/embed");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["model"], "nomic-embed-text");
    EXPECT_EQ(body["input"], awkward);
    // Position 0 is the opening brace, so finding the key at 1 means nothing stands before it.
    EXPECT_EQ(requests[0].body.find("\"model\""), 1u) << "model comes first";
}

TEST_F(OllamaEmbeddingTest, BadRepliesAreLoggedAndGiveNoVector)
{
    auto client = encoder();
    // The body has 300 characters, and the log line below quotes only the first 200.
    ollama.server.reply("POST", "/api/embed", { 500, {}, std::string(300, 'e') });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client.embed("a"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.ERROR] [ZuZ·Index] Embedding failed: Ollama returned 500 — " + std::string(200, 'e') + "\n");

    // A 200 status is not enough: a reply without a vector is a failure too and is logged with its
    // body.
    ollama.server.reply("POST", "/api/embed", { 200, {}, R"({"embeddings":[]})" });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(client.embed("a"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.ERROR] [ZuZ·Index] Embedding failed: unexpected response — {\"embeddings\":[]}\n");

    // A server of its own: an outage is told once for the process.
    const std::string downURL = std::string(test::kServerDown) + "/bad-replies";
    OllamaEmbedding down({ downURL, EmbeddingModel::defaultModel() });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(down.embed("a"));
    auto line = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves the rest of the line open.
    EXPECT_EQ(line.rfind("[Brain.WARN] [Net] " + downURL + " does not answer (embeddings: nothing answers)", 0), 0u) << line;
}

TEST_F(OllamaEmbeddingTest, AnOutageIsLoggedOnceAndItsEndOnce)
{
    // Atomic because the server's handler reads it while the test changes it.
    std::atomic<bool> away = true;
    ollama.server.handle("POST", "/api/embed", [&](const kiv::test::ReceivedRequest& request) {
        // The connection is dropped instead of returning an error status. A status such as 500 is
        // an answer and is logged as a failed embedding, not as an outage.
        if (away)
            return kiv::test::ScriptedReply { 200, {}, std::string(64, 'x'), {}, kiv::test::ReplyEnding::hangUp };
        auto body = nlohmann::json::parse(request.body);
        return kiv::test::ScriptedReply { 200, {}, nlohmann::json { { "embeddings", { FakeOllama::vectorFor(body["input"]) } } }.dump() };
    });
    // A back-off of zero lets each of the five attempts reach the server; with a longer one the
    // later attempts would be skipped and the counts below would not hold.
    OllamaEmbedding client({ ollama.server.baseUrl(), EmbeddingModel::defaultModel(), OllamaEmbedding::kCacheLimit, std::chrono::milliseconds(0) });
    testing::internal::CaptureStderr();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_FALSE(client.embed("while away"));
    away = false;
    EXPECT_TRUE(client.embed("back again"));
    EXPECT_TRUE(client.embed("and again"));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "[Brain.WARN]"), 1u) << log;
    // The server had not answered before in this process: it answers now.
    EXPECT_EQ(countOf(log, "[Brain.INFO] [Net] " + ollama.server.baseUrl() + " answers now (embeddings found it; 5 failed calls before it did)\n"), 1u)
        << log;
    // The failed retries in between are debug lines only, as is each
    // failure's own transport sentence.
    EXPECT_EQ(countOf(log, "[Brain.DEBUG]"), 4u + 5u) << log;
    EXPECT_EQ(countOf(log, "[Brain.DEBUG] [ZuZ·Index] Embedding fetch failed after "), 5u) << log;
    // One warning, one info line and nine debug lines make 11, so neither success logs anything
    // beyond the one recovery line.
    EXPECT_EQ(countOf(log, "\n"), 11u) << log;
}

TEST(OllamaEmbeddingOutage, CallsDuringTheBackOffSendNothing)
{
    kiv::test::TestHttpServer server;
    std::atomic<int> calls = 0;
    server.handle("POST", "/api/embed", [&](const kiv::test::ReceivedRequest&) {
        ++calls;
        return kiv::test::ScriptedReply { 200, {}, std::string(64, 'x'), {}, kiv::test::ReplyEnding::hangUp };
    });
    // With an hour of back-off, the first failure silences the client for the rest of the test.
    OllamaEmbedding client({ server.baseUrl(), EmbeddingModel::defaultModel(), OllamaEmbedding::kCacheLimit, std::chrono::hours(1) });
    testing::internal::CaptureStderr();
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(client.embed("idle"));
    // A batch during the back-off still returns one slot per text, so callers can match results to
    // texts by index.
    EXPECT_EQ(client.batchEmbed({ "a", "b" }).size(), 2u);
    // Ends the capture only to keep the expected outage lines out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(OllamaEmbeddingTest, TheCacheIsKeyedByTheWholeText)
{
    ollama.serveEmbeddings();
    auto client = encoder();
    // The shared prefix is long enough that a key made from the start of the text alone would mix
    // up the two entries.
    std::string prefix(250, 'p');
    auto first = client.cachedEmbed(prefix + "one");
    auto second = client.cachedEmbed(prefix + "different ending");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "texts that differ after 200 characters keep their own vectors";
    EXPECT_EQ(client.cachedEmbed(prefix + "one"), first);
    EXPECT_EQ(ollama.requestsTo("/api/embed").size(), 2u) << "a repeated text is served from the cache";
}

TEST_F(OllamaEmbeddingTest, TheCacheDropsItsOldestTextFirst)
{
    ollama.serveEmbeddings();
    // The third option is the cache limit, here three texts.
    OllamaEmbedding client({ ollama.server.baseUrl(), EmbeddingModel::defaultModel(), 3 });
    // Four texts go into three places, so storing "text 3" pushes out "text 0".
    for (int i = 0; i <= 3; ++i)
        ASSERT_TRUE(client.cachedEmbed("text " + std::to_string(i)));
    // The two hits come before "text 0" is asked for again, because storing that one would in turn
    // push out "text 1", by then the oldest.
    EXPECT_TRUE(client.cachedEmbed("text 3"));
    EXPECT_TRUE(client.cachedEmbed("text 1"));
    EXPECT_EQ(ollama.requestsTo("/api/embed").size(), 4u);
    EXPECT_TRUE(client.cachedEmbed("text 0"));
    EXPECT_EQ(ollama.requestsTo("/api/embed").size(), 5u) << "the fourth text evicted the first";
}

TEST_F(OllamaEmbeddingTest, ABatchFallsBackToOneCallPerText)
{
    auto client = encoder();
    // An empty batch returns at once and sends no request.
    EXPECT_TRUE(client.batchEmbed({}).empty());
    EXPECT_TRUE(ollama.server.requests().empty());

    ollama.serveEmbeddings();
    auto batch = client.batchEmbed({ "a", "bb" });
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1], FakeOllama::vectorFor("bb"));
    // Both texts travelled in a single request.
    EXPECT_EQ(ollama.requestsTo("/api/embed").size(), 1u);

    std::atomic<int> calls = 0;
    ollama.server.handle("POST", "/api/embed", [&](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body);
        ++calls;
        // A batch sends its input as an array and a single call sends a string, which is how this
        // handler refuses the first and serves the second.
        if (body["input"].is_array())
            return kiv::test::ScriptedReply { 503, {}, "busy" };
        if (body["input"] == "bad")
            return kiv::test::ScriptedReply { 500, {}, "no" };
        return kiv::test::ScriptedReply { 200, {}, nlohmann::json { { "embeddings", { FakeOllama::vectorFor(body["input"]) } } }.dump() };
    });
    testing::internal::CaptureStderr();
    // The refused batch is followed by one call for each text, 1 + 3 = 4 calls. The failure of
    // "bad" empties only its own slot, and the order of the results is kept.
    auto fallback = client.batchEmbed({ "first", "bad", "third" });
    auto log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(fallback.size(), 3u);
    EXPECT_EQ(fallback[0], FakeOllama::vectorFor("first"));
    EXPECT_FALSE(fallback[1]);
    EXPECT_EQ(fallback[2], FakeOllama::vectorFor("third"));
    EXPECT_EQ(calls.load(), 4);
    EXPECT_NE(log.find("[Brain.WARN] [ZuZ·Index] Batch embedding fetch error: SafeFetch: HTTP 503"), std::string::npos) << log;
    EXPECT_NE(log.find(", falling back to individual"), std::string::npos);
}

TEST_F(OllamaEmbeddingTest, ATimedCallGivesUpOnASlowServer)
{
    // The body is held back for 3 s, twice the limit given to the timed call below.
    ollama.server.reply("POST", "/api/embed",
        { 200, { { "Content-Type", "application/json" } }, {}, { { std::chrono::milliseconds(3000), R"({"embeddings":[[1,2,3]]})" } } });
    auto client = encoder();
    auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    auto vector = client.timedEmbed("slow", 1.5);
    auto log = testing::internal::GetCapturedStderr();
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(vector) << "the answer at 3 s is not awaited";
    // Only the lower bound is checked, which shows that the call used its full 1.5 s; an upper
    // bound would make the test depend on the load of the machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_NE(log.find("Embedding timeout: "), std::string::npos) << log;
}

TEST(OllamaEmbeddingModelFile, ResolvesTheActiveModel)
{
    kiv::test::TempDir folder;
    auto path = folder.file("embedding-model-config.json");
    // Without a config file the default model is used.
    EXPECT_EQ(OllamaEmbedding::resolveActiveModelSync(path), EmbeddingModel::nomicEmbedText());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read.
    std::ofstream(path) << R"({"name":"qwen3-embedding:0.6b","dim":1024,"maxInputChars":0})";
    auto model = OllamaEmbedding::resolveActiveModelSync(path);
    EXPECT_EQ(model.name, "qwen3-embedding:0.6b");
    EXPECT_EQ(model.maxInputChars, 8192) << "a limit of 0 keeps the default";
    std::ofstream(path) << R"({"name":"qwen3-embedding:0.6b","dim":1024})";
    // Without maxInputChars the whole file is rejected and even its model name is ignored, while a
    // limit of 0 only replaces that one value.
    EXPECT_EQ(OllamaEmbedding::resolveActiveModelSync(path), EmbeddingModel::nomicEmbedText());
}

TEST(EmbeddingModelConfigTests, PersistsTheActiveModel)
{
    kiv::test::TempDir folder;
    auto path = EmbeddingModelConfig::pathIn(folder.file("Kiv"));
    EmbeddingModelConfig config(path);
    EXPECT_EQ(config.current(), EmbeddingModel::nomicEmbedText());
    auto set = config.setActive(EmbeddingModel::qwen3Embedding06B());
    ASSERT_TRUE(set) << set.error().message;
    auto written = nlohmann::json::parse(*base::readFile(path));
    // Compares the whole object, so the file may hold these three keys and no others.
    EXPECT_EQ(written, (nlohmann::json { { "dim", 1024 }, { "maxInputChars", 24576 }, { "name", "qwen3-embedding:0.6b" } }));
    // A new object has nothing in memory, so it can only know the model from the file.
    EXPECT_EQ(EmbeddingModelConfig(path).current(), EmbeddingModel::qwen3Embedding06B());
    ASSERT_TRUE(config.resetToDefault());
    EXPECT_EQ(EmbeddingModelConfig(path).current(), EmbeddingModel::nomicEmbedText());
}

TEST(FallbackSentenceEmbeddingTests, FiveHundredTwelveStableDimensions)
{
    FallbackSentenceEmbedding encoder;
    auto vector = encoder.embed("The quick brown fox");
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->size(), 512u);
    double squared = 0;
    for (double value : *vector)
        squared += value * value;
    // The vector has length 1, which lets a plain dot product serve as the cosine.
    EXPECT_NEAR(squared, 1.0, 1e-9);
    // Case and surrounding whitespace do not change the vector.
    EXPECT_EQ(encoder.embed("  the QUICK brown fox\n"), vector);
    EXPECT_NE(encoder.embed("Lunch on Friday"), vector);
    // Blank text gives no vector, so callers have to check the result.
    EXPECT_FALSE(encoder.embed(" \n\t "));
    std::string longText(4096, 'a');
    // Of the 5000 characters only the first 4096 count, and the 904 that differ are cut off.
    EXPECT_EQ(encoder.embed(longText + std::string(904, 'b')), encoder.embed(longText));
    // Text without a letter or digit still gives a vector; only blank text does not.
    ASSERT_TRUE(encoder.embed("?!"));
}

TEST(FallbackSentenceEmbeddingTests, RelatedTextsAreCloserThanUnrelatedOnes)
{
    FallbackSentenceEmbedding encoder;
    auto cosine = [&](const std::string& a, const std::string& b) {
        auto x = *encoder.embed(a);
        auto y = *encoder.embed(b);
        double dot = 0;
        for (size_t i = 0; i < x.size(); ++i)
            dot += x[i] * y[i];
        // No division by the lengths is needed, since the encoder returns unit vectors.
        return dot;
    };
    // The pair shares stems but not whole words, apart from "the", so the encoder has to see more
    // than exact word matches. Only the order of the two scores is fixed, not their values.
    EXPECT_GT(cosine("deploying the website", "deploy the web site"), cosine("deploying the website", "my sister's birthday party"));
}

class TagsCacheTest : public ::testing::Test {
protected:
    // Each call gives an empty cache that shares the fixture's clock.
    OllamaTagsCache cache() { return OllamaTagsCache({ ollama.server.baseUrl(), clock.function() }); }
    FakeOllama ollama;
    ManualSteadyClock clock;
};

TEST_F(TagsCacheTest, RepliesAreReusedForThirtySeconds)
{
    ollama.serveTags({ "nomic-embed-text:latest" });
    auto tags = cache();
    EXPECT_TRUE(tags.isAlive());
    clock.current += std::chrono::seconds(10);
    // Served from the reply that isAlive fetched, so both questions use one cached body. The name
    // without a tag matches the listed "nomic-embed-text:latest".
    EXPECT_TRUE(tags.isModelAvailable("nomic-embed-text"));
    EXPECT_EQ(ollama.requestsTo("/api/tags").size(), 1u);
    // 10 + 21 = 31 s since the fetch, just past the 30 s for which a reply is reused. The look-up
    // at 10 s did not extend that time.
    clock.current += std::chrono::seconds(21);
    EXPECT_TRUE(tags.isAlive());
    EXPECT_EQ(ollama.requestsTo("/api/tags").size(), 2u);
}

TEST_F(TagsCacheTest, TenConcurrentLookUpsMakeOneRequest)
{
    std::mutex mutex;
    std::condition_variable arrived;
    bool requested = false;
    bool released = false;
    // The handler holds the reply back until the test releases it, which keeps the first request
    // in flight while the other callers arrive.
    ollama.server.handle("GET", "/api/tags", [&](const kiv::test::ReceivedRequest&) {
        std::unique_lock lock(mutex);
        requested = true;
        arrived.notify_all();
        arrived.wait(lock, [&] { return released; });
        return kiv::test::ScriptedReply { 200, {}, R"({"models":[{"name":"llama3:latest"}]})" };
    });
    auto tags = cache();
    std::vector<std::optional<std::string>> bodies(10);
    std::vector<std::jthread> callers;
    callers.emplace_back([&] { bodies[0] = tags.fetch(); });
    {
        // Waits until the first request has reached the server, so the nine callers started next
        // find it already under way.
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return requested; });
    }
    for (size_t i = 1; i < bodies.size(); ++i)
        callers.emplace_back([&, i] { bodies[i] = tags.fetch(); });
    {
        // The flag is set under the mutex so that the waiting handler cannot miss the change
        // between its check and its wait.
        std::lock_guard lock(mutex);
        released = true;
    }
    arrived.notify_all();
    // Clearing the vector joins the threads, so all ten bodies are written before they are read. A
    // caller that starts after the release finds the stored reply, as the clock stands still, and
    // the count stays at 1.
    callers.clear();
    EXPECT_EQ(ollama.requestsTo("/api/tags").size(), 1u);
    for (const auto& body : bodies)
        EXPECT_EQ(body, R"({"models":[{"name":"llama3:latest"}]})");
}

TEST_F(TagsCacheTest, FailuresAreNotCached)
{
    auto tags = cache();
    EXPECT_FALSE(tags.isAlive());
    // An empty name only asks whether the server answers, so it is false here and true once the
    // server is back.
    EXPECT_FALSE(tags.isModelAvailable(""));
    EXPECT_FALSE(tags.modelNames());
    ollama.serveTags({ "NOMIC-embed-text", "qwen3:8b" });
    // The clock has not moved since the failed look-ups, so a remembered failure would still be in
    // force here.
    EXPECT_TRUE(tags.isAlive()) << "the server coming back is seen at once";
    // Model names are compared with regard to case.
    EXPECT_FALSE(tags.isModelAvailable("nomic-embed-text"));
    EXPECT_TRUE(tags.isModelAvailable(""));
    EXPECT_EQ(tags.modelNames(), (std::vector<std::string> { "NOMIC-embed-text", "qwen3:8b" }));
}

TEST_F(TagsCacheTest, RepliesOfAnotherShape)
{
    struct Case {
        const char* body;
        bool hasNames;
        size_t names;
    };
    // Any of these bodies counts as alive. An object without a name is passed over, while an entry
    // that is not an object voids the list, which is then reported as absent and not as empty.
    const std::vector<Case> cases {
        { R"({"models":[]})", true, 0 },
        { R"({"version":"1"})", false, 0 },
        { R"({"models":[{"size":1},{"name":"a"}]})", true, 1 },
        { R"({"models":["a"]})", false, 0 },
    };
    for (const auto& c : cases) {
        ollama.server.reply("GET", "/api/tags", { 200, {}, c.body });
        // A new cache for each case, since the clock stands still and an old one would repeat the
        // body of the case before.
        auto tags = cache();
        EXPECT_TRUE(tags.isAlive()) << c.body;
        auto names = tags.modelNames();
        EXPECT_EQ(names.has_value(), c.hasNames) << c.body;
        EXPECT_EQ(names.value_or(std::vector<std::string> {}).size(), c.names) << c.body;
        EXPECT_FALSE(tags.isModelAvailable("b")) << c.body;
    }
}

class LocalEmbeddingTest : public ::testing::Test {
protected:
    std::unique_ptr<LocalEmbedding> encoder(std::string base, EmbeddingModel model = EmbeddingModel::defaultModel())
    {
        // The cache and the encoder read the same clock, so one step ages the stored model list
        // and the encoder's own probe together.
        m_tags = std::make_unique<OllamaTagsCache>(OllamaTagsCache::Options { base, clock.function() });
        LocalEmbedding::Options options;
        options.ollama = { base, std::move(model) };
        options.tags = m_tags.get();
        // The bridge starts with both slots empty, which leaves the setup model out until a test
        // fills them.
        options.setupBridge = &bridge;
        options.now = clock.function();
        return std::make_unique<LocalEmbedding>(std::move(options));
    }

    FakeOllama ollama;
    ManualSteadyClock clock;
    SetupBrainEmbeddingBridge bridge;

private:
    std::unique_ptr<OllamaTagsCache> m_tags;
};

TEST_F(LocalEmbeddingTest, WithTheServerUpTheOllamaModelEncodes)
{
    ollama.serveTags({ "nomic-embed-text:latest" });
    ollama.serveEmbeddings();
    auto local = encoder(ollama.server.baseUrl());
    {
        // The encoder the start chose, when nothing is wrong, is a debug line.
        kiv::test::LoggedLines lines;
        // Nothing was probed before, so this first question makes the encoder look at the server
        // and choose.
        EXPECT_EQ(local->activeEncoderID(), "nomic-embed-text");
        EXPECT_EQ(local->retrievalEncoderIDs(), std::vector<std::string> { "nomic-embed-text" });
        // Compares the whole log, so two questions about the encoder lead to one line.
        EXPECT_EQ(lines.text(), "[Brain.DEBUG] [ZuZ·Index] Embedding encoder: ollama (nomic-embed-text)\n");
    }
    EXPECT_EQ(local->embed("hello"), FakeOllama::vectorFor("hello"));

    ollama.serveTags({ "nomic-embed-text:latest", "qwen3-embedding:0.6b" });
    clock.current += OllamaTagsCache::ttl;
    auto qwen = encoder(ollama.server.baseUrl(), EmbeddingModel::qwen3Embedding06B());
    // The active model comes first and the default model, also installed, follows, so vectors
    // stored under its label can still be searched.
    EXPECT_EQ(qwen->retrievalEncoderIDs(), (std::vector<std::string> { "qwen3-embedding:0.6b", "nomic-embed-text" }));
}

TEST_F(LocalEmbeddingTest, WithTheServerDownTheFallbackEncodesAndSaysSoOnce)
{
    auto local = encoder(test::kServerDown);
    testing::internal::CaptureStderr();
    EXPECT_EQ(local->activeEncoderID(), "apple:nl-en-512");
    EXPECT_EQ(local->retrievalEncoderIDs(), std::vector<std::string> { "apple:nl-en-512" });
    // Moves past the 30 s probe interval, so the embed call below comes with a new probe that
    // fails like the first.
    clock.current += std::chrono::seconds(31);
    auto vector = local->embed("hello");
    auto log = testing::internal::GetCapturedStderr();
    // The model server's own line tells that it does not answer; the encoder's switch is a trace.
    EXPECT_EQ(countOf(log, "[Brain.INFO] [ZuZ·Index] Embedding encoder: the built-in fallback — Ollama unreachable"), 0u) << log;
    ASSERT_TRUE(vector);
    // The length of 512 shows that the fallback made the vector.
    EXPECT_EQ(vector->size(), 512u);
}

TEST_F(LocalEmbeddingTest, ProbesAtMostEveryThirtySeconds)
{
    ollama.serveTags({ "nomic-embed-text" });
    auto local = encoder(ollama.server.baseUrl());
    local->ensureProbed();
    clock.current += std::chrono::seconds(29);
    // At 29 s the last probe still holds; two more seconds make 31 and a second request is due.
    local->ensureProbed();
    EXPECT_EQ(ollama.requestsTo("/api/tags").size(), 1u);
    clock.current += std::chrono::seconds(2);
    local->ensureProbed();
    EXPECT_EQ(ollama.requestsTo("/api/tags").size(), 2u);
}

TEST_F(LocalEmbeddingTest, AMidCallFailureSwitchesToTheFallbackOnce)
{
    ollama.serveTags({ "nomic-embed-text" });
    ollama.server.reply("POST", "/api/embed", { 500, {}, "model not loaded" });
    auto local = encoder(ollama.server.baseUrl());
    // The probe sees the model in the list and picks Ollama, so the failure below happens in the
    // middle of a call and not while choosing.
    local->ensureProbed();
    testing::internal::CaptureStderr();
    // The call that finds the failure already returns a fallback vector, so the caller does not
    // have to try again. The timed call after it goes straight to the fallback.
    auto first = local->embed("hello");
    auto second = local->timedEmbed("again", 1.5);
    auto log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 512u);
    EXPECT_EQ(second->size(), 512u);
    // The failed call tells the server's outage; the switch itself is a trace.
    EXPECT_EQ(countOf(log, "[Brain.WARN] [ZuZ·Index] Embedding encoder: ollama path failed mid-call"), 0u) << log;
    EXPECT_EQ(ollama.requestsTo("/api/embed").size(), 1u) << "the next call within 30 s does not ask the server";
    EXPECT_EQ(local->activeEncoderID(), "apple:nl-en-512");
}

// A call that fails while another brings Ollama back holds the fallback's
// vector: what is stored takes the label of the encoder that made it, not
// the one active by the time it is stored.
TEST_F(LocalEmbeddingTest, AVectorCarriesTheEncoderThatMadeItWhateverIsActiveAfterwards)
{
    ollama.serveTags({ "nomic-embed-text" });
    ollama.server.reply("POST", "/api/embed", { 500, {}, "model not loaded" });
    auto local = encoder(ollama.server.baseUrl());
    kiv::test::LoggedLines lines;
    auto labelled = local->embedLabelled("hello");
    ollama.serveEmbeddings();
    // Moves on by the probe interval so that the encoder may try the server again, which now
    // embeds.
    clock.current += LocalEmbedding::probeTTL;
    auto again = local->embedLabelled("hello again");
    ASSERT_TRUE(labelled && again);
    // The label was fixed together with the vector, so it still names the fallback although Ollama
    // is active by now.
    EXPECT_EQ(labelled->encoderID, "apple:nl-en-512");
    EXPECT_EQ(labelled->vector.size(), 512u);
    EXPECT_EQ(again->encoderID, "nomic-embed-text");
    EXPECT_EQ(local->activeEncoderID(), "nomic-embed-text");
    EXPECT_EQ(countOf(lines.text(), "[Brain.INFO] [ZuZ·Index] Embedding encoder: ollama (nomic-embed-text) — Ollama embeds again"), 0u) << lines.text();
}

// A newcomer's server: it answers, but without the embedding model, and
// refuses it with Ollama's documented 404. The encoder settles on the
// fallback once, naming the pull, sends no call the server would refuse,
// and takes the model up when it appears.
TEST_F(LocalEmbeddingTest, AServerWithoutTheModelLeavesTheFallbackSettledUntilTheModelAppears)
{
    ollama.serveTags({ "gemma4:26b" });
    ollama.server.reply("POST", "/api/embed", { 404, { { "Content-Type", "application/json" } },
        R"({"error":"model \"nomic-embed-text\" not found, try pulling it first"})" });
    auto local = encoder(ollama.server.baseUrl());
    kiv::test::LoggedLines lines;
    // Each round moves 61 s, past both the 30 s of the model list and the probe interval, so the
    // choice is made anew each time and has to come out the same.
    for (int minute = 0; minute < 5; ++minute) {
        EXPECT_EQ(local->activeEncoderID(), "apple:nl-en-512");
        EXPECT_EQ(local->retrievalEncoderIDs(), std::vector<std::string> { "apple:nl-en-512" });
        auto vector = local->embedLabelled("my bicycle is blue");
        ASSERT_TRUE(vector);
        EXPECT_EQ(vector->encoderID, "apple:nl-en-512");
        // The timed path has to respect the settled choice as well, or it would send the call that
        // is ruled out below.
        EXPECT_TRUE(local->timedEmbed("which bicycle", 1.5));
        clock.current += std::chrono::seconds(61);
    }
    EXPECT_TRUE(ollama.requestsTo("/api/embed").empty());
    // Compares the whole log: five rounds of probing leave this one line and nothing else.
    EXPECT_EQ(lines.text(),
        "[Brain.INFO] [ZuZ·Index] Embedding encoder: the built-in fallback — Ollama at " + ollama.server.baseUrl()
            + " has no nomic-embed-text; `ollama pull nomic-embed-text` installs it, and new memories are embedded with it from then on\n");

    ollama.serveTags({ "gemma4:26b", "nomic-embed-text:latest" });
    ollama.serveEmbeddings();
    // The old list, without the model, would otherwise still be reused.
    clock.current += OllamaTagsCache::ttl;
    EXPECT_EQ(local->activeEncoderID(), "nomic-embed-text");
    EXPECT_EQ(local->embed("hello"), FakeOllama::vectorFor("hello"));
    // The whole line is counted, and the recovery gives another reason here than after a failure:
    // the model is new, not working again.
    EXPECT_EQ(countOf(lines.text(), "[Brain.INFO] [ZuZ·Index] Embedding encoder: ollama (nomic-embed-text) — the model is installed now\n"), 1u)
        << lines.text();
}

// A server that lists the model but fails every call does not bring the
// encoder back at each probe: a call retries it, 30 s after the failure and
// then twice as long after each further one, quietly, and the encoder stays
// the fallback meanwhile.
TEST_F(LocalEmbeddingTest, AnEncoderThatKeepsFailingIsRetriedWithBackOffWithoutSwinging)
{
    ollama.serveTags({ "nomic-embed-text" });
    ollama.server.reply("POST", "/api/embed", { 500, {}, "model not loaded" });
    auto local = encoder(ollama.server.baseUrl());
    kiv::test::LoggedLines lines;
    // later is added to the clock before the call, and callsSent is the total so far, not the
    // number for that step.
    struct Step {
        std::chrono::seconds later;
        std::size_t callsSent;
    };
    // Retries at 30 s, then 60 s and 120 s after the one before.
    const std::vector<Step> steps { { std::chrono::seconds(0), 1 }, { std::chrono::seconds(29), 1 }, { std::chrono::seconds(1), 2 },
        { std::chrono::seconds(59), 2 }, { std::chrono::seconds(1), 3 }, { std::chrono::seconds(119), 3 }, { std::chrono::seconds(1), 4 } };
    // The steps fall at 0, 29, 30, 89, 90, 209 and 210 s. Calls go out at 0, 30, 90 and 210 s, and
    // the steps one second before each retry show that it does not come early.
    for (const auto& step : steps) {
        clock.current += step.later;
        auto vector = local->embedLabelled("text");
        // Each call gets a vector from the fallback, whether or not it also tried the server.
        ASSERT_TRUE(vector);
        EXPECT_EQ(vector->encoderID, "apple:nl-en-512");
        EXPECT_EQ(local->activeEncoderID(), "apple:nl-en-512");
        EXPECT_EQ(ollama.requestsTo("/api/embed").size(), step.callsSent) << step.later.count();
    }
    const auto log = lines.text();
    // The server answers, so its one line is the failure's; the switch is a trace.
    EXPECT_EQ(countOf(log, "[Brain.WARN]"), 0u) << log;
    // Four calls failed but only the first is logged as an error, so a lasting fault does not fill
    // the log.
    EXPECT_EQ(countOf(log, "[Brain.ERROR] [ZuZ·Index] Embedding failed: Ollama returned 500 — model not loaded\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "[Brain.INFO]"), 0u) << log;
}

TEST_F(LocalEmbeddingTest, TheSetupModelEncodesWhileItIsTheActiveLocalModel)
{
    ollama.serveTags({ "nomic-embed-text" });
    auto local = encoder(ollama.server.baseUrl());
    // Records what reaches the responder, which shows both the trimming and the calls that are
    // never passed on.
    std::vector<std::string> asked;
    bridge.setIsActiveLocalModel([] { return true; });
    EXPECT_EQ(local->activeEncoderID(), "nomic-embed-text") << "one filled slot is not enough";

    bridge.setEmbedResponder([&](std::string_view text) -> std::optional<std::vector<float>> {
        asked.emplace_back(text);
        // Stands for a setup model that is active but gives no vector for this text.
        if (text == "refuse")
            return std::nullopt;
        return std::vector<float>(SetupBrainEmbeddingBridge::dim, 0.5f);
    });
    // With the server down, only the bridge can explain an encoder other than the fallback.
    auto down = encoder(test::kServerDown);
    EXPECT_EQ(down->activeEncoderID(), "kiv:setup-brain");
    EXPECT_EQ(down->retrievalEncoderIDs(), std::vector<std::string> { "kiv:setup-brain" });
    // The setup model gives 2048 values and the fallback 512, so the length tells who answered.
    EXPECT_EQ(down->embed("  hi  ")->size(), 2048u);
    EXPECT_EQ(down->embed("refuse")->size(), 512u) << "a refused setup embedding falls back on device";
    // Blank text is turned away before the responder is asked, as the list below shows: it holds
    // two entries for three calls, the first without its spaces.
    EXPECT_FALSE(down->embed(" \n "));
    EXPECT_EQ(asked, (std::vector<std::string> { "hi", "refuse" }));

    // Goes to the setup encoder directly, past the choice of encoder, to check its own limit.
    SetupBrainEmbedding direct(&bridge);
    asked.clear();
    ASSERT_TRUE(direct.embed(std::string(30'000, 'z')));
    // Of 30,000 characters the responder receives the first 24,576. The list was cleared before,
    // so entry 0 belongs to this call.
    EXPECT_EQ(asked.at(0).size(), 24'576u);
    bridge.setIsActiveLocalModel([] { return false; });
    EXPECT_EQ(local->activeEncoderID(), "nomic-embed-text");
}

} // namespace
} // namespace kiv::memory
