// "Kiv" over memory files it cannot use: a file of random bytes (a failing
// disk, a bad copy) is named unreadable, with the backup to restore, on every
// road of the memory's route tables that reads it, never answered as an
// empty memory, while the program and the other files go on; a file another
// program holds at start keeps only its own routes waiting; and the day's
// backup holds the day's first memory.

#include "CompanionPairing.h"
#include "KivProgram.h"
#include "KivBrain/Assembly/StoreCatalogue.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivBrain/Routes/RouteFiles.h"
#include "KivMemory/MemoryFiles.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/DamagedPages.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TLSTestClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace kiv::memoryfiles {
namespace {

using memory::MemoryFile;

constexpr std::string_view gatewayToken = "memory-files-secret";
constexpr std::string_view fakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

struct Answer {
    std::string status;
    nlohmann::json body;
};

Answer ask(int port, std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
{
    const auto text = body.is_null() ? std::string() : body.dump();
    const std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + std::string(gatewayToken) + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size())
        + "\r\n\r\n" + text;
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

constexpr std::string_view unavailable = "HTTP/1.1 503 Service Unavailable";

// 64 KB that no SQLite reads as a database, as a failing disk leaves a file.
void writeRandomBytes(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::mt19937 bytes(295);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (int at = 0; at < 64 * 1024; ++at)
        file.put(static_cast<char>(bytes() & 0xff));
}

// The memory's text is taken once the index has opened; until then an add
// is declined as not ready.
Answer addOnceReady(int port, std::string_view text)
{
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    auto answer = ask(port, "POST", "/v1/memory/add", { { "text", text } });
    while (answer.body.value("status", "") == "failed" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = ask(port, "POST", "/v1/memory/add", { { "text", text } });
    }
    return answer;
}

// The fields every entry of /v1/health's "stores" carries, whichever part
// of the program keeps the file: what is wrong, the file, why, what to do,
// and whether it waits for another program or another program holds it.
void expectTheStoreFields(const nlohmann::json& entry)
{
    for (const auto* field : { "error", "file", "cause", "fix", "state" })
        EXPECT_TRUE(entry.contains(field) && entry[field].is_string() && !entry[field].get<std::string>().empty()) << field << " in " << entry;
    EXPECT_THAT(entry.value("state", ""), testing::AnyOf("waiting", "held", "unreadable")) << entry;
}

struct DamagedFile {
    std::string name; // under the data folder
    MemoryFile file;
};

const std::vector<DamagedFile> memoryFiles {
    { "memory/vectors.db", MemoryFile::vectors },
    { "zuz.db", MemoryFile::facts },
    { "memory/entity_graph.db", MemoryFile::entityGraph },
    { "memory.db", MemoryFile::records },
    { "memory/mentions.db", MemoryFile::mentions },
    { "memory/stream.db", MemoryFile::stream },
};

std::string baseName(const std::string& name) { return std::filesystem::path(name).filename().string(); }

// A bad state a store file is found in at start, and the words its fix holds.
struct BadState {
    std::string name;
    std::function<bool(const std::string& path)> make;
    std::string fixHolds;
    // How the file's error begins after its name: a file that reads but
    // cannot be written is not said to be unreadable.
    std::string failing { "cannot be read" };
};

bool markImmutable(const std::string& path, bool marked)
{
    process::SpawnOptions options;
    options.program = "/usr/bin/chattr";
    options.arguments = { marked ? "+i" : "-i", path };
    auto ran = process::run(options, { .timeout = std::chrono::seconds(60) });
    return ran && ran->status.success();
}

const std::vector<BadState> badStates {
    { "random bytes", [](const std::string& path) { writeRandomBytes(path); return true; }, "backups/memory" },
    // A failing disk's damage that spares the first page: the schema reads, the rows do not.
    { "damaged pages", [](const std::string& path) { return test::damagePagesAfterTheFirst(path) > 0; }, "backups/memory" },
    { "a directory", [](const std::string& path) { std::filesystem::remove_all(path); return std::filesystem::create_directories(path); }, "move the directory" },
    // A whole database the file system will not let anyone write, root included.
    { "immutable",
        [](const std::string& path) {
            if (!std::filesystem::exists(path)) {
                std::filesystem::create_directories(std::filesystem::path(path).parent_path());
                (void)test::readWithSQLiteShell(path, "CREATE TABLE kept (x); DROP TABLE kept;", test::ShellAccess::write);
            }
            return markImmutable(path, true);
        },
        "chattr -i", "cannot be written" },
};

// Where a route's path needs a query or an id, the walk's target for it.
std::string targetOf(const brain::RouteSignature& route)
{
    auto target = route.path;
    if (auto id = target.find("{id}"); id != std::string::npos)
        target.replace(id, 4, "1");
    if (target == "/v1/zuz/recall/entity")
        target += "?name=Maria";
    if (target == "/v1/zuz/graph/expand")
        target += "?seeds=fact:1";
    if (target == "/v1/zuz/recall/period")
        target += "?start=2020-01-01";
    if (target == "/memory/person/")
        target += "Maria";
    if (target == "/v1/memory/search" || target == "/v1/zuz/recall")
        target += "?q=garden";
    if (target == "/memory/context")
        target += "?topic=garden";
    return target;
}

// The lists and counts an answer holds, by their place in it: a list's
// length, or a count's value.
void collectFigures(const nlohmann::json& value, const std::string& at, std::map<std::string, double>& figures)
{
    if (value.is_array()) {
        figures[at] = static_cast<double>(value.size());
        return;
    }
    if (!value.is_object())
        return;
    for (const auto& [key, member] : value.items()) {
        const auto place = at + "/" + key;
        const bool countLike = key == "count" || key == "total" || key.starts_with("total_") || key.ends_with("_count") || key == "memories" || key == "facts";
        if (member.is_number() && countLike)
            figures[place] = member.get<double>();
        else
            collectFigures(member, place, figures);
    }
}

std::map<std::string, double> figuresOf(const nlohmann::json& body)
{
    std::map<std::string, double> figures;
    collectFigures(body, "", figures);
    return figures;
}

// The reads a person sends as a POST, with the body each is sent with.
const std::map<std::string, nlohmann::json> postedReads {
    { "/v1/memory/search", { { "query", "garden key" } } },
    { "/v1/retrieve", { { "query", "garden key" }, { "topK", 5 } } },
};

// Every read of the program's memory route tables: what file each reads is
// what its handler reaches, so the walk takes them all to every bad file.
std::vector<brain::RouteSignature> memoryReads()
{
    std::vector<brain::RouteSignature> reads;
    for (const auto& route : brain::memoryRouteCatalogue())
        if (route.method == "GET" || (route.method == "POST" && postedReads.contains(route.path)))
            reads.push_back(route);
    return reads;
}

// Reads that must name the file while it is bad, whatever else reads it.
const std::multimap<MemoryFile, std::string> knownReaders {
    { MemoryFile::vectors, "GET /v1/zuz/browse" },
    { MemoryFile::facts, "GET /v1/zuz/recall/entity" },
    { MemoryFile::facts, "GET /v1/zuz/recall/period" },
    { MemoryFile::facts, "GET /v1/zuz/facts" },
    { MemoryFile::mentions, "GET /v1/zuz/graph/expand" },
    { MemoryFile::stream, "GET /v1/zuz/snapshot" },
    { MemoryFile::records, "GET /v1/memory/records" },
};

Answer askRoute(int port, const brain::RouteSignature& route)
{
    auto posted = postedReads.find(route.path);
    return ask(port, route.method, targetOf(route), route.method == "POST" && posted != postedReads.end() ? posted->second : nlohmann::json(nullptr));
}

// A profile with a memory, a fact, a person and a chat in it, and what each
// read of the tables answered over it: the figures a bad file may not zero.
struct KeptProfile {
    test::TempDir folder;
    std::map<std::string, std::map<std::string, double>> figures;
    // What each row's handler reached over the whole profile, as the
    // program's debug lines say it: "GET /v1/zuz/facts reaches zuz.db".
    std::map<std::string, std::set<std::string>> reached;
    // The rows that reached a file their row of the route files does not name.
    std::vector<std::string> unnamedReaches;
};

constexpr std::string_view reachesWord = " reaches ";
constexpr std::string_view unnamedReach = "which its row of the route files does not name";

void collectReaches(RunningProgram& program, std::map<std::string, std::set<std::string>>& reached, std::vector<std::string>& unnamed)
{
    std::lock_guard lock(program.linesMutex);
    for (const auto& line : program.everyLine) {
        if (line.find(unnamedReach) != std::string::npos)
            unnamed.push_back(line);
        const auto tag = line.find("[Memory] ");
        const auto reaches = line.find(reachesWord);
        if (tag == std::string::npos || reaches == std::string::npos || line.find(',', reaches) != std::string::npos)
            continue;
        const auto start = tag + std::string_view("[Memory] ").size();
        reached[line.substr(start, reaches - start)].insert(line.substr(reaches + reachesWord.size()));
    }
}

// The rows of the memory's tables a whole profile's making and reading takes.
const std::set<std::string> writesOfAProfile { "POST /v1/memory/add", "POST /memory/fact", "POST /memory/person", "POST /v1/zuz/stream/push" };

std::unique_ptr<KeptProfile> keptProfile()
{
    auto kept = std::make_unique<KeptProfile>();
    const auto data = kept->folder.path() + "/kiv";
    std::filesystem::create_directories(data);
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "KIV_LOG_VERBOSE", "1" } }, {}, "{}",
        [&](const test::TempDir& home) { std::filesystem::create_directory_symlink(data, home.path() + "/kiv"); });
    if (program.port.wait_for(programHangGuard) != std::future_status::ready)
        return nullptr;
    const int port = program.port.get();
    EXPECT_EQ(addOnceReady(port, "Maria keeps the garden key under the blue pot").body.value("status", ""), "added");
    EXPECT_EQ(ask(port, "POST", "/memory/fact", { { "category", "people" }, { "key", "Maria" }, { "value", "the user's sister" } }).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(ask(port, "POST", "/memory/person", { { "name", "Maria" }, { "relationship", "sister" } }).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(ask(port, "POST", "/v1/zuz/stream/push", { { "kind", "message" }, { "content", "Maria called about the garden key" }, { "channelKey", "test" }, { "agentID", "kiv" } }).status.substr(0, 12), "HTTP/1.1 200");
    for (const auto& route : memoryReads()) {
        if (route.path == "/v1/zuz/introspect")
            continue;
        auto answer = askRoute(port, route);
        if (answer.status == "HTTP/1.1 200 OK")
            kept->figures[route.method + " " + route.path] = figuresOf(answer.body);
    }
    program.stop();
    collectReaches(program, kept->reached, kept->unnamedReaches);
    return kept;
}

// The route files name, for each row of the memory's tables, the files its
// handler reaches: a row missing there, one naming a file its handler never
// reached over a whole profile, or one whose handler reached a file it does
// not name, fails here. The program refuses a row by that list before its
// handler runs, so a wrong list is a first call run beside a bad file.
TEST(MemoryFilesProgramTest, EachRowOfTheRouteFilesNamesTheFilesItsHandlerReaches)
{
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    // The rest of the tables' writes, over a copy of the profile, in an order
    // where each finds what it changes (the pin before the unpin).
    struct Write {
        std::string row;
        std::string target;
        nlohmann::json body;
        std::string method() const { return row.substr(0, row.find(' ')); }
    };
    const std::vector<Write> writes {
        { "POST /memory/open-loop", "/memory/open-loop", { { "topic", "call Maria" }, { "priority", 1 } } },
        { "POST /memory/open-loop/{id}/resolve", "/memory/open-loop/1/resolve", nullptr },
        { "POST /memory/signal", "/memory/signal", { { "signal_type", "mood" }, { "value", "good" } } },
        { "POST /memory/pattern", "/memory/pattern", { { "pattern_type", "habit" }, { "description", "walks daily" }, { "confidence", 0.5 } } },
        { "POST /v1/zuz/teach", "/v1/zuz/teach", { { "text", "Jonas fixes the bike on Sundays" } } },
        { "POST /v1/zuz/{id}/pin", "/v1/zuz/1/pin", nullptr },
        { "DELETE /v1/zuz/{id}/pin", "/v1/zuz/1/pin", nullptr },
        { "PUT /v1/zuz/{id}", "/v1/zuz/1", { { "importance", 0.9 } } },
        { "PUT /v1/memory/{id}", "/v1/memory/1", { { "text", "Maria keeps the garden key under the red pot" } } },
        { "POST /v1/memory/forget", "/v1/memory/forget", { { "query", "bike" } } },
        { "POST /v1/zuz/forget", "/v1/zuz/forget", { { "query", "bike" } } },
        { "POST /v1/memory/records/restore", "/v1/memory/records/restore", { { "id", "8C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E" }, { "content", "hello" }, { "createdAt", 1700000000 } } },
        { "DELETE /v1/memory/records/{id}", "/v1/memory/records/8C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E", nullptr },
        { "POST /v1/memory/exchange", "/v1/memory/exchange", { { "user", "hi" }, { "assistant", "hello" } } },
        { "POST /v1/memory/repair", "/v1/memory/repair", nullptr },
        { "POST /v1/zuz/reload", "/v1/zuz/reload", nullptr },
        { "POST /v1/zuz/dream", "/v1/zuz/dream", nlohmann::json::object() },
        { "POST /v1/zuz/reflect", "/v1/zuz/reflect", nlohmann::json::object() },
        { "GET /v1/zuz/introspect", "/v1/zuz/introspect", nullptr },
        { "POST /v1/zuz/federation/pull", "/v1/zuz/federation/pull", nlohmann::json::object() },
        { "DELETE /v1/zuz/{id}", "/v1/zuz/2", nullptr },
        { "DELETE /v1/memory/{id}", "/v1/memory/3", nullptr },
        { "DELETE /v1/memory", "/v1/memory", { { "id", 4 } } },
    };
    {
        RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "KIV_LOG_VERBOSE", "1" } }, {}, "{}",
            [&](const test::TempDir& home) {
                std::filesystem::copy(kept->folder.path() + "/kiv", home.path() + "/kiv", std::filesystem::copy_options::recursive);
            });
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        for (const auto& write : writes) {
            auto answer = ask(program.port.get(), write.method(), write.target, write.body);
            // Reflect without a model server is a 502 after its reads; no write meets a bad file here.
            EXPECT_NE(answer.status, unavailable) << write.row << ": " << answer.body;
            EXPECT_FALSE(answer.status.starts_with("HTTP/1.1 500")) << write.row << ": " << answer.body;
        }
        program.stop();
        collectReaches(program, kept->reached, kept->unnamedReaches);
    }
    EXPECT_THAT(kept->unnamedReaches, testing::IsEmpty());
    std::set<std::string> walked(writesOfAProfile);
    for (const auto& route : memoryReads())
        walked.insert(route.method + " " + route.path);
    for (const auto& write : writes)
        walked.insert(write.row);
    // The dream picks its ways at random, one of them reading the stream: it
    // is held only to reach nothing its row does not name.
    walked.erase("POST /v1/zuz/dream");
    std::set<std::string> listed;
    for (const auto& entry : brain::routeFiles())
        listed.insert(entry.route.method + " " + entry.route.path);
    for (const auto& route : brain::memoryRouteCatalogue()) {
        const auto row = route.method + " " + route.path;
        EXPECT_TRUE(listed.contains(row)) << row << " is a route of the memory's tables the route files do not hold";
        if (!walked.contains(row))
            continue;
        std::set<std::string> named;
        const auto files = brain::memoryFilesOf(route);
        for (auto file : brain::everyMemoryFile())
            if (files.contains(file))
                named.emplace(brain::memoryFileName(file));
        EXPECT_EQ(named, kept->reached[row]) << row << ": the route files name the first, its handler reached the second";
    }
}

