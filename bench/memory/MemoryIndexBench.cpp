// The memory index of the running program: a whole brain built by its
// composition root (see BenchBrain.h) over a memory/vectors.db seeded with
// 100,000 memories of 768 dimensions, the program's encoder (nomic-embed-text
// through the local model server's /api/embed) answered by a fake server
// that speaks Ollama's wire protocol on 127.0.0.1. Importance is uniform in
// 0..1, so about 30% of the hot set reaches the floor that joins every query.
//
// Prints, with the load average beside them:
//  - how long after start the program has its hot set loaded (the program
//    loads it by itself; the benchmark only watches), beside the reference:
//    the old load's query (ordered by the age against the clock, the whole
//    table sorted) timed on the same file in the same run; goal within 0.5 s;
//  - the one-time cost of the rank index on a file from before it existed;
//  - hybrid search's own CPU time per query at p50 (goal under 2 ms) and its
//    own wall time at p50 and p95 (goal p95 under 4 ms), each query's encoder
//    round trip taken out, beside the same queries scored in full (every
//    pooled memory's float vector, the search before the sign short list)
//    in the same run, with the ratio, and how many of the results the two
//    share (goal: all);
//  - the same with the round trip, beside the round trip alone, which every
//    search pays first.
// The warm-up runs on queries of its own, never among the timed ones.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_BENCH=ON
//   ninja -C build/release kiv-memory-index-bench
//   taskset -c 2-5 build/release/bench/memory/kiv-memory-index-bench [memories] [queries]
// Seeding writes about 650 MB at 100,000 memories into a temporary folder.
#include "KivBenchSupport/BenchBrain.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/VectorMemory.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <unordered_set>
#include <vector>

namespace {

using namespace kiv::memory;
using Clock = std::chrono::steady_clock;

constexpr size_t kDimension = 768;
constexpr size_t kVocabulary = 3000;
constexpr size_t kWordsPerMemory = 10;
constexpr size_t kQueryWords = 4;
constexpr size_t kDefaultMemories = 100'000;
constexpr size_t kDefaultQueries = 500;
constexpr size_t kWarmQueries = 20;
constexpr int64_t kTopK = 10;
constexpr int kReferenceRounds = 3;
constexpr const char* kEncoderID = "nomic-embed-text";
constexpr auto kLoadWaitLimit = std::chrono::seconds(60);

std::string word(size_t index)
{
    std::string text = "w";
    text.append(std::to_string(index * 7919 % 100003));
    return text;
}

// Stable per word, so memories and queries sharing words point alike.
std::vector<double> embed(std::string_view text)
{
    std::vector<double> vector(kDimension, 0.0);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        uint64_t hash = 14695981039346656037ULL;
        for (size_t i = start; i < end; ++i) {
            hash ^= static_cast<unsigned char>(text[i]);
            hash *= 1099511628211ULL;
        }
        for (int k = 0; k < 4; ++k) {
            hash = hash * 6364136223846793005ULL + 1442695040888963407ULL;
            vector[hash % kDimension] += (hash >> 63) ? -1.0 : 1.0;
        }
        start = end + 1;
    }
    double norm = 0;
    for (double v : vector)
        norm += v * v;
    norm = norm > 0 ? std::sqrt(norm) : 1;
    for (double& v : vector)
        v /= norm;
    return vector;
}

std::string randomText(std::mt19937_64& rng, size_t words)
{
    std::uniform_int_distribution<size_t> pick(0, kVocabulary - 1);
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        if (i > 0)
            text += ' ';
        text.append(word(pick(rng)));
    }
    return text;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string loadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "load average unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// The program's schema through its own store, then the rows in one
