// Measures the graph index over 1-bit codes, with exact-cosine rescoring of
// its candidates as the memory index does it, against hnswlib's float index
// on the same unit vectors and the same graph parameters (M 32,
// efConstruction 200). Reports insert time, per-query p50/p99, queries per
// second and recall@10 against exact brute-force cosine, then the ratio of
// our queries per second to hnswlib's at equal or lower recall.
//
// Build it optimised, without sanitizers, and run it by hand:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF
//   cmake --build build/release --target kiv-vector-bench
//   build/release/bench/vector/kiv-vector-bench                  # 10,000 vectors, a minute or two
//   build/release/bench/vector/kiv-vector-bench --sizes 10000,100000
// Flags: --sizes N[,N...] (default 10000), --datasets random,clustered
// (default both), --dim D (768), --queries Q (500), --seed S (1), --threads T
// (8: hnswlib's build and the thread-scaling lines), --hnswlib on|off (on),
// --quick (10,000 clustered vectors, 200 queries: under a minute on an idle
// machine).
// Our graph is built with float queries against the 1-bit codes and searched
// with the query rounded to four bit planes (asymmetric distances by
// population count); the "hamming query" row shows the old path where the
// query is quantised to one bit too.
// A 100,000-vector run builds our index on one thread (it takes one writer
// at a time) and hnswlib's on --threads threads, a few minutes per data set.
// Both sides are built with the same compiler flags; no -march, so hnswlib's
// distances use SSE. Each setting runs its queries once untimed first. The
// machine may be shared: the "q/cpu-s" column (queries per second of the
// measuring thread's CPU time) and the load average printed at the end say
// how much that disturbed the wall-clock figures. The thread-scaling lines
// take each side's best of seven rounds in which the two engines take turns
// (one thread, then many, then the other engine), print hnswlib's scaling as
// what the machine allows, and beside each the scaling of queries per CPU
// second: near 1 when the threads only wait for a free core, below it when
// they slow each other down.
// --cache DIR keeps both engines' graphs in DIR (ours as the CBOR of its
// snapshot, hnswlib's in its own format) and loads them on a later run with
// the same data set, size, dimension and seed: a 100,000-vector run then
// skips the builds, and two builds of the index compare on the same graphs.
// --answers FILE writes every query's hits (id and distance) at four of our
// settings to FILE-<data set>-<size>, so two builds' answers on a cached
// graph can be compared. A cached graph's insert time prints as 0.

#include "KivBase/Files.h"
#include "KivVectorIndex/AccelerateDistance.h"
#include "KivVectorIndex/HNSWIndex.h"
#include "KivVectorIndex/RaBitQ.h"

#include <hnswlib/hnswlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace kiv::vectorindex;
using Clock = std::chrono::steady_clock;

constexpr int kM = 32;
constexpr int kEfConstruction = 200;
constexpr int kEfSearch = 64;
constexpr size_t kRecallDepth = 10;
// The memory index asks the graph for four times the results it wants.
constexpr int kCandidatesPerResult = 4;
// Points of a cluster lie this far from its centre before normalising, which
// keeps neighbours within a cluster at cosines around 0.6 to 0.8.
constexpr float kClusterSpread = 0.75f;
constexpr size_t kPointsPerCluster = 100;

struct Options {
    std::vector<size_t> sizes { 10000 };
    std::vector<std::string> datasets { "random", "clustered" };
    size_t dimension { 768 };
    size_t queries { 500 };
    uint64_t seed { 1 };
    size_t threads { 8 };
    bool withHnswlib { true };
    std::string cacheDirectory;
    std::string answersPath;
};

// Row-major unit vectors.
struct Matrix {
    size_t rows { 0 };
    size_t dimension { 0 };
    std::vector<float> values;

    std::span<const float> row(size_t i) const { return { values.data() + i * dimension, dimension }; }
};