// A row whose handler reaches two files, the later one bad, is refused on
// its very first call before its handler runs: nothing is read, written or
// asked of a model beside the bad file, and the good file keeps what it had.
TEST(MemoryFilesProgramTest, ARowOverTwoFilesIsRefusedBeforeItsHandlerOnItsFirstCallWhenItsSecondFileIsBad)
{
    struct Case {
        std::string method;
        std::string path;
        std::string badFile; // under the data folder
    };
    // Reflect reads the memories, asks the model, and writes what it learned as facts.
    const std::vector<Case> cases {
        { "POST", "/v1/zuz/reflect", "zuz.db" },
        { "GET", "/v1/memory/stats", "memory/entity_graph.db" },
        { "GET", "/v1/zuz/snapshot", "memory/stream.db" },
    };
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.method + " " + row.path + " over a bad " + row.badFile);
        RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "KIV_LOG_VERBOSE", "1" } }, {}, "{}",
            [&](const test::TempDir& home) {
                std::filesystem::copy(kept->folder.path() + "/kiv", home.path() + "/kiv", std::filesystem::copy_options::recursive);
                writeRandomBytes(home.path() + "/kiv/" + row.badFile);
            });
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const auto vectors = program.home.path() + "/kiv/memory/vectors.db";
        const auto memoriesBefore = test::readWithSQLiteShell(vectors, "SELECT COUNT(*) FROM memories;");

        const auto answer = ask(program.port.get(), row.method, row.path, row.method == "POST" ? nlohmann::json::object() : nlohmann::json(nullptr));
        EXPECT_EQ(answer.status, unavailable) << answer.body;
        EXPECT_THAT(answer.body.value("error", ""), testing::HasSubstr(baseName(row.badFile) + " cannot be read")) << answer.body;
        EXPECT_THAT(answer.body.value("fix", ""), testing::HasSubstr("backups/memory")) << answer.body;
        program.stop();
        EXPECT_EQ(test::readWithSQLiteShell(vectors, "SELECT COUNT(*) FROM memories;"), memoriesBefore);
        const auto reach = "[Memory] " + row.method + " " + row.path + std::string(reachesWord);
        std::lock_guard lock(program.linesMutex);
        EXPECT_TRUE(std::ranges::none_of(program.everyLine, [&](const std::string& line) { return line.find(reach) != std::string::npos; }))
            << "the handler ran before the row was refused";
    }
}