// transaction, ages up to a year.
void seed(const std::string& dataDirectory, size_t rows)
{
    const auto start = Clock::now();
    VectorStore store(VectorStore::pathUnder(dataDirectory));
    store.initialize();
    auto db = kiv::sqlite::Database::open(store.dbPath(), { kiv::sqlite::OpenMode::readWrite, kiv::sqlite::JournalMode::keepDefault });
    if (!db) {
        std::fprintf(stderr, "cannot open %s\n", store.dbPath().c_str());
        std::exit(1);
    }
    (void)(*db)->execute("BEGIN");
    auto insert = (*db)->prepare("INSERT INTO memories (text, category, source, timestamp, importance, embedding, text_hash, embedding_model) "
                                 "VALUES (?, 'fact', 'bench', ?, ?, ?, ?, ?)");
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto now = kiv::time::Clock::now();
    for (size_t i = 0; i < rows; ++i) {
        auto text = randomText(rng, kWordsPerMemory);
        text.append(" #").append(std::to_string(i));
        insert->reset();
        insert->bind(1, text)
            .bind(2, kiv::time::iso8601(now - std::chrono::seconds(static_cast<int64_t>(unit(rng) * 86400 * 365))))
            .bind(3, unit(rng))
            .bindBlob(4, encodeEmbedding(embed(text)))
            .bind(5, VectorStore::textHash(text))
            .bind(6, kEncoderID);
        (void)insert->run();
    }
    (void)(*db)->execute("COMMIT");
    std::printf("seeded %zu memories of %zu dimensions in %.1f s\n", rows, kDimension, millisecondsSince(start) / 1000);
}

// Ollama's tags and embed routes, the embedding computed from the input.
void scriptEncoder(kiv::test::TestHttpServer& ollama)
{
    const std::string tags = nlohmann::json { { "models", { { { "name", std::string(kEncoderID) + ":latest" } } } } }.dump();
    ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, tags });
    ollama.handle("POST", "/api/embed", [](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        auto embeddings = nlohmann::json::array();
        const auto& input = body.is_object() ? body["input"] : nlohmann::json();
        for (const auto& text : input.is_array() ? input : nlohmann::json::array({ input }))
            embeddings.push_back(embed(text.is_string() ? text.get<std::string>() : std::string()));
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "model", kEncoderID }, { "embeddings", embeddings } }.dump() };
    });
}

// The query the hot set was loaded with before the rank index, best of a
// few rounds on the same file.
double oldHotSetQueryMilliseconds(const std::string& path)
{
    auto db = kiv::sqlite::Database::open(path, { kiv::sqlite::OpenMode::readWrite, kiv::sqlite::JournalMode::keepDefault });
    double best = 1e300;
    for (int round = 0; round < kReferenceRounds; ++round) {
        const auto start = Clock::now();
        auto statement = (*db)->prepare(
            "SELECT id, text, category, source, timestamp, importance, entities, last_accessed_at, access_count, pinned, confidence, sensitivity "
            "FROM memories WHERE embedding_model IN (?, ?) ORDER BY pinned DESC, "
            "(access_count * 0.3 + (julianday('now') - julianday(timestamp)) * -0.7) DESC LIMIT ?");
        statement->bind(1, kEncoderID).bind(2, kEncoderID).bind(3, static_cast<int64_t>(MemoryIndex::kMaxHotSetEntries));
        while (statement->step().value_or(kiv::sqlite::Statement::Step::done) == kiv::sqlite::Statement::Step::row)
            (void)statement->columnText(1);
        best = std::min(best, millisecondsSince(start));
    }
    return best;
}