struct Measurement {
    std::string engine;
    std::string setting;
    double recall { 0 };
    double p50Micros { 0 };
    double p99Micros { 0 };
    double queriesPerSecond { 0 };
    // Queries per second of this thread's CPU time: steadier than the wall
    // clock when other work shares the machine.
    double queriesPerCpuSecond { 0 };
};

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            parts.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    if (argc > 1 && std::string_view(argv[1]) == "--quick") {
        options.sizes = { 10000 };
        options.datasets = { "clustered" };
        options.queries = 200;
        i = 2;
    }
    const int first = i;
    for (; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--sizes") {
            options.sizes.clear();
            for (const std::string& size : splitList(value))
                options.sizes.push_back(std::stoul(size));
        } else if (flag == "--datasets") {
            options.datasets = splitList(value);
        } else if (flag == "--dim") {
            options.dimension = std::stoul(value);
        } else if (flag == "--queries") {
            options.queries = std::stoul(value);
        } else if (flag == "--seed") {
            options.seed = std::stoull(value);
        } else if (flag == "--threads") {
            options.threads = std::stoul(value);
        } else if (flag == "--cache") {
            options.cacheDirectory = value;
        } else if (flag == "--answers") {
            options.answersPath = value;
        } else if (flag == "--hnswlib" && (value == "on" || value == "off")) {
            options.withHnswlib = value == "on";
        } else {
            return false;
        }
    }
    return (argc - first) % 2 == 0 && !options.sizes.empty() && options.threads > 0 && options.dimension > 0 && options.queries > 0;
}

void normalizeInto(std::span<float> v)
{
    const std::vector<float> unit = acceleratedistance::l2Normalized(v);
    std::copy(unit.begin(), unit.end(), v.begin());
}

// Random: uniform on the sphere. Clustered: noisy copies of random centres,
// with the queries drawn from the same clusters as the data.
std::pair<Matrix, Matrix> makeData(const std::string& kind, size_t rows, size_t queries, size_t dimension, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> gaussian;
    const size_t clusterCount = std::max<size_t>(10, rows / kPointsPerCluster);
    std::vector<float> centres(clusterCount * dimension);
    for (float& c : centres)
        c = gaussian(rng);
    for (size_t c = 0; c < clusterCount; ++c)
        normalizeInto({ centres.data() + c * dimension, dimension });
    std::uniform_int_distribution<size_t> pickCluster(0, clusterCount - 1);
    const float noise = kClusterSpread / std::sqrt(static_cast<float>(dimension));

    auto fill = [&](size_t count) {
        Matrix m { count, dimension, std::vector<float>(count * dimension) };
        for (size_t i = 0; i < count; ++i) {
            float* out = m.values.data() + i * dimension;
            const float* centre = centres.data() + pickCluster(rng) * dimension;
            for (size_t d = 0; d < dimension; ++d)
                out[d] = kind == "clustered" ? centre[d] + noise * gaussian(rng) : gaussian(rng);
            normalizeInto({ out, dimension });
        }
        return m;
    };
    Matrix data = fill(rows);
    Matrix query = fill(queries);
    return { std::move(data), std::move(query) };
}

std::vector<size_t> topByCosine(const Matrix& data, std::span<const float> query, size_t depth)
{
    std::vector<std::pair<float, size_t>> scored(data.rows);
    for (size_t i = 0; i < data.rows; ++i)
        scored[i] = { acceleratedistance::dot(query, data.row(i)), i };
    const size_t keep = std::min(depth, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + keep, scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<size_t> ids;
    for (size_t i = 0; i < keep; ++i)
        ids.push_back(scored[i].second);
    return ids;
}

std::vector<std::vector<size_t>> exactNeighbours(const Matrix& data, const Matrix& queries)
{
    std::vector<std::vector<size_t>> truth(queries.rows);
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::jthread> threads;
    for (size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (size_t q = w; q < queries.rows; q += workers)
                truth[q] = topByCosine(data, queries.row(q), kRecallDepth);
        });
    }
    return truth;
}