TEST(MemoryFilesProgramTest, EachMemoryFileInEachBadStateIsNamedOnEveryRoadThatReadsItWhileTheOthersServe)
{
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    for (const auto& state : badStates) {
        for (const auto& damaged : memoryFiles) {
            SCOPED_TRACE(damaged.name + " as " + state.name);
            std::string badFile;
            bool made = false;
            RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } }, {}, "{}",
                [&](const test::TempDir& home) {
                    std::filesystem::copy(kept->folder.path() + "/kiv", home.path() + "/kiv", std::filesystem::copy_options::recursive);
                    badFile = home.path() + "/kiv/" + damaged.name;
                    made = state.make(badFile);
                });
            struct Unmark {
                std::string path;
                bool marked;
                ~Unmark()
                {
                    if (marked)
                        (void)markImmutable(path, false);
                }
            } unmark { badFile, made && state.name == "immutable" };
            if (!made) {
                // chattr needs a file system that keeps the flag.
                ADD_FAILURE() << "could not make " << badFile << " " << state.name;
                continue;
            }
            ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
            const int port = program.port.get();
            const auto file = baseName(damaged.name);

            // A route whose handler reached the file names it, its cause and
            // fix; every other route answers without it, and none answers an
            // empty list or a zero count where the whole profile had rows.
            std::set<std::string> naming;
            for (const auto& route : memoryReads()) {
                // The portrait is model work, not a read of the tables.
                if (route.path == "/v1/zuz/introspect")
                    continue;
                const auto answer = askRoute(port, route);
                const auto error = answer.body.is_object() ? answer.body.value("error", "") : "";
                const auto row = route.method + " " + route.path;
                const auto key = row + ": " + answer.status + " " + answer.body.dump();
                if (answer.status == unavailable && error.find(file + " " + state.failing) != std::string::npos) {
                    naming.insert(row);
                    EXPECT_THAT(answer.body.value("fix", ""), testing::HasSubstr(state.fixHolds)) << key;
                    continue;
                }
                if (!route.path.ends_with("/health")) {
                    EXPECT_THAT(error, testing::Not(testing::HasSubstr(file))) << key;
                }
                if (answer.status != "HTTP/1.1 200 OK")
                    continue;
                const auto before = kept->figures.find(row);
                if (before == kept->figures.end())
                    continue;
                const auto now = figuresOf(answer.body);
                for (const auto& [place, figure] : before->second) {
                    auto after = now.find(place);
                    if (figure > 0 && after != now.end()) {
                        EXPECT_GT(after->second, 0) << "an empty " << place << " while " << file << " is bad, so this route reads it: " << key;
                    }
                }
            }
            EXPECT_FALSE(naming.empty()) << "no route of the tables reads " << damaged.name;
            for (auto [reader, end] = knownReaders.equal_range(damaged.file); reader != end; ++reader)
                EXPECT_TRUE(naming.contains(reader->second)) << reader->second << " does not name " << file << " while it is bad";

            // Both health reports name the file, its cause and fix.
            auto memoryHealth = ask(port, "GET", "/v1/memory/health");
            EXPECT_EQ(memoryHealth.body.value("healthy", true), false) << memoryHealth.body;
            EXPECT_THAT(memoryHealth.body.value("error", ""), testing::HasSubstr(file + " " + state.failing)) << memoryHealth.body;
            auto health = ask(port, "GET", "/v1/health");
            EXPECT_EQ(health.status, "HTTP/1.1 200 OK");
            ASSERT_TRUE(health.body.contains("stores")) << health.body;
            EXPECT_THAT(health.body["stores"][0].value("file", ""), testing::HasSubstr(file)) << health.body;
            EXPECT_THAT(health.body["stores"][0].value("fix", ""), testing::HasSubstr(state.fixHolds)) << health.body;
            expectTheStoreFields(health.body["stores"][0]);

            // The program goes on: a memory is kept and found wherever it does not need the file.
            if (damaged.file != MemoryFile::vectors) {
                const std::string pass = "The passport is in the top drawer of the desk";
                auto added = addOnceReady(port, pass);
                EXPECT_EQ(added.body.value("status", ""), "added") << added.status << " " << added.body;
                auto found = ask(port, "POST", "/v1/memory/search", { { "query", "passport drawer" } });
                EXPECT_THAT(found.body.dump(), testing::HasSubstr(pass));
                // The same memory again is the one kept, under its id.
                auto again = ask(port, "POST", "/v1/memory/add", { { "text", pass } });
                EXPECT_EQ(again.body.value("status", ""), "exists") << again.body;
                EXPECT_TRUE(again.body["id"].is_number_integer()) << again.body;
            }
            if (damaged.file != MemoryFile::facts) {
                auto fact = ask(port, "POST", "/memory/fact", { { "category", "home" }, { "key", "boiler" }, { "value", "serviced in May" } });
                EXPECT_EQ(fact.status, "HTTP/1.1 200 OK") << fact.body;
            }
            program.stop();
            std::lock_guard lock(program.mutex);
            EXPECT_TRUE(program.exitedCleanly) << "the program did not end with 0 on SIGTERM";
        }
    }
}

