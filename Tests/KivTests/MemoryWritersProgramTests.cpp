// "Kiv" with many local callers writing the memory at once: four teaching
// scrolls and four writing facts as fast as they are answered, beside a
// caller that adds, edits and pins memories and one that reads them. The
// program runs with a library preloaded over libsqlite3 that reports two
// threads inside SQLite on one connection; after each round Kiv is up, and
// no round met such a moment.

#include "KivProgram.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::memorywriters {
namespace {

constexpr std::string_view gatewayToken = "memory-writers-secret";
constexpr auto roundLength = std::chrono::seconds(25);
constexpr int rounds = 3;
constexpr int teachers = 4;
constexpr int factWriters = 4;

struct Answer {
    std::string status;
    nlohmann::json body;
    std::string raw;
};

Answer ask(int port, std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
{
    const auto text = body.is_null() ? std::string() : body.dump();
    const std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + std::string(gatewayToken) + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size())
        + "\r\n\r\n" + text;
    auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false), raw };
}

// The answers of one round, by status line, and the first few that were a
// fault of the server: no answer, or a 5xx that is not a refusal naming its
// file's cause (another writer's lock waited out past its limit).
struct Tally {
    std::mutex mutex;
    std::map<std::string, int> byStatus;
    std::vector<std::string> faults;

    void note(std::string_view caller, const Answer& answer)
    {
        std::lock_guard lock(mutex);
        ++byStatus[answer.status.empty() ? "no answer" : answer.status];
        const bool serverFault = answer.status.empty() || answer.status.starts_with("HTTP/1.1 5");
        const bool refusedWithCause = answer.status == "HTTP/1.1 503 Service Unavailable" && answer.body.is_object() && answer.body.contains("cause");
        if (serverFault && !refusedWithCause && faults.size() < 5)
            faults.push_back(std::string(caller) + ": " + answer.raw.substr(0, 400));
    }
};

// One caller's loop until `until`, each call made by `call` with its count.
void loop(std::chrono::steady_clock::time_point until, const std::function<void(int)>& call)
{
    for (int at = 0; std::chrono::steady_clock::now() < until; ++at)
        call(at);
}

// The memory's ids as the list answers them, newest first.
std::vector<std::int64_t> listedIds(int port)
{
    std::vector<std::int64_t> ids;
    auto listed = ask(port, "GET", "/v1/memory/list");
    for (const auto& memory : listed.body.value("memories", nlohmann::json::array()))
        ids.push_back(memory.value("id", std::int64_t { 0 }));
    return ids;
}

void runRound(int port, int round, Tally& tally)
{
    const auto until = std::chrono::steady_clock::now() + roundLength;
    std::vector<std::jthread> callers;
    for (int teacher = 0; teacher < teachers; ++teacher)
        callers.emplace_back([&, teacher] {
            loop(until, [&](int at) {
                const auto text = "Round " + std::to_string(round) + " scroll " + std::to_string(teacher) + "-" + std::to_string(at) + " about the garden shed";
                tally.note("teach", ask(port, "POST", "/v1/zuz/teach", { { "text", text }, { "category", "fact" } }));
            });
        });
    for (int writer = 0; writer < factWriters; ++writer)
        callers.emplace_back([&, writer] {
            loop(until, [&](int at) {
                const auto key = "r" + std::to_string(round) + "w" + std::to_string(writer) + "n" + std::to_string(at);
                tally.note("fact", ask(port, "POST", "/memory/fact", { { "category", "home" }, { "key", key }, { "value", "The value of " + key } }));
            });
        });
    // Beside them: one caller adds a memory, edits it and pins it; one reads.
    callers.emplace_back([&] {
        loop(until, [&](int at) {
            const auto text = "Round " + std::to_string(round) + " note " + std::to_string(at) + " on the bicycle";
            auto added = ask(port, "POST", "/v1/memory/add", { { "text", text }, { "category", "fact" } });
            tally.note("add", added);
            const auto ids = listedIds(port);
            if (ids.empty())
                return;
            const auto id = std::to_string(ids.front());
            tally.note("edit", ask(port, "PUT", "/v1/memory/" + id, { { "text", text + ", edited" } }));
            tally.note("pin", ask(port, "POST", "/v1/zuz/" + id + "/pin"));
        });
    });
    callers.emplace_back([&] {
        loop(until, [&](int at) {
            tally.note("list", ask(port, "GET", "/v1/memory/list"));
            tally.note("browse", ask(port, "GET", "/v1/zuz/browse"));
            tally.note("search", ask(port, "POST", "/v1/memory/search", { { "query", "garden shed " + std::to_string(at) }, { "top_k", 5 } }));
        });
    });
}