double recallOf(const std::vector<size_t>& found, const std::vector<size_t>& truth)
{
    size_t hits = 0;
    for (size_t id : found)
        hits += std::find(truth.begin(), truth.end(), id) != truth.end();
    return static_cast<double>(hits) / static_cast<double>(truth.size());
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs every query once through `answer` untimed, so the first setting of
// each engine does not pay for cold caches, then once more timing each one.
template <typename Answer>
Measurement measure(std::string engine, std::string setting, const Matrix& queries, const std::vector<std::vector<size_t>>& truth, Answer answer)
{
    for (size_t q = 0; q < queries.rows; ++q) {
        if (answer(queries.row(q)).empty())
            std::abort();
    }
    std::vector<double> micros(queries.rows);
    double recall = 0;
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    for (size_t q = 0; q < queries.rows; ++q) {
        const auto begin = Clock::now();
        const std::vector<size_t> found = answer(queries.row(q));
        micros[q] = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
        recall += recallOf(found, truth[q]);
    }
    const double total = secondsSince(start);
    const double cpu = threadCpuSeconds() - cpuStart;
    std::sort(micros.begin(), micros.end());
    auto percentile = [&](double p) { return micros[std::min(micros.size() - 1, static_cast<size_t>(p * micros.size()))]; };
    return { std::move(engine), std::move(setting), recall / queries.rows, percentile(0.50), percentile(0.99), queries.rows / total,
        queries.rows / cpu };
}

// A rate over the wall clock, and over the CPU time the measuring threads
// were given: the second stays flat when threads merely wait for a core on a
// busy machine, and falls only when they slow each other down (a shared
// counter, a lock, memory bandwidth).
struct Rate {
    double wall { 0 };
    double perCpuSecond { 0 };
};

struct Scaling {
    Rate single {};
    Rate parallel {};
};

using Answer = std::function<size_t(std::span<const float>)>;

// One thread's and `threads` threads' best rate over a few rounds in which
// both engines take turns (one thread, many threads, then the other engine),
// so a passing load falls on both and on both settings alike. Each thread
// runs the query set as many times as makes one thread's round last at least
// kScalingRoundSeconds, so a fast engine's rounds are not over in a few
// milliseconds, where one descheduled thread decides the figure.
constexpr int kScalingRounds = 7;
constexpr double kScalingRoundSeconds = 0.2;

// `threads` threads each running every query `passes` times through
// `answer` at the same time.
Rate concurrentRate(const Matrix& queries, size_t threads, size_t passes, const Answer& answer)
{
    std::vector<double> cpuSeconds(threads);
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const double cpuStart = threadCpuSeconds();
                for (size_t q = 0; q < queries.rows * passes; ++q) {
                    if (answer(queries.row((q + t * 37) % queries.rows)) == 0)
                        std::abort();
                }
                cpuSeconds[t] = threadCpuSeconds() - cpuStart;
            });
        }
    }
    const double answered = static_cast<double>(queries.rows * passes * threads);
    double cpu = 0;
    for (double seconds : cpuSeconds)
        cpu += seconds;
    return { answered / secondsSince(start), answered / cpu };
}

size_t passesForRound(const Matrix& queries, const Answer& answer)
{
    const double onePass = static_cast<double>(queries.rows) / concurrentRate(queries, 1, 1, answer).wall;
    return static_cast<size_t>(std::max(1.0, std::ceil(kScalingRoundSeconds / onePass)));
}

void keepBest(Rate& best, const Rate& round)
{
    if (round.wall > best.wall)
        best = round;
}

std::vector<Scaling> measureScaling(const Matrix& queries, size_t threads, const std::vector<Answer>& engines)
{
    std::vector<size_t> passes;
    for (const Answer& answer : engines)
        passes.push_back(passesForRound(queries, answer));
    std::vector<Scaling> best(engines.size());
    for (int round = 0; round < kScalingRounds; ++round) {
        for (size_t e = 0; e < engines.size(); ++e) {
            keepBest(best[e].single, concurrentRate(queries, 1, passes[e], engines[e]));
            keepBest(best[e].parallel, concurrentRate(queries, threads, passes[e], engines[e]));
        }
    }
    return best;
}