TEST(MemoryFilesProgramTest, AFactsFileAnotherProgramHoldsAtStartWaitsAloneAndOpensOnceItIsLetGo)
{
    std::unique_ptr<test::SQLiteShellLock> shell;
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } }, {}, "{}", [&](const test::TempDir& home) {
        const auto zuz = home.path() + "/kiv/zuz.db";
        std::filesystem::create_directories(home.path() + "/kiv");
        EXPECT_EQ(test::readWithSQLiteShell(zuz, "CREATE TABLE held (x); DROP TABLE held; SELECT 1;", test::ShellAccess::write), "1\n");
        shell = std::make_unique<test::SQLiteShellLock>(zuz);
        ASSERT_TRUE(shell->hold()) << shell->problem;
    });
    ASSERT_TRUE(shell);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    // While the shell still holds the file: the gateway answers, health says
    // which file waits and why, and only that file's routes wait.
    auto health = ask(port, "GET", "/v1/health");
    EXPECT_EQ(health.status, "HTTP/1.1 200 OK");
    ASSERT_TRUE(health.body.contains("stores")) << health.body;
    EXPECT_EQ(health.body["stores"][0].value("file", ""), "…/zuz.db") << health.body;
    EXPECT_EQ(health.body["stores"][0].value("state", ""), "waiting") << health.body;
    EXPECT_THAT(health.body["stores"][0].value("error", ""), testing::HasSubstr("another program holds it")) << health.body;
    auto fact = ask(port, "POST", "/memory/fact", { { "category", "home" }, { "key", "boiler" }, { "value", "serviced in May" } });
    EXPECT_EQ(fact.status, unavailable) << fact.body;
    EXPECT_EQ(fact.body.value("fix", ""), "close it there and try again") << fact.body;
    auto added = addOnceReady(port, "The spare bulbs are in the blue box");
    EXPECT_EQ(added.body.value("status", ""), "added") << added.body;

    ASSERT_TRUE(shell->release());
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    while (ask(port, "POST", "/memory/fact", { { "category", "home" }, { "key", "boiler" }, { "value", "serviced in May" } }).status != "HTTP/1.1 200 OK"
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(test::readWithSQLiteShell(program.home.path() + "/kiv/zuz.db", "SELECT value FROM facts WHERE key = 'boiler';"), "serviced in May\n");
    EXPECT_FALSE(ask(port, "GET", "/v1/health").body.contains("stores"));
    program.stop();
}

