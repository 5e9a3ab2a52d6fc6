// The memory index's fused recall (hybrid search) at 5,000, 50,000 and
// 100,000 stored memories, and the hot-set load at 100,000 rows. Memories and
// queries are embedded by a fixed 256-dimension hashed encoder, so no model
// server is involved; the hot set holds at most 5,000 of them whatever the
// size. Each search is timed on its own and reported as p50_ms and p99_ms
// (goal: p50 under 5 ms at 100,000).
//
// Build it optimised and run it by hand:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF
//   cmake --build build/release --target kiv-memory-index-bench
//   build/release/bench/memory/kiv-memory-index-bench
// Seeding writes about 250 MB at 100,000 memories into a temporary folder.
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivSQLite/Database.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using namespace kiv::memory;
using Clock = std::chrono::steady_clock;

constexpr size_t kDimension = 256;
constexpr size_t kVocabulary = 3000;
constexpr size_t kWordsPerMemory = 10;
constexpr size_t kQueryWords = 4;
constexpr size_t kQueryCount = 500;
constexpr int64_t kTopK = 10;
constexpr const char* kEncoderID = "bench:hashed-256";

std::string word(size_t index)
{
    return "w" + std::to_string(index * 7919 % 100003);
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

MemoryEncoder fixedEncoder()
{
    return {
        [](std::string_view text) { return std::optional(embed(text)); },
        [](std::string_view text, double) { return std::optional(embed(text)); },
        [] { return std::string(kEncoderID); },
        [] { return std::vector<std::string> { kEncoderID }; },
    };
}

std::string randomText(std::mt19937_64& rng, size_t words)
{
    std::uniform_int_distribution<size_t> pick(0, kVocabulary - 1);
    std::string text;
    for (size_t i = 0; i < words; ++i)
        text += (i == 0 ? "" : " ") + word(pick(rng));
    return text;
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    std::string path;

    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-memory-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// A vectors.db with `rows` memories of importance uniform in 0..1 and ages
// up to a year, and an index over it.
struct Corpus {
    TempFolder dir;
    std::unique_ptr<VectorStore> store;
    std::unique_ptr<MemoryIndex> index;

    explicit Corpus(size_t rows)
    {
        store = std::make_unique<VectorStore>(VectorStore::pathUnder(dir.path));
        store->initialize();
        auto db = kiv::sqlite::Database::open(store->dbPath(), { kiv::sqlite::OpenMode::readWrite, kiv::sqlite::JournalMode::keepDefault });
        (void)(*db)->execute("BEGIN");
        auto insert = (*db)->prepare("INSERT INTO memories (text, category, source, timestamp, importance, embedding, text_hash, embedding_model) "
                                     "VALUES (?, 'fact', 'bench', ?, ?, ?, ?, ?)");
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> unit(0, 1);
        const auto now = kiv::time::Clock::now();
        for (size_t i = 0; i < rows; ++i) {
            auto text = randomText(rng, kWordsPerMemory) + " #" + std::to_string(i);
            insert->reset();
            insert->bind(1, text)
                .bind(2, kiv::time::iso8601(now - std::chrono::hours(static_cast<int64_t>(unit(rng) * 24 * 365))))
                .bind(3, unit(rng))
                .bindBlob(4, encodeEmbedding(embed(text)))
                .bind(5, VectorStore::textHash(text))
                .bind(6, kEncoderID);
            (void)insert->run();
        }
        (void)(*db)->execute("COMMIT");
        index = makeIndex();
    }

    std::unique_ptr<MemoryIndex> makeIndex()
    {
        MemoryIndex::Options options;
        options.store = store.get();
        options.encoder = fixedEncoder();
        options.refreshInterval = std::chrono::hours(1);
        auto made = std::make_unique<MemoryIndex>(std::move(options));
        made->initialize();
        return made;
    }
};

Corpus& corpusOf(size_t rows)
{
    static std::map<size_t, std::unique_ptr<Corpus>> corpora;
    auto& slot = corpora[rows];
    if (!slot)
        slot = std::make_unique<Corpus>(rows);
    return *slot;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& millis)
{
    if (millis.empty())
        return;
    std::sort(millis.begin(), millis.end());
    auto at = [&](double p) { return millis[std::min(millis.size() - 1, static_cast<size_t>(p * static_cast<double>(millis.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

void hybridSearch(benchmark::State& state)
{
    auto& corpus = corpusOf(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(11);
    std::vector<std::string> queries;
    for (size_t i = 0; i < kQueryCount; ++i)
        queries.push_back(randomText(rng, kQueryWords));
    // Warm: the hot set is loaded (the hybrid search itself never loads it)
    // and the candidates' vectors resident.
    corpus.index->ensureLoaded();
    for (size_t i = 0; i < 20; ++i)
        benchmark::DoNotOptimize(corpus.index->hybridSearch(queries[i], kTopK, AgentRole::directUser));
    std::vector<double> millis;
    size_t next = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto results = corpus.index->hybridSearch(queries[next++ % queries.size()], kTopK, AgentRole::directUser);
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        benchmark::DoNotOptimize(results);
    }
    reportPercentiles(state, millis);
}

void hotSetLoad(benchmark::State& state)
{
    auto& corpus = corpusOf(static_cast<size_t>(state.range(0)));
    std::vector<double> millis;
    for (auto _ : state) {
        state.PauseTiming();
        auto index = corpus.makeIndex();
        state.ResumeTiming();
        const auto start = Clock::now();
        index->ensureLoaded();
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    reportPercentiles(state, millis);
}

} // namespace

BENCHMARK(hybridSearch)->Arg(5'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(kQueryCount);
BENCHMARK(hotSetLoad)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);