// Encode the normalised query, take candidates from the graph, rescore them
// with exact cosine against the kept float vectors.
auto ourAnswer(HNSWIndex& index, const Matrix& data, int candidates, int ef, bool quantisedQuery = false)
{
    return [&index, &data, candidates, ef, quantisedQuery](std::span<const float> raw) {
        const std::vector<float> query = acceleratedistance::l2Normalized(raw);
        const float norm = acceleratedistance::l2Norm(query);
        // Each candidate's float vector is read once: the cosines the
        // graph ranked its beam by are kept for the results.
        std::vector<std::pair<int64_t, float>> cosines;
        const auto exact = [&](std::span<const int64_t> ids, std::span<double> distances) {
            std::vector<std::span<const float>> vectors(ids.size());
            for (size_t i = 0; i < ids.size(); ++i)
                vectors[i] = data.row(static_cast<size_t>(ids[i]));
            std::vector<float> found(ids.size());
            acceleratedistance::cosinesWithNormalizedQuery(query, norm, vectors, found);
            cosines.resize(ids.size());
            for (size_t i = 0; i < ids.size(); ++i) {
                cosines[i] = { ids[i], found[i] };
                distances[i] = -static_cast<double>(found[i]);
            }
        };
        const auto hits = quantisedQuery ? index.search(rabitq::encode(query), candidates, ef)
                                         : index.search(std::span<const float>(query), candidates, ef, HNSWIndex::ExactDistances(exact));
        std::sort(cosines.begin(), cosines.end());
        const auto cosineOf = [&](int64_t id) {
            const auto kept = std::lower_bound(cosines.begin(), cosines.end(), std::pair { id, -INFINITY });
            if (kept != cosines.end() && kept->first == id)
                return kept->second;
            return acceleratedistance::cosineWithNormalizedQuery(query, norm, data.row(static_cast<size_t>(id)));
        };
        std::vector<std::pair<float, size_t>> scored;
        scored.reserve(hits.size());
        for (const HNSWHit& hit : hits)
            scored.emplace_back(cosineOf(hit.id), static_cast<size_t>(hit.id));
        const size_t keep = std::min(kRecallDepth, scored.size());
        std::partial_sort(scored.begin(), scored.begin() + keep, scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
        std::vector<size_t> ids;
        for (size_t i = 0; i < keep; ++i)
            ids.push_back(scored[i].second);
        return ids;
    };
}

constexpr int kMemoryIndexCandidates = kCandidatesPerResult * static_cast<int>(kRecallDepth);

[[noreturn]] void exitWith(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

// Nothing without a cache directory: the graph is built and kept nowhere.
std::string cachePath(const Options& options, const std::string& engine, const std::string& dataset, size_t size)
{
    if (options.cacheDirectory.empty())
        return {};
    return options.cacheDirectory + "/" + engine + "-" + dataset + "-" + std::to_string(size) + "-d" + std::to_string(options.dimension) + "-s"
        + std::to_string(options.seed);
}

std::unique_ptr<HNSWIndex> buildOurs(const Matrix& data, double& insertSeconds)
{
    auto created = HNSWIndex::create(kM, kEfConstruction, kEfSearch);
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().message.c_str());
        std::exit(1);
    }
    const auto start = Clock::now();
    for (size_t i = 0; i < data.rows; ++i)
        (*created)->insert(static_cast<int64_t>(i), rabitq::encode(data.row(i)), data.row(i));
    insertSeconds = secondsSince(start);
    return std::move(*created);
}

// Our graph from the cache when it holds one, else built and, with a cache,
// kept there.
std::unique_ptr<HNSWIndex> loadOrBuildOurs(const Matrix& data, const std::string& path, double& insertSeconds)
{
    if (!path.empty() && std::filesystem::exists(path)) {
        const auto bytes = kiv::base::readFile(path);
        if (!bytes)
            exitWith(bytes.error().message);
        const auto snapshot = HNSWSnapshot::fromJSON(nlohmann::json::from_cbor(*bytes));
        if (!snapshot)
            exitWith(path + ": " + snapshot.error().message);
        auto restored = HNSWIndex::restore(*snapshot);
        if (!restored)
            exitWith(path + ": " + restored.error().message);
        return std::move(*restored);
    }
    auto built = buildOurs(data, insertSeconds);
    if (!path.empty()) {
        const std::vector<uint8_t> bytes = nlohmann::json::to_cbor(built->snapshot().toJSON());
        if (const auto written = kiv::base::writeFileAtomically(path, { reinterpret_cast<const char*>(bytes.data()), bytes.size() }); !written)
            exitWith(written.error().message);
    }
    return built;
}

std::vector<Measurement> benchOurs(HNSWIndex& index, const Matrix& data, const Matrix& queries, const std::vector<std::vector<size_t>>& truth)
{
    std::vector<Measurement> rows;
    rows.push_back(measure("kiv", "topK 40 ef 64 (memory index)", queries, truth, ourAnswer(index, data, kMemoryIndexCandidates, kEfSearch)));
    rows.push_back(measure("kiv", "topK 40 ef 64 (hamming query)", queries, truth, ourAnswer(index, data, kMemoryIndexCandidates, kEfSearch, true)));
    rows.push_back(measure("kiv", "topK 20 ef 32", queries, truth, ourAnswer(index, data, 20, 32)));
    // Wider beams at the memory index's candidate count, where recall
    // reaches 1.0, so that figure is read at our cheapest such setting as
    // hnswlib's is at its own.
    for (int ef : { 80, 96, 112 })
        rows.push_back(measure("kiv", "topK 40 ef " + std::to_string(ef), queries, truth, ourAnswer(index, data, kMemoryIndexCandidates, ef)));
    rows.push_back(measure("kiv", "topK 100 ef 128", queries, truth, ourAnswer(index, data, 100, 128)));
    rows.push_back(measure("kiv", "topK 200 ef 256", queries, truth, ourAnswer(index, data, 200, 256)));
    return rows;
}