// The program's store files under a home's data folder, as its own catalogue lists them.
std::vector<brain::StoreFileEntry> storeFilesUnder(const std::string& data) { return brain::storeCatalogue(base::DataLayout::resolve({ .dataDirectory = data })); }

// The first 16 bytes of every SQLite file: "SQLite format 3" and a NUL.
bool isSQLiteFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    char head[16] {};
    return file.read(head, sizeof head) && std::string_view(head, sizeof head) == std::string_view("SQLite format 3\0", 16);
}

// The entry of /v1/health's "stores" that names `file`, or null.
nlohmann::json healthEntryFor(const nlohmann::json& health, const std::string& file)
{
    if (!health.contains("stores"))
        return nullptr;
    for (const auto& entry : health["stores"])
        if (entry.value("file", "") == file || entry.value("file", "").ends_with("/" + file))
            return entry;
    return nullptr;
}

constexpr std::string_view syncPrefix = "/v1/sync/";
constexpr std::string_view tlsLine = "Pairing TLS port ";
// Where the phone calls from: the pairing listener counts attempts per address.
constexpr std::string_view phoneAddress = "127.0.0.2";

// A phone paired with the program, calling over the pairing port with its
// device token, as the companion does.
struct Phone {
    std::uint16_t tls { 0 };
    std::string token;

    Answer ask(std::string_view method, std::string_view target, const nlohmann::json& body) const
    {
        const auto headers = "Authorization: Bearer " + token + "\r\n";
        const auto raw = test::tlsRoundTrip(tls, companion::jsonRequest(method, target, body.is_null() ? nlohmann::json::object() : body, headers), phoneAddress);
        return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
    }
};