// A file from before the rank index gets it at its first open.
double rankIndexBuildMilliseconds(const std::string& path)
{
    auto db = kiv::sqlite::Database::open(path, { kiv::sqlite::OpenMode::readWrite, kiv::sqlite::JournalMode::keepDefault });
    (void)(*db)->execute("DROP INDEX IF EXISTS idx_hot_rank");
    VectorStore store(path);
    const auto start = Clock::now();
    store.initialize();
    return millisecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t memories = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kDefaultMemories;
    const size_t queryCount = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : kDefaultQueries;
    kiv::test::TestHttpServer ollama;
    scriptEncoder(ollama);

    std::string vectorsPath;
    Clock::time_point seededAt;
    kiv::bench::BenchBrain running({ .ollamaBaseURL = ollama.baseUrl(), .seed = [&](const std::string& dataDirectory) {
                                        vectorsPath = VectorStore::pathUnder(dataDirectory);
                                        seed(dataDirectory, memories);
                                        seededAt = Clock::now();
                                    } });
    // From the moment the brain begins to be made to the hot set in memory,
    // loaded by the program itself: nothing here asks for it.
    const double startMs = millisecondsSince(seededAt);
    auto& index = *running.brain().context().memory->vectorMemory->index;
    const auto waitUntil = Clock::now() + kLoadWaitLimit;
    while (!index.isLoaded() && Clock::now() < waitUntil)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double loadMs = millisecondsSince(seededAt);
    if (!index.isLoaded())
        std::printf("the program did not load its hot set within %lld s of start\n", static_cast<long long>(kLoadWaitLimit.count()));
    std::printf("path: the brain's own memory index (composition root), encoder %s over HTTP, %zu memories, hot set %zu\n", kEncoderID,
        static_cast<size_t>(index.totalEntriesInDB()), index.hotSetSize());

    const double referenceMs = oldHotSetQueryMilliseconds(vectorsPath);
    std::printf("hot set loaded %.0f ms after start, of which making and starting the brain %.0f ms (goal 500 ms) | reference, the old "
                "load's query alone: %.0f ms | ratio %.2fx | %s\n",
        loadMs, startMs, referenceMs, referenceMs > 0 ? loadMs / referenceMs : 0.0, loadAverage().c_str());

    std::mt19937_64 rng(11);
    std::vector<std::string> queries;
    for (size_t i = 0; i < queryCount; ++i)
        queries.push_back(randomText(rng, kQueryWords));
    // Warm-up on queries of their own, so no timed query has run before.
    std::mt19937_64 warmRng(13);
    for (size_t i = 0; i < kWarmQueries; ++i) {
        const auto warm = randomText(warmRng, kQueryWords);
        (void)index.embedQuery(warm);
        (void)index.hybridSearch(warm, kTopK, AgentRole::directUser);
    }

    // Each query's own search time is its whole search less the encoder's
    // round trip for the same text, asked just before: the fake encoder
    // answers the same text with the same work, the client thread's CPU
    // likewise. The short list and the full scoring take turns query by
    // query, so a change in the machine's load falls on both alike.
    struct Timings {
        std::vector<double> searchMs, encoderMs, ownMs, ownCpuMs;
    };
    const auto timeOne = [&](const std::string& query, Timings& into) {
        auto start = Clock::now();
        const double cpuBefore = threadCpuMilliseconds();
        (void)index.embedQuery(query);
        const double encoderCpu = threadCpuMilliseconds() - cpuBefore;
        into.encoderMs.push_back(millisecondsSince(start));
        start = Clock::now();
        const double searchCpuBefore = threadCpuMilliseconds();
        auto results = index.hybridSearch(query, kTopK, AgentRole::directUser);
        into.ownCpuMs.push_back(std::max(0.0, threadCpuMilliseconds() - searchCpuBefore - encoderCpu));
        into.searchMs.push_back(millisecondsSince(start));
        into.ownMs.push_back(std::max(0.0, into.searchMs.back() - into.encoderMs.back()));
        if (results.empty())
            std::fprintf(stderr, "a query found nothing: %s\n", query.c_str());
        return results;
    };
    Timings shortList;
    Timings full;
    size_t shared = 0;
    size_t referenceResults = 0;
    for (size_t q = 0; q < queries.size(); ++q) {
        const bool fullFirst = q % 2 == 1;
        std::vector<kiv::memory::IndexSearchResult> ours;
        std::vector<kiv::memory::IndexSearchResult> reference;
        for (int turn = 0; turn < 2; ++turn) {
            const bool exhaustive = (turn == 0) == fullFirst;
            index.setExhaustiveHybridScoring(exhaustive);
            (exhaustive ? reference : ours) = timeOne(queries[q], exhaustive ? full : shortList);
        }
        std::unordered_set<int64_t> referenceIDs;
        for (const auto& result : reference)
            referenceIDs.insert(result.id);
        for (const auto& result : ours)
            shared += referenceIDs.contains(result.id) ? 1 : 0;
        referenceResults += reference.size();
    }
    // Every search counts its results' accesses, and a memory returned often
    // gains importance, so two searches in a row can differ a little by
    // themselves: the full scoring against itself, in the same steps, on
    // queries of their own, tells how much.
    std::mt19937_64 floorRng(17);
    size_t selfShared = 0;
    size_t selfResults = 0;
    index.setExhaustiveHybridScoring(true);
    for (size_t q = 0; q < queries.size() / 2; ++q) {
        const auto query = randomText(floorRng, kQueryWords);
        const auto first = index.hybridSearch(query, kTopK, AgentRole::directUser);
        const auto second = index.hybridSearch(query, kTopK, AgentRole::directUser);
        std::unordered_set<int64_t> firstIDs;
        for (const auto& result : first)
            firstIDs.insert(result.id);
        for (const auto& result : second)
            selfShared += firstIDs.contains(result.id) ? 1 : 0;
        selfResults += first.size();
    }
    index.setExhaustiveHybridScoring(false);
    const double cpuP50 = percentile(shortList.ownCpuMs, 0.50);
    const double fullCpuP50 = percentile(full.ownCpuMs, 0.50);
    std::printf("hybrid search's own CPU time over %zu queries, the encoder's round trip taken out: p50 %.3f ms (goal < 2) | reference, "
                "every pooled memory scored in full: p50 %.3f ms | ratio %.2fx | %s\n",
        queries.size(), cpuP50, fullCpuP50, fullCpuP50 > 0 ? cpuP50 / fullCpuP50 : 0.0, loadAverage().c_str());
    const double wallP50 = percentile(shortList.ownMs, 0.50);
    const double wallP95 = percentile(shortList.ownMs, 0.95);
    const double fullWallP50 = percentile(full.ownMs, 0.50);
    const double fullWallP95 = percentile(full.ownMs, 0.95);
    std::printf("hybrid search's own wall time: p50 %.3f ms, p95 %.3f ms (goal < 4) | reference, scored in full: p50 %.3f ms, p95 %.3f ms | "
                "ratio p95 %.2fx | %s\n",
        wallP50, wallP95, fullWallP50, fullWallP95, fullWallP95 > 0 ? wallP95 / fullWallP95 : 0.0, loadAverage().c_str());
    const double overlap = referenceResults > 0 ? static_cast<double>(shared) / static_cast<double>(referenceResults) : 0.0;
    const double selfOverlap = selfResults > 0 ? static_cast<double>(selfShared) / static_cast<double>(selfResults) : 0.0;
    std::printf("results shared with the full scoring: %zu of %zu (%.4f) | reference, the full scoring with itself one search later: "
                "%zu of %zu (%.4f) | ratio %.4f (goal 1.0000)\n",
        shared, referenceResults, overlap, selfShared, selfResults, selfOverlap, selfOverlap > 0 ? overlap / selfOverlap : 0.0);
    std::printf("hybrid search's own CPU time at p95: %.3f ms | reference, scored in full: %.3f ms\n", percentile(shortList.ownCpuMs, 0.95),
        percentile(full.ownCpuMs, 0.95));
    std::printf("hybrid search with the encoder's round trip (a fake Ollama over HTTP on 127.0.0.1): p50 %.2f ms, p95 %.2f ms | reference, "
                "the round trip alone: p50 %.2f ms, p95 %.2f ms | ratio p50 %.2fx | %s\n",
        percentile(shortList.searchMs, 0.50), percentile(shortList.searchMs, 0.95), percentile(shortList.encoderMs, 0.50),
        percentile(shortList.encoderMs, 0.95),
        percentile(shortList.encoderMs, 0.50) > 0 ? percentile(shortList.searchMs, 0.50) / percentile(shortList.encoderMs, 0.50) : 0.0,
        loadAverage().c_str());

    running.brain().stop();
    std::printf("rank index built once on a file from before it: %.0f ms at %zu memories | %s\n", rankIndexBuildMilliseconds(vectorsPath),
        memories, loadAverage().c_str());
    return 0;
}