// Each query's hits at our settings, one line per query and setting:
// "<topK> <ef> <float|hamming> <query>: id:distance ...".
void writeAnswers(HNSWIndex& index, const Matrix& data, const Matrix& queries, const std::string& path)
{
    struct Setting {
        int topK;
        int ef;
        bool quantisedQuery;
    };
    std::string text;
    for (const Setting setting : { Setting { kMemoryIndexCandidates, kEfSearch, false }, Setting { kMemoryIndexCandidates, kEfSearch, true },
             Setting { kMemoryIndexCandidates, 112, false }, Setting { 200, 256, false } }) {
        for (size_t q = 0; q < queries.rows; ++q) {
            const std::vector<float> query = acceleratedistance::l2Normalized(queries.row(q));
            const float norm = acceleratedistance::l2Norm(query);
            const auto exact = [&](std::span<const int64_t> ids, std::span<double> distances) {
                for (size_t i = 0; i < ids.size(); ++i)
                    distances[i] = -acceleratedistance::cosineWithNormalizedQuery(query, norm, data.row(static_cast<size_t>(ids[i])));
            };
            const auto hits = setting.quantisedQuery
                ? index.search(rabitq::encode(query), setting.topK, setting.ef)
                : index.search(std::span<const float>(query), setting.topK, setting.ef, HNSWIndex::ExactDistances(exact));
            text += std::to_string(setting.topK) + " " + std::to_string(setting.ef) + (setting.quantisedQuery ? " hamming " : " float ")
                + std::to_string(q) + ":";
            for (const HNSWHit& hit : hits)
                text += " " + std::to_string(hit.id) + ":" + std::to_string(hit.distance);
            text += "\n";
        }
    }
    if (const auto written = kiv::base::writeFileAtomically(path, text); !written)
        exitWith(written.error().message);
}

// hnswlib's setting whose thread scaling is printed beside ours.
constexpr size_t kHnswlibScalingEf = 10;

struct Hnswlib {
    std::unique_ptr<hnswlib::InnerProductSpace> space;
    std::unique_ptr<hnswlib::HierarchicalNSW<float>> index;
};

Hnswlib buildHnswlib(const Matrix& data, uint64_t seed, double& insertSeconds, size_t threads, const std::string& path)
{
    Hnswlib built;
    built.space = std::make_unique<hnswlib::InnerProductSpace>(data.dimension);
    if (!path.empty() && std::filesystem::exists(path)) {
        built.index = std::make_unique<hnswlib::HierarchicalNSW<float>>(built.space.get(), path);
        return built;
    }
    built.index = std::make_unique<hnswlib::HierarchicalNSW<float>>(built.space.get(), data.rows, kM, kEfConstruction, seed);
    // hnswlib takes concurrent inserts; its build is the slow part of a large
    // run, and only its searches are compared.
    const auto start = Clock::now();
    {
        std::atomic<size_t> next { 0 };
        std::vector<std::jthread> workers;
        for (size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (size_t i = next++; i < data.rows; i = next++)
                    built.index->addPoint(data.row(i).data(), i);
            });
        }
    }
    insertSeconds = secondsSince(start);
    if (!path.empty())
        built.index->saveIndex(path);
    return built;
}

std::vector<Measurement> benchHnswlib(hnswlib::HierarchicalNSW<float>& index, const Matrix& queries, const std::vector<std::vector<size_t>>& truth)
{
    std::vector<Measurement> rows;
    // Fine steps at the low end, where hnswlib's recall crosses the memory
    // index's setting, so the ratio is read at equal recall.
    for (size_t ef : { 10, 11, 12, 13, 14, 15, 16, 24, 32, 48, 64, 128, 256 }) {
        index.setEf(ef);
        rows.push_back(measure("hnswlib", "ef " + std::to_string(ef), queries, truth, [&](std::span<const float> query) {
            auto found = index.searchKnn(query.data(), kRecallDepth);
            std::vector<size_t> ids;
            while (!found.empty()) {
                ids.push_back(found.top().second);
                found.pop();
            }
            return ids;
        }));
    }
    return rows;
}