std::optional<Phone> pairedPhone(RunningProgram& program, int port)
{
    if (!program.saw(std::string(tlsLine)))
        return std::nullopt;
    Phone phone;
    {
        std::lock_guard lock(program.linesMutex);
        for (const auto& line : program.lines)
            if (auto at = line.find(tlsLine); at != std::string::npos)
                phone.tls = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + tlsLine.size()));
    }
    auto code = ask(port, "POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", port } });
    if (code.status != "HTTP/1.1 200 OK" || phone.tls == 0)
        return std::nullopt;
    auto paired = companion::answerOf(test::tlsRoundTrip(phone.tls,
        companion::jsonRequest("POST", "/pair", { { "code", code.body["code"] }, { "deviceName", "Pixel of Ada" } }, companion::attestationHeaders()),
        phoneAddress));
    if (!paired.contains("token") || !paired["token"].is_string())
        return std::nullopt;
    phone.token = paired["token"].get<std::string>();
    return phone;
}

// A whole profile leaves no SQLite file in the data folder that the catalogue
// does not list: a store added later joins the walk below or fails here.
TEST(StoreFilesProgramTest, EverySQLiteFileOfAWholeProfileIsInTheProgramsCatalogueOfStores)
{
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    const auto data = kept->folder.path() + "/kiv";
    std::vector<std::string> listed;
    for (const auto& entry : storeFilesUnder(data))
        listed.push_back(std::filesystem::weakly_canonical(entry.path).string());
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
        const auto path = entry.path();
        if (!entry.is_regular_file() || path.string().find("/backups/") != std::string::npos || !isSQLiteFile(path))
            continue;
        ++found;
        EXPECT_THAT(listed, testing::Contains(std::filesystem::weakly_canonical(path).string()))
            << path << " is a store the program keeps but not one of its catalogue of stores";
    }
    EXPECT_GE(found, 5u);
}

// Every store file outside the memory, taken from the program's catalogue, in
// each bad state: /v1/health names it with its cause and fix, each road that
// reads it answers 503 with the same, and the rest of the program serves.
TEST(StoreFilesProgramTest, EachOtherStoreFileInEachBadStateIsNamedInHealthAndOnItsRoadsWhileTheRestServes)
{
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    for (const auto& state : badStates) {
        for (const auto& store : storeFilesUnder(kept->folder.path() + "/kiv")) {
            if (store.memory)
                continue;
            SCOPED_TRACE(store.name + " as " + state.name);
            std::string badFile;
            // A file Kiv builds again, which nothing asked for here.
            std::string unaskedFile;
            bool made = false;
            // The phone's roads are reached as the phone reaches them: paired, over the pairing port.
            const bool phoneRoads = std::ranges::any_of(store.reads, [](const auto& read) { return read.path.starts_with(syncPrefix); });
            test::TempDir pairing;
            auto environment = std::map<std::string, std::string> { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } };
            if (phoneRoads) {
                std::ofstream(pairing.file("attestation.key")) << companion::attestationKey << "\n";
                std::filesystem::create_directories(pairing.path() + "/discovery");
                environment["KIV_PAIRING_ATTESTATION_KEY_FILE"] = pairing.file("attestation.key");
                environment["KIV_MESH_DISCOVERY_DIR"] = pairing.path() + "/discovery";
            }
            RunningProgram program(environment, { std::string(tlsLine) }, phoneRoads ? R"({"kiv.pairing.tlsPort":0})" : "{}",
                [&](const test::TempDir& home) {
                    std::filesystem::copy(kept->folder.path() + "/kiv", home.path() + "/kiv", std::filesystem::copy_options::recursive);
                    for (const auto& entry : storeFilesUnder(home.path() + "/kiv")) {
                        if (entry.name == store.name)
                            badFile = entry.path;
                        else if (entry.rebuilt)
                            unaskedFile = entry.path;
                    }
                    made = state.make(badFile);
                });
            struct Unmark {
                std::string path;
                bool marked;
                ~Unmark()
                {
                    if (marked)
                        (void)markImmutable(path, false);
                }
            } unmark { badFile, made && state.name == "immutable" };
            // A file of one page, or none yet (an index not built), has no page past its first.
            if (!made && state.name == "damaged pages") {
                program.stop();
                continue;
            }
            ASSERT_TRUE(made) << "could not make " << badFile << " " << state.name;
            ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
            const int port = program.port.get();

            auto health = ask(port, "GET", "/v1/health");
            EXPECT_EQ(health.status, "HTTP/1.1 200 OK");
            const bool damage = state.name == "random bytes" || state.name == "damaged pages";
            if (store.setsDamageAside && damage) {
                // Set aside for a fresh file, which health says once.
                ASSERT_TRUE(health.body.contains("backups")) << health.body;
                EXPECT_EQ(health.body["backups"].back().value("file", ""), store.name) << health.body;
                EXPECT_EQ(health.body["backups"].back().value("state", ""), "set_aside") << health.body;
                program.stop();
                continue;
            }
            // A store that opens on first use is named once that use has come.
            const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
            while (healthEntryFor(health.body, store.name).is_null() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                health = ask(port, "GET", "/v1/health");
            }
            const auto named = healthEntryFor(health.body, store.name);
            ASSERT_FALSE(named.is_null()) << health.body;
            EXPECT_TRUE(unaskedFile.empty() || !std::filesystem::exists(unaskedFile)) << "reading health made " << unaskedFile;
            EXPECT_THAT(named.value("error", ""), testing::HasSubstr(store.name + " " + state.failing)) << named;
            expectTheStoreFields(named);
            const auto fixHolds = !damage ? std::string(state.fixHolds) : store.rebuilt ? std::string("delete the file") : std::string("backups/");
            EXPECT_THAT(named.value("fix", ""), testing::HasSubstr(fixHolds)) << named;

            std::optional<Phone> phone;
            if (phoneRoads) {
                phone = pairedPhone(program, port);
                ASSERT_TRUE(phone) << "the phone could not pair";
            }
            for (const auto& read : store.reads) {
                const auto body = read.method == "GET" ? nlohmann::json(nullptr) : nlohmann::json::object();
                auto answer = read.path.starts_with(syncPrefix) ? phone->ask(read.method, targetOf(read), body) : ask(port, read.method, targetOf(read), body);
                const auto key = read.method + " " + read.path + ": " + answer.status + " " + answer.body.dump();
                // A tool that draws in the desktop's window is not run headless at all, whatever its file.
                if (answer.body.is_object() && answer.body.value("error", "").find("this Kiv runs headless") != std::string::npos)
                    continue;
                EXPECT_EQ(answer.status, unavailable) << key;
                EXPECT_EQ(answer.body.value("file", ""), store.name) << key;
                EXPECT_FALSE(answer.body.value("cause", "").empty()) << key;
                EXPECT_THAT(answer.body.value("fix", ""), testing::HasSubstr(fixHolds)) << key;
            }

            // The program goes on: a memory is kept and found.
            const std::string pass = "The passport is in the top drawer of the desk";
            EXPECT_EQ(addOnceReady(port, pass).body.value("status", ""), "added");
            EXPECT_THAT(ask(port, "POST", "/v1/memory/search", { { "query", "passport drawer" } }).body.dump(), testing::HasSubstr(pass));
            program.stop();
            std::lock_guard lock(program.mutex);
            EXPECT_TRUE(program.exitedCleanly) << "the program did not end with 0 on SIGTERM";
        }
    }
}

