// "Kiv" taking the day's backup for the person: with a model server up, the
// health check writes its canary into the memory at its first poll and a
// fresh profile's start seeds the library; neither stands for the person's
// first write of the day, so the backup taken after that write holds it, on
// a fresh profile and on a later day.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace kiv::dailybackup {
namespace {

constexpr std::string_view gatewayToken = "daily-backup-secret";
constexpr std::string_view fakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::uint16_t ollamaPort = 11434;

struct Answer {
    std::string status;
    nlohmann::json body;
};

std::string get(int port, std::string_view target)
{
    const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(gatewayToken)
        + "\r\nConnection: close\r\n\r\n";
    return test::bodyOf(test::roundTrip(static_cast<std::uint16_t>(port), request));
}

Answer post(int port, std::string_view target, const nlohmann::json& body)
{
    const auto text = body.dump();
    const std::string request = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(gatewayToken)
        + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

// Embeddings as the model server sends them: each text's words hashed into
// a vector, so different texts point different ways.
test::ScriptedReply embeddings(const test::ReceivedRequest& request)
{
    constexpr std::size_t dimension = 768;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto input = body.is_object() ? body.value("input", nlohmann::json()) : nlohmann::json();
    nlohmann::json vectors = nlohmann::json::array();
    for (const auto& text : input.is_array() ? input : nlohmann::json::array({ input })) {
        std::vector<double> vector(dimension, 0.0);
        std::istringstream words(text.is_string() ? text.get<std::string>() : std::string());
        for (std::string word; words >> word;)
            vector[std::hash<std::string> {}(word) % dimension] += 1.0;
        vector[0] += 0.01;
        vectors.push_back(vector);
    }
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", vectors } }.dump() };
}

// The program on a faked clock that starts at `start` (libfaketime).
std::map<std::string, std::string> fakedDay(std::string_view start)
{
    return { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "LD_PRELOAD", std::string(fakeTimeLibrary) },
        { "FAKETIME", "@" + std::string(start) }, { "FAKETIME_DONT_FAKE_MONOTONIC", "1" }, { "FAKETIME_DONT_RESET", "1" },
        { "ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0" } };
}

std::string newestVectorsBackup(const std::string& folder)
{
    std::vector<std::string> copies;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        if (entry.path().filename().string().ends_with(".vectors.sqlite"))
            copies.push_back(entry.path().string());
    std::sort(copies.begin(), copies.end());
    return copies.empty() ? std::string() : copies.back();
}

// The health check's canaries written and taken out so far: each leaves a
// tombstone of its own reason.
int canariesRun(const std::string& vectors)
{
    return std::atoi(test::readWithSQLiteShell(vectors, "SELECT count(*) FROM tombstones WHERE reason = 'health_canary';").c_str());
}

bool waitForCanary(const std::string& vectors, int runBefore)
{
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    while (canariesRun(vectors) <= runBefore) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Sent until the memory index takes writes, at most the hang guard.
Answer sendOnceReady(int port, std::string_view target, const nlohmann::json& body)
{
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    auto answer = post(port, target, body);
    while ((answer.status != "HTTP/1.1 200 OK" || answer.body.value("status", "") == "failed") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = post(port, target, body);
    }
    return answer;
}

TEST(DailyBackupProgramTest, TheBackupAfterThePersonsFirstWriteOfADayHoldsItWhileTheHealthCanaryRuns)
{
    if (!std::filesystem::exists(fakeTimeLibrary))
        GTEST_SKIP() << fakeTimeLibrary << " is missing: ./kiv.sh installs libfaketime";
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ "qwen2.5:32b", "nomic-embed-text" }));
    ollama.reply("POST", "/api/generate",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", "{}" }, { "done", true } }.dump() });
    ollama.handle("POST", "/api/embed", embeddings);
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    test::TempDir kept;
    const auto data = kept.path() + "/kiv";
    const auto useKept = [&](const test::TempDir& home) { std::filesystem::create_directory_symlink(data, home.path() + "/kiv"); };
    std::filesystem::create_directories(data);
    const auto vectors = data + "/memory/vectors.db";
    const auto backups = data + "/backups/memory";
    const auto personsMemories = [&](const std::string& copy) {
        return test::readWithSQLiteShell(copy, "SELECT text FROM memories WHERE source NOT IN ('seed', 'healthcanary') ORDER BY id;");
    };

    // A fresh profile: the start seeds the library, the canary runs, and a
    // memory comes 10 s after the start.
    const std::string first = "The passport is in the top drawer of the desk";
    {
        RunningProgram program(fakedDay("2027-01-03 09:00:00"), {}, "{}", useKept);
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitForCanary(vectors, 0)) << "the health check never wrote its canary";
        std::this_thread::sleep_until(started + std::chrono::seconds(10));
        auto added = sendOnceReady(program.port.get(), "/v1/memory/add", { { "text", first } });
        ASSERT_EQ(added.body.value("status", ""), "added") << added.body;
        const auto newest = newestVectorsBackup(backups);
        ASSERT_THAT(newest, testing::HasSubstr("2027-01-03T")) << "no backup of the first day";
        EXPECT_EQ(personsMemories(newest), first + "\n") << newest;
        EXPECT_THAT(test::readWithSQLiteShell(newest, "SELECT count(*) FROM memories WHERE source = 'seed';"), testing::Not(testing::StartsWith("0"))) << newest;
        program.stop();
    }

    // The next morning the canary runs at the first poll before the day's
    // first memory, a teach.
    const std::string second = "The boiler was serviced in May";
    // Counted while no program runs: the second day's canary may land before
    // its gateway answers.
    const int canariesOfTheFirstDay = canariesRun(vectors);
    RunningProgram program(fakedDay("2027-01-04 10:00:00"), {}, "{}", useKept);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    // On a crowded machine the second day's canary may come after the teach;
    // the day's backup must hold the teach either way.
    if (!waitForCanary(vectors, canariesOfTheFirstDay))
        std::printf("[ note ] the health check wrote no canary on the second day before the teach; memory health: %s\n",
            get(program.port.get(), "/v1/memory/health").c_str());
    auto taught = sendOnceReady(program.port.get(), "/v1/zuz/teach", { { "text", second } });
    ASSERT_EQ(taught.status, "HTTP/1.1 200 OK") << taught.body;
    const auto newest = newestVectorsBackup(backups);
    ASSERT_THAT(newest, testing::HasSubstr("2027-01-04T")) << "no backup of the second day";
    EXPECT_EQ(personsMemories(newest), first + "\n" + second + "\n") << newest;
    program.stop();
}

} // namespace
} // namespace kiv::dailybackup