void printScaling(const char* engine, const char* setting, const Scaling& scaling, size_t threads, const char* note)
{
    std::printf("  threads: %s [%s] 1 thread %.0f q/s, %zu threads %.0f q/s = %.2fx %s; per CPU second %.0f and %.0f q/s = %.2fx\n", engine,
        setting, scaling.single.wall, threads, scaling.parallel.wall, scaling.parallel.wall / scaling.single.wall, note,
        scaling.single.perCpuSecond, scaling.parallel.perCpuSecond, scaling.parallel.perCpuSecond / scaling.single.perCpuSecond);
}

void printRow(const Measurement& row)
{
    std::printf("  %-8s %-30s recall@10 %.4f   p50 %8.1f us   p99 %8.1f us   %9.0f q/s   %9.0f q/cpu-s\n", row.engine.c_str(),
        row.setting.c_str(), row.recall, row.p50Micros, row.p99Micros, row.queriesPerSecond, row.queriesPerCpuSecond);
}

// Compares with hnswlib's setting of highest recall that still does not
// exceed ours, so a cheaper, less accurate baseline never flatters the ratio.
// hnswlib never searches narrower than k, so it may beat our recall at every
// setting; the line then says so.
void printRatio(const Measurement& ours, const std::vector<Measurement>& theirs)
{
    const Measurement* baseline = nullptr;
    for (const Measurement& row : theirs) {
        if (row.recall <= ours.recall && (!baseline || row.recall > baseline->recall))
            baseline = &row;
    }
    if (!baseline) {
        std::printf("  ratio: hnswlib exceeds recall %.4f at every ef tried; kiv %.0f q/s vs hnswlib %.0f q/s at its lowest ef (recall %.4f)\n",
            ours.recall, ours.queriesPerSecond, theirs.front().queriesPerSecond, theirs.front().recall);
        return;
    }
    std::printf("  ratio: kiv [%s] %.0f q/s at recall %.4f = %.2fx hnswlib [%s] %.0f q/s at recall %.4f (per CPU second %.2fx)\n",
        ours.setting.c_str(), ours.queriesPerSecond, ours.recall, ours.queriesPerSecond / baseline->queriesPerSecond, baseline->setting.c_str(),
        baseline->queriesPerSecond, baseline->recall, ours.queriesPerCpuSecond / baseline->queriesPerCpuSecond);
    // The lowest setting at or above our recall brackets it with the one
    // below; hnswlib's rate at exactly our recall lies on the line between.
    const Measurement* above = nullptr;
    for (const Measurement& row : theirs) {
        if (row.recall >= ours.recall && (!above || row.recall < above->recall))
            above = &row;
    }
    if (!above || above->recall <= baseline->recall)
        return;
    const double share = (ours.recall - baseline->recall) / (above->recall - baseline->recall);
    const double rate = baseline->queriesPerSecond + share * (above->queriesPerSecond - baseline->queriesPerSecond);
    std::printf("  ratio at equal recall %.4f: kiv %.0f q/s = %.2fx hnswlib %.0f q/s (between [%s] and [%s])\n", ours.recall,
        ours.queriesPerSecond, ours.queriesPerSecond / rate, rate, baseline->setting.c_str(), above->setting.c_str());
}