// Every store file of the program's catalogue, the memory's and the rest,
// a directory at once: /v1/health names each with the same fields, made in
// one place, so a store added later whose entry lacks one fails here.
TEST(StoreFilesProgramTest, EveryStoreOfTheCatalogueIsNamedInHealthWithTheSameFields)
{
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    const auto& directory = *std::ranges::find(badStates, std::string("a directory"), &BadState::name);
    std::vector<brain::StoreFileEntry> stores;
    bool made = true;
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } }, {}, "{}", [&](const test::TempDir& home) {
        std::filesystem::copy(kept->folder.path() + "/kiv", home.path() + "/kiv", std::filesystem::copy_options::recursive);
        stores = storeFilesUnder(home.path() + "/kiv");
        for (const auto& store : stores)
            made = directory.make(store.path) && made;
    });
    ASSERT_TRUE(made);
    ASSERT_GE(stores.size(), 10u);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    // The memory names a file by its folder's last part, the registry by its name.
    const auto entryOf = [](const nlohmann::json& health, const brain::StoreFileEntry& store) {
        return healthEntryFor(health, store.memory ? baseName(store.name) : store.name);
    };
    auto health = ask(port, "GET", "/v1/health");
    // A store that opens on first use is named once that use has come.
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    while (std::ranges::any_of(stores, [&](const auto& store) { return entryOf(health.body, store).is_null(); }) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        health = ask(port, "GET", "/v1/health");
    }
    for (const auto& store : stores) {
        SCOPED_TRACE(store.name);
        const auto entry = entryOf(health.body, store);
        ASSERT_FALSE(entry.is_null()) << health.body;
        expectTheStoreFields(entry);
    }
    for (const auto& entry : health.body["stores"])
        expectTheStoreFields(entry);
    program.stop();
    std::lock_guard lock(program.mutex);
    EXPECT_TRUE(program.exitedCleanly) << "the program did not end with 0 on SIGTERM";
}

// Longer than health takes when it waits for no lock, shorter than a
// connection's busy timeout: a health that waited for the holder's lock
// would answer only after the holder let go.
constexpr auto holderLetsGoAfter = std::chrono::seconds(3);
static_assert(holderLetsGoAfter < std::chrono::milliseconds(sqlite::kDefaultBusyTimeoutMs));

// Health asked while `shell` holds its file; the holder lets go on its own a
// moment after, as a person closes their SQLite browser. `whileHeld` says
// whether the answer came before the holder began to let go.
Answer healthWhileHeld(int port, test::SQLiteShellLock& shell, bool& whileHeld)
{
    std::atomic<bool> lettingGo { false };
    bool released = false;
    std::jthread holder([&] {
        std::this_thread::sleep_for(holderLetsGoAfter);
        lettingGo = true;
        released = shell.release();
    });
    auto health = ask(port, "GET", "/v1/health");
    whileHeld = !lettingGo;
    holder.join();
    EXPECT_TRUE(released) << "the sqlite3 shell did not let go";
    return health;
}

std::string storePathUnder(const std::string& data, const std::string& name)
{
    for (const auto& entry : storeFilesUnder(data))
        if (entry.name == name)
            return entry.path;
    return {};
}