bool isUp(const RunningProgram& program, int port)
{
    return ::kill(program.pid, 0) == 0 && ask(port, "GET", "/v1/health").status == "HTTP/1.1 200 OK";
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// How many lines the report holds, and its first few.
std::string reportSummary(const std::string& report)
{
    constexpr std::size_t shownLines = 5;
    const auto lines = static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n'));
    std::size_t end = 0;
    for (std::size_t line = 0; line < shownLines && end != std::string::npos; ++line)
        end = report.find('\n', end + 1);
    return std::to_string(lines) + " moments, the first: " + report.substr(0, end);
}

// The check itself: Debian's Python, four threads on one connection its
// sqlite3 module lets them share (each step a long count, run without
// Python's own lock), meets the moment the program must never.
std::string overlapsOfSharedPythonConnection(const std::string& folder)
{
    constexpr std::string_view script = R"py(import sqlite3, sys, threading
db = sqlite3.connect(sys.argv[1], check_same_thread=False)
count = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000) SELECT count(*) FROM c"
def work():
    for i in range(20):
        db.execute(count).fetchall()
threads = [threading.Thread(target=work) for _ in range(4)]
[t.start() for t in threads]
[t.join() for t in threads]
)py";
    const auto report = folder + "/python-overlaps.txt";
    auto ran = process::run({ .program = KIV_DEBIAN_PYTHON,
                                .arguments = { "-c", std::string(script), folder + "/shared.db" },
                                .environmentMode = process::EnvironmentMode::Extend,
                                .environment = { { "LD_PRELOAD", KIV_SQLITE_OVERLAP_SHIM }, { "KIV_SQLITE_OVERLAP_REPORT", report } } },
        { .timeout = programHangGuard });
    EXPECT_TRUE(ran && ran->status == process::ExitStatus::exited(0)) << (ran ? ran->standardError : ran.error().message);
    return fileText(report);
}

TEST(MemoryWritersProgramTest, EightWritersOfTheMemoryAtOnceBesideReadersLeaveKivUpAndNeverTwoThreadsInsideSQLiteOnOneConnection)
{
    const auto report = test::TempDir();
    EXPECT_THAT(overlapsOfSharedPythonConnection(report.path()), testing::HasSubstr("two threads inside SQLite on one connection: sqlite3_"));
    const auto reportFile = report.path() + "/overlaps.txt";
    // The sanitizers' runtime lets a library loaded before it in, as the
    // tests that preload libfaketime do.
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "LD_PRELOAD", KIV_SQLITE_OVERLAP_SHIM },
                               { "KIV_SQLITE_OVERLAP_REPORT", reportFile }, { "ASAN_OPTIONS", "verify_asan_link_order=0" } },
        {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    ASSERT_TRUE(std::filesystem::exists(reportFile + ".loaded")) << "the library over libsqlite3 was not loaded into the program";
    // The memory index takes its first add once it has opened.
    const auto ready = std::chrono::steady_clock::now() + programHangGuard;
    while (ask(port, "POST", "/v1/memory/add", { { "text", "The first note, kept before the writers start" } }).body.value("status", "") == "failed"
        && std::chrono::steady_clock::now() < ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    for (int round = 1; round <= rounds; ++round) {
        Tally tally;
        runRound(port, round, tally);
        ASSERT_TRUE(isUp(program, port)) << "Kiv is not up after round " << round << testing::PrintToString(tally.byStatus);
        EXPECT_THAT(tally.faults, testing::IsEmpty()) << "round " << round;
        EXPECT_GT(tally.byStatus["HTTP/1.1 200 OK"], 0) << "round " << round;
        const auto overlaps = fileText(reportFile);
        EXPECT_TRUE(overlaps.empty()) << "after round " << round << ": " << reportSummary(overlaps);
    }
    program.stop();
    EXPECT_TRUE(program.exitedCleanly);
}

} // namespace
} // namespace kiv::memorywriters