// Each engine's fastest setting at recall 1.0, side by side.
void printPerfectRecallRatio(const std::vector<Measurement>& ours, const std::vector<Measurement>& theirs)
{
    const auto fastestPerfect = [](const std::vector<Measurement>& rows) {
        const Measurement* fastest = nullptr;
        for (const Measurement& row : rows) {
            if (row.recall >= 1.0 && (!fastest || row.queriesPerSecond > fastest->queriesPerSecond))
                fastest = &row;
        }
        return fastest;
    };
    const Measurement* kiv = fastestPerfect(ours);
    const Measurement* hnswlib = fastestPerfect(theirs);
    if (!kiv || !hnswlib) {
        std::printf("  at recall 1.0: %s reaches it at no setting tried\n", kiv ? "hnswlib" : "kiv");
        return;
    }
    std::printf("  at recall 1.0, each at its fastest such setting: kiv [%s] %.0f q/s = %.2fx hnswlib [%s] %.0f q/s (per CPU second %.2fx; goal >= 3x)\n",
        kiv->setting.c_str(), kiv->queriesPerSecond, kiv->queriesPerSecond / hnswlib->queriesPerSecond, hnswlib->setting.c_str(),
        hnswlib->queriesPerSecond, kiv->queriesPerCpuSecond / hnswlib->queriesPerCpuSecond);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--quick] [--sizes N,...] [--datasets random,clustered] [--dim D] [--queries Q] [--seed S] [--threads T] [--hnswlib on|off] [--cache DIR] [--answers FILE]\n",
            argv[0]);
        return 2;
    }
    std::printf("M %d, efConstruction %d, efSearch %d, dimension %zu, %zu queries, recall@%zu against exact cosine\n", kM, kEfConstruction,
        kEfSearch, options.dimension, options.queries, kRecallDepth);
    for (const std::string& dataset : options.datasets) {
        for (size_t size : options.sizes) {
            const auto [data, queries] = makeData(dataset, size, options.queries, options.dimension, options.seed);
            const auto truth = exactNeighbours(data, queries);
            double oursInsert = 0;
            double theirsInsert = 0;
            const auto ourIndex = loadOrBuildOurs(data, cachePath(options, "kiv", dataset, size), oursInsert);
            if (!options.answersPath.empty())
                writeAnswers(*ourIndex, data, queries, options.answersPath + "-" + dataset + "-" + std::to_string(size));
            const auto ours = benchOurs(*ourIndex, data, queries, truth);
            Hnswlib hnsw;
            std::vector<Measurement> theirs;
            if (options.withHnswlib) {
                hnsw = buildHnswlib(data, options.seed, theirsInsert, options.threads, cachePath(options, "hnswlib", dataset, size));
                theirs = benchHnswlib(*hnsw.index, queries, truth);
            }
            std::vector<Answer> engines { [answer = ourAnswer(*ourIndex, data, kMemoryIndexCandidates, kEfSearch)](std::span<const float> query) {
                return answer(query).size();
            } };
            if (options.withHnswlib) {
                hnsw.index->setEf(kHnswlibScalingEf);
                engines.push_back([&index = *hnsw.index](std::span<const float> query) { return index.searchKnn(query.data(), kRecallDepth).size(); });
            }
            const std::vector<Scaling> scaling = measureScaling(queries, options.threads, engines);
            std::printf("\n%s, %zu vectors\n", dataset.c_str(), size);
            std::printf("  insert: kiv %.2f s (%.0f/s, one thread), hnswlib %.2f s (%.0f/s, %zu threads)\n", oursInsert, size / oursInsert,
                theirsInsert, size / theirsInsert, options.threads);
            for (const Measurement& row : ours)
                printRow(row);
            for (const Measurement& row : theirs)
                printRow(row);
            for (const Measurement& row : ours) {
                if (!theirs.empty())
                    printRatio(row, theirs);
            }
            if (!theirs.empty())
                printPerfectRecallRatio(ours, theirs);
            printScaling("kiv", "topK 40 ef 64", scaling[0], options.threads, "(goal >= 5x at 8)");
            if (!theirs.empty()) {
                const std::string setting = "ef " + std::to_string(kHnswlibScalingEf);
                printScaling("hnswlib", setting.c_str(), scaling[1], options.threads, "(what this machine allows now)");
                std::printf("  threads: kiv's scaling / hnswlib's = %.2f (goal >= 1), per CPU second %.2f\n",
                    (scaling[0].parallel.wall / scaling[0].single.wall) / (scaling[1].parallel.wall / scaling[1].single.wall),
                    (scaling[0].parallel.perCpuSecond / scaling[0].single.perCpuSecond)
                        / (scaling[1].parallel.perCpuSecond / scaling[1].single.perCpuSecond));
            }
            double load[3] = {};
            if (getloadavg(load, 3) == 3)
                std::printf("  load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
            std::printf("  goal: recall@10 at the memory index's setting %.4f (goal >= 0.95)\n", ours.front().recall);
            std::fflush(stdout);
        }
    }
    return 0;
}