// A store file another program holds at start waits without holding the
// start or health back: health answers while the holder still holds the
// file and names it waiting, the rest serves, and the file opens once the
// holder lets go. Held again while the program runs, health still answers
// while it is held.
TEST(StoreFilesProgramTest, AStoreFileAnotherProgramHoldsAtStartIsNamedWaitingWhileTheRestServes)
{
    auto kept = keptProfile();
    ASSERT_TRUE(kept);
    for (const auto& store : storeFilesUnder(kept->folder.path() + "/kiv")) {
        SCOPED_TRACE(store.name + " held at start");
        std::unique_ptr<test::SQLiteShellLock> shell;
        RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } }, {}, "{}", [&](const test::TempDir& home) {
            std::filesystem::copy(kept->folder.path() + "/kiv", home.path() + "/kiv", std::filesystem::copy_options::recursive);
            const auto path = storePathUnder(home.path() + "/kiv", store.name);
            if (!std::filesystem::exists(path)) {
                std::filesystem::create_directories(std::filesystem::path(path).parent_path());
                EXPECT_EQ(test::readWithSQLiteShell(path, "CREATE TABLE held (x); DROP TABLE held; SELECT 1;", test::ShellAccess::write), "1\n");
            }
            shell = std::make_unique<test::SQLiteShellLock>(path);
            ASSERT_TRUE(shell->hold()) << shell->problem;
        });
        ASSERT_TRUE(shell);
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const int port = program.port.get();
        bool whileHeld = false;
        auto health = healthWhileHeld(port, *shell, whileHeld);
        EXPECT_TRUE(whileHeld) << "health answered only once the holder let go";
        EXPECT_EQ(health.status, "HTTP/1.1 200 OK");
        // The memory's own files open while held (SQLite lets them be read)
        // and wait at their first write on the thread that makes it.
        if (!store.memory) {
            const auto named = healthEntryFor(health.body, store.name);
            ASSERT_FALSE(named.is_null()) << health.body;
            EXPECT_EQ(named.value("state", ""), "waiting") << named;
            EXPECT_THAT(named.value("error", ""), testing::HasSubstr("another program holds it")) << named;
        }
        const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
        while (!healthEntryFor(health.body, store.name).is_null() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            health = ask(port, "GET", "/v1/health");
        }
        EXPECT_TRUE(healthEntryFor(health.body, store.name).is_null()) << "never opened once let go: " << health.body;
        if (store.name != "memory.db") {
            const std::string pass = "The spare bulbs are in the blue box";
            const auto added = addOnceReady(port, pass);
            EXPECT_EQ(added.body.value("status", ""), "added") << added.status << " " << added.body;
        }
        program.stop();
    }
}

// A store file another program makes or takes while Kiv runs, whichever
// store keeps it and whether that store has opened it yet: health answers
// while the file is held.
TEST(StoreFilesProgramTest, HealthAnswersWhileAnotherProgramHoldsAnyStoreFileAsKivRuns)
{
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } }, {}, "{}",
        [](const test::TempDir& home) { std::filesystem::create_directories(home.path() + "/kiv"); });
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    const auto data = program.home.path() + "/kiv";
    const auto stores = storeFilesUnder(data);
    ASSERT_GE(stores.size(), 10u);
    for (const auto& store : stores) {
        SCOPED_TRACE(store.name + " held while Kiv runs");
        if (!std::filesystem::exists(store.path)) {
            std::filesystem::create_directories(std::filesystem::path(store.path).parent_path());
            ASSERT_EQ(test::readWithSQLiteShell(store.path, "CREATE TABLE held (x); DROP TABLE held; SELECT 1;", test::ShellAccess::write), "1\n");
        }
        test::SQLiteShellLock shell(store.path);
        ASSERT_TRUE(shell.hold()) << shell.problem;
        bool whileHeld = false;
        const auto health = healthWhileHeld(port, shell, whileHeld);
        EXPECT_TRUE(whileHeld) << "health answered only once the holder let go";
        EXPECT_EQ(health.status, "HTTP/1.1 200 OK");
    }
    program.stop();
    std::lock_guard lock(program.mutex);
    EXPECT_TRUE(program.exitedCleanly) << "the program did not end with 0 on SIGTERM";
}

// The newest backup of vectors.db in the memory backup folder.
std::string newestVectorsBackup(const std::string& folder)
{
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".vectors.sqlite"))
            copies.push_back(entry.path().string());
    std::sort(copies.begin(), copies.end());
    return copies.empty() ? std::string() : copies.back();
}

// The program on a faked clock that starts at `start` (libfaketime), over
// the same home as `previous` when one is given.
std::map<std::string, std::string> fakedDay(std::string_view start)
{
    return { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "LD_PRELOAD", std::string(fakeTimeLibrary) },
        { "FAKETIME", "@" + std::string(start) }, { "FAKETIME_DONT_FAKE_MONOTONIC", "1" }, { "FAKETIME_DONT_RESET", "1" },
        { "ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0" } };
}

TEST(MemoryFilesProgramTest, TheDaysFirstMemoryIsInTheDaysNewestBackupWhenTheProgramStartedThatDay)
{
    if (!std::filesystem::exists(fakeTimeLibrary))
        GTEST_SKIP() << fakeTimeLibrary << " is missing: ./kiv.sh installs libfaketime";
    test::TempDir kept;
    const auto data = kept.path() + "/kiv";
    const auto useKept = [&](const test::TempDir& home) { std::filesystem::create_directory_symlink(data, home.path() + "/kiv"); };
    std::filesystem::create_directories(data);
    const std::string yesterday = "The spare bulbs are in the blue box";
    {
        RunningProgram program(fakedDay("2027-01-03 18:00:00"), {}, "{}", useKept);
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_EQ(addOnceReady(program.port.get(), yesterday).body.value("status", ""), "added");
        program.stop();
    }
    // The next morning the start takes the day's backup; the day's first
    // memory comes after it.
    RunningProgram program(fakedDay("2027-01-04 10:00:00"), {}, "{}", useKept);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const std::string today = "The passport is in the top drawer of the desk";
    auto added = addOnceReady(program.port.get(), today);
    ASSERT_EQ(added.body.value("status", ""), "added") << added.body;
    const auto newest = newestVectorsBackup(data + "/backups/memory");
    ASSERT_THAT(newest, testing::HasSubstr("2027-01-04T")) << "no backup of the faked day";
    EXPECT_EQ(test::readWithSQLiteShell(newest, "SELECT text FROM memories WHERE source = 'manual' ORDER BY id;"), yesterday + "\n" + today + "\n") << newest;
    program.stop();
}

} // namespace
} // namespace kiv::memoryfiles
