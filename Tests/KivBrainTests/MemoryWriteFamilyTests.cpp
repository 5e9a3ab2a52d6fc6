// The memory's writes on the running program while another program (the
// sqlite3 shell, as any SQLite browser a person opens) holds the memory files'
// write locks: every write route of the memory's route tables is refused as
// refused and changes nothing, edits of what does not exist are 404s, and the
// day's backup follows the memories.

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivProcess/ChildProcess.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivSQLite/BackupRunner.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace kiv::brain::test::memorywrites {
namespace {

// Replaces the token check with a plain comparison to ownerToken, so that the requests asOwner
// sends are accepted as the owner's.
RunningBrain::Setup ownerSetup()
{
    return { .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; } };
}

// Sends one request with the owner's header. A null body goes out as no bytes at all, not as the
// text "null", while an empty object goes out as "{}"; the route cases use both forms on purpose.
HTTPAnswer asOwner(RunningBrain& running, std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
{
    return running.request(method, target, body.is_null() ? std::string() : body.dump(), ownerHeader);
}

// Reaches the index the running brain itself holds, so what a test adds is what the routes then
// see. The reference belongs to that brain: fetch it again after a restart instead of keeping it.
memory::MemoryIndex& memoryIndexOf(RunningBrain& running)
{
    return *running.brain->context().memory->vectorMemory->index;
}

// Stores a memory straight through the index, without a route. A failure is recorded with EXPECT,
// because ASSERT cannot be used in a function that returns a value; the caller then goes on with
// id 0.
std::int64_t remember(RunningBrain& running, const std::string& text)
{
    auto id = memoryIndexOf(running).add(text, "fact", "test", 0.8, time::Clock::now());
    EXPECT_TRUE(id) << text;
    return id.value_or(0);
}

using LockHolder = kiv::test::SQLiteShellLock;

// What each memory file holds that a write changes: the rows, not the
// recall counts searches keep.
struct MemoryFile {
    // Path below the brain's data directory; it is also the key under which contents() files the
    // rows.
    std::string name;
    // May hold several statements. Their output is compared as one text, so each row listing needs
    // an ORDER BY to come out the same for the same rows.
    std::string query;
};

// For vectors.db the columns are named one by one to leave the recall counts out, and the versions
// are counted so that a version written for a refused edit shows up too. The other files are
// compared by whole rows.
const std::vector<MemoryFile> memoryFiles {
    { "memory/vectors.db",
        "SELECT id, text, importance, confidence, pinned, entities FROM memories ORDER BY id; SELECT COUNT(*) FROM memory_versions;" },
    { "zuz.db",
        "SELECT * FROM facts ORDER BY id; SELECT * FROM people ORDER BY id; SELECT * FROM patterns ORDER BY id; "
        "SELECT * FROM open_loops ORDER BY id; SELECT * FROM signals ORDER BY id;" },
    { "memory/entity_graph.db", "SELECT * FROM relationships ORDER BY id;" },
    { "memory.db", "SELECT * FROM memories ORDER BY id;" },
};

// Takes a snapshot of the four files as the sqlite3 shell prints them. Two snapshots are equal
// when no listed row was added, removed or altered between them.
std::map<std::string, std::string> contents(const std::string& data)
{
    std::map<std::string, std::string> held;
    for (const auto& file : memoryFiles)
        held[file.name] = kiv::test::readWithSQLiteShell(data + "/" + file.name, file.query);
    return held;
}

// How a route of the memory's tables meets a held file.
enum class Under { write, read, modelWork, peerSigned };

struct RouteCase {
    // Decides what the walk expects. A write must be refused, a read is sent without a check of
    // its status, modelWork is not sent at all, and peerSigned must be turned away with 400, 401
    // or 403.
    Under under;
    // Null for a route that takes no body; asOwner then sends none.
    nlohmann::json body;
};

// Every POST, PUT and DELETE of the tables, with a valid body: a route
// added later has no case here and fails the walks until it has one.
std::map<std::string, RouteCase> writeRouteCases(std::int64_t bank)
{
    // The keys are the method, a space and the path exactly as the catalogue spells it, with {id}
    // left in place. The bare DELETE has no {id} in its path, so its memory is named in the body,
    // which is why bank is needed here. The restore uses a record id of its own, 7F96…, and not
    // the 6F96… the tests store beforehand, so a restore that got through would show as another
    // record.
    return {
        { "POST /v1/memory/search", { Under::read, nlohmann::json { { "query", "garden key" } } } },
        { "POST /v1/retrieve", { Under::read, nlohmann::json { { "query", "garden key" } } } },
        { "POST /v1/memory/add", { Under::write, nlohmann::json { { "text", "The attic ladder folds into the ceiling" } } } },
        { "POST /v1/memory/exchange", { Under::modelWork, nlohmann::json() } },
        { "DELETE /v1/memory", { Under::write, nlohmann::json { { "id", bank } } } },
        { "POST /v1/memory/repair", { Under::modelWork, nlohmann::json() } },
        { "POST /v1/memory/records/restore", { Under::write, nlohmann::json { { "id", "7F9619FF-8B86-D011-B42D-00C04FC964FF" }, { "content", "Oil the gate" }, { "createdAt", 1750000000 } } } },
        { "DELETE /v1/memory/records/{id}", { Under::write, nlohmann::json() } },
        { "PUT /v1/memory/{id}", { Under::write, nlohmann::json { { "importance", 0.2 } } } },
        { "DELETE /v1/memory/{id}", { Under::write, nlohmann::json() } },
        { "POST /v1/memory/forget", { Under::write, nlohmann::json { { "query", "garden key back door" }, { "confirm", true } } } },
        // The event stream is a log of its own file, not a memory.
        { "POST /v1/zuz/stream/push", { Under::read, nlohmann::json { { "kind", "note" }, { "channelKey", "c" }, { "agentID", "a" }, { "content", "x" } } } },
        { "POST /v1/zuz/teach", { Under::write, nlohmann::json { { "text", "The bicycle pump is in the hall cupboard" } } } },
        { "POST /v1/zuz/reload", { Under::read, nlohmann::json::object() } },
        { "POST /v1/zuz/reflect", { Under::modelWork, nlohmann::json() } },
        { "POST /v1/zuz/dream", { Under::modelWork, nlohmann::json() } },
        { "POST /v1/zuz/dream/accept", { Under::write, nlohmann::json { { "ids", nlohmann::json::array({ "no-such-proposal" }) } } } },
        { "POST /v1/zuz/forget", { Under::write, nlohmann::json { { "query", "garden key back door" }, { "confirm", true } } } },
        { "POST /v1/zuz/{id}/pin", { Under::write, nlohmann::json::object() } },
        { "DELETE /v1/zuz/{id}/pin", { Under::write, nlohmann::json::object() } },
        { "PUT /v1/zuz/{id}", { Under::write, nlohmann::json { { "importance", 0.05 } } } },
        { "DELETE /v1/zuz/{id}", { Under::write, nlohmann::json() } },
        { "POST /v1/zuz/federation/pull", { Under::read, nlohmann::json::object() } },
        // Refused before any write from a peer this node does not trust; a
        // trusted peer's push under a held file is the program test's.
        { "POST /v1/zuz/federation/push", { Under::peerSigned, nlohmann::json { { "envelope_version", 1 }, { "payload", "{}" }, { "signature_hex", "00" }, { "pub_hex", "00" } } } },
        // The facts engine's own routes, each a write of zuz.db.
        { "POST /memory/fact", { Under::write, nlohmann::json { { "category", "home" }, { "key", "boiler" }, { "value", "replaced in June" } } } },
        { "POST /memory/person", { Under::write, nlohmann::json { { "name", "Ada" }, { "relationship", "neighbour" } } } },
        { "POST /memory/open-loop", { Under::write, nlohmann::json { { "topic", "Book the dentist" }, { "priority", 1 } } } },
        { "POST /memory/open-loop/{id}/resolve", { Under::write, nlohmann::json::object() } },
        { "POST /memory/signal", { Under::write, nlohmann::json { { "signal_type", "mood" }, { "value", "rested" } } } },
        { "POST /memory/pattern", { Under::write, nlohmann::json { { "pattern_type", "habit" }, { "description", "walks after lunch" } } } },
    };

}

// The route's target with its {id} named: a record, an open loop, or a
// memory (the Library's or the bare route's).
std::string targetOf(const std::string& path, const std::string& record, std::int64_t loop, std::int64_t garden, std::int64_t bank)
{
    // Swaps the four characters of "{id}" for the number: "/v1/zuz/{id}/pin" with 12 becomes
    // "/v1/zuz/12/pin". The path must contain the placeholder, since replace throws when find
    // comes back empty-handed; the callers below check that first.
    const auto id = [](std::string target, std::int64_t value) { return target.replace(target.find("{id}"), 4, std::to_string(value)); };
    // Has to come before the general {id} case, which would put a memory's number where a record's
    // text id belongs.
    if (path == "/v1/memory/records/{id}")
        return "/v1/memory/records/" + record;
    // Matches the facts engine's paths and not "/v1/memory/…", because the prefix is compared from
    // the start of the path. The open loop is what an {id} stands for there.
    if (path.starts_with("/memory/") && path.find("{id}") != std::string::npos)
        return id(path, loop);
    // The two families get different memories, so a deletion through one does not take away what
    // the other is about to be asked for.
    if (path.find("{id}") != std::string::npos)
        return id(path, path.starts_with("/v1/zuz/") ? garden : bank);
    return path;
}

// The MCP route is called with the brain's runtime token instead of the owner's. It is read anew
// at each call, so a walk after a restart uses the token current then. The line ends in CRLF
// because it goes into the request's headers as it stands.
std::string mcpHeaders()
{
    return "Authorization: Bearer " + BrainConfig::runtimeMCPToken() + "\r\n";
}

// How each memory tool of the catalogue meets a file that refuses writes: a
// tool added later has no case and fails the walk until it has one.
const std::map<std::string, std::pair<Under, nlohmann::json>> memoryToolCases {
    { "zuz_recall", { Under::read, nlohmann::json { { "query", "garden key" } } } },
    { "zuz_entities", { Under::read, nlohmann::json::object() } },
    { "zuz_timeline", { Under::read, nlohmann::json::object() } },
    { "zuz_teach", { Under::write, nlohmann::json { { "text", "The spare fuses are in the kitchen drawer" } } } },
    { "zuz_forget", { Under::write, nlohmann::json { { "query", "garden key back door" } } } },
};

// The text every writing memory tool of the catalogue answers over MCP, by
// tool name; a tool that wrote is answered with what it wrote.
std::map<std::string, std::string> memoryToolRefusals(RunningBrain& running)
{
    // Walks the tools the brain itself lists, not the case table, so a zuz_ tool without a case is
    // noticed. Two of the cases are writes, zuz_teach and zuz_forget, and the callers expect
    // exactly that many answers.
    std::map<std::string, std::string> refusals;
    auto listed = running.request("POST", "/v1/mcp/kiv-forge", nlohmann::json { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/list" } }.dump(), mcpHeaders());
    // The listing used id 1, so the calls count up from 2 and no two requests share an id.
    int call = 2;
    const auto catalogue = nlohmann::json::parse(listed.body, nullptr, false);
    // Returning the empty map also makes the caller's check for two tools fail, so a broken
    // listing cannot pass as a catalogue without writing tools.
    if (!catalogue.is_object() || !catalogue.contains("result")) {
        ADD_FAILURE() << "tools/list answered " << listed.raw;
        return refusals;
    }
    const auto listedTools = catalogue["result"].value("tools", nlohmann::json::array());
    for (const auto& tool : listedTools) {
        const std::string name = tool.value("name", "");
        if (!name.starts_with("zuz_"))
            continue;
        auto found = memoryToolCases.find(name);
        if (found == memoryToolCases.end()) {
            ADD_FAILURE() << name << " has no case: say how it meets a memory file that refuses writes";
            continue;
        }
        if (found->second.first != Under::write)
            continue;
        const nlohmann::json message { { "jsonrpc", "2.0" }, { "id", call++ }, { "method", "tools/call" },
            { "params", { { "name", name }, { "arguments", found->second.second } } } };
        const auto called = nlohmann::json::parse(running.request("POST", "/v1/mcp/kiv-forge", message.dump(), mcpHeaders()).body, nullptr, false);
        // Each step falls back to an empty value, so an answer of another shape does not throw.
        // With no content to read, the text becomes the whole reply, and a failing check then
        // prints what really came back.
        const auto result = called.is_object() ? called.value("result", nlohmann::json::object()) : nlohmann::json::object();
        const auto content = result.value("content", nlohmann::json::array());
        const std::string text = !content.empty() && content[0].is_object() ? content[0].value("text", "") : called.dump();
        // The mark shows in a failing check's message that the tool reported success where a
        // refusal was due.
        refusals[name] = (result.value("isError", false) ? "" : "[not an error] ") + text;
    }
    return refusals;
}

// Stores one thing of each kind the routes can name, takes a snapshot, locks the four files and
// sends the tables' changing routes. Once the locks are released the snapshot must still match,
// and a deletion and a resolve that were refused must now go through.
TEST(MemoryWriteFamily, EveryWriteRouteOfTheMemoryTablesIsRefusedWhileAnotherProgramHoldsTheFilesAndChangesNothing)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    const auto garden = remember(running, "The garden key hangs by the back door");
    const auto bank = remember(running, "My bank PIN hint is the birthday of the cat");
    const std::string record = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    ASSERT_EQ(asOwner(running, "POST", "/v1/memory/records/restore", { { "id", record }, { "content", "Water the fern on Sundays" }, { "createdAt", 1750000000 } })
                  .status,
        200);
    auto loop = asOwner(running, "POST", "/memory/open-loop", { { "topic", "Renew the passport" }, { "priority", 2 } });
    ASSERT_EQ(loop.status, 200) << loop.raw;
    const auto loopID = nlohmann::json::parse(loop.body).value("id", std::int64_t { 0 });
    ASSERT_EQ(asOwner(running, "POST", "/memory/fact", { { "category", "home" }, { "key", "boiler" }, { "value", "serviced in May" } }).status, 200);
    // A confirmed forget needs a preview before it. Without this one the forget case would be
    // turned away for that reason and would not get as far as the held file.
    auto preview = asOwner(running, "POST", "/v1/zuz/forget", { { "query", "garden key back door" } });
    ASSERT_EQ(preview.status, 200) << preview.body;
    // The preview must have found something, or the confirmed forget would have nothing to delete.
    ASSERT_GT(nlohmann::json::parse(preview.body).value("count", 0), 0) << preview.body;

    const auto cases = writeRouteCases(bank);
    // Taken after the last setup write and before the first lock, so any difference found later
    // comes from the walk.
    const auto before = contents(running.data.path());
    // The holders are kept in the vector for the whole walk; the locks are given up together,
    // after the last tool has answered.
    std::vector<std::unique_ptr<LockHolder>> shells;
    for (const auto& file : memoryFiles) {
        shells.push_back(std::make_unique<LockHolder>(running.data.path() + "/" + file.name));
        ASSERT_TRUE(shells.back()->hold()) << file.name;
    }
    std::vector<std::string> written;
    // The loop runs over the program's own table, so that the set of routes tested grows with it.
    for (const auto& route : memoryRouteCatalogue()) {
        if (route.method == "GET")
            continue;
        const auto key = route.method + " " + route.path;
        auto found = cases.find(key);
        if (found == cases.end()) {
            ADD_FAILURE() << key << " has no case: say how it meets a held memory file";
            continue;
        }
        const auto& [under, body] = found->second;
        // These routes are left out entirely: they are not sent and do not count as written.
        if (under == Under::modelWork)
            continue;
        const auto target = targetOf(route.path, record, loopID, garden, bank);
        auto answer = asOwner(running, route.method, target, body);
        // The envelope's signature and key are placeholders, so the refusal has to come from the
        // peer check. A 503 would mean that the push had got as far as a file.
        if (under == Under::peerSigned) {
            EXPECT_THAT(answer.status, testing::AnyOf(400, 401, 403)) << key << ": " << answer.raw;
            continue;
        }
        // The request has been sent all the same. Whatever it answered, the comparison of the
        // files at the end also covers what it may have done.
        if (under == Under::read)
            continue;
        written.push_back(key);
        // A 404 is allowed because a case may name nothing that exists, as the accept of
        // "no-such-proposal" does. A success is not allowed for any of them.
        EXPECT_THAT(answer.status, testing::AnyOf(503, 404)) << key << ": " << answer.raw;
        if (answer.status == 503) {
            EXPECT_THAT(answer.body, testing::HasSubstr("; close it there and try again")) << key;
        }
        // The facts engine's routes get no such leeway: each must answer 503 and name zuz.db as
        // the held file.
        if (route.path.starts_with("/memory/")) {
            EXPECT_EQ(answer.status, 503) << key << ": " << answer.raw;
            EXPECT_THAT(nlohmann::json::parse(answer.body, nullptr, false).value("error", ""), testing::HasSubstr("another program holds …/zuz.db")) << key;
        }
    }
    // Has to run while the shells still hold the files; after the release the tools would simply
    // write.
    const auto tools = memoryToolRefusals(running);
    EXPECT_EQ(tools.size(), 2u) << "the catalogue lost its writing memory tools";
    for (const auto& [name, text] : tools)
        EXPECT_THAT(text, testing::HasSubstr("vectors.db; close it there and try again")) << name;
    // The locks go before the files are read again and before the deletion below, which needs
    // vectors.db free.
    for (auto& shell : shells)
        EXPECT_TRUE(shell->release());
    // The case table marks 20 routes as writes, so the bound is reached just when the catalogue
    // still has all of them. Raise it when a write case is added.
    EXPECT_GE(written.size(), 20u) << "the tables lost their write routes";
    EXPECT_EQ(contents(running.data.path()), before) << "a refused write changed a memory file";

    // What was answered as not deleted is still found, and once the file is
    // free the same deletion is done and the memory gone from search.
    auto found = asOwner(running, "POST", "/v1/memory/search", { { "query", "bank PIN hint birthday cat" } });
    EXPECT_THAT(found.body, testing::HasSubstr("My bank PIN hint is the birthday of the cat"));
    // The memory named in a DELETE's body, as the bare route takes it.
    auto deleted = asOwner(running, "DELETE", "/v1/memory", { { "id", bank } });
    EXPECT_EQ(deleted.status, 200) << deleted.raw;
    found = asOwner(running, "POST", "/v1/memory/search", { { "query", "bank PIN hint birthday cat" } });
    EXPECT_THAT(found.body, testing::Not(testing::HasSubstr("My bank PIN hint"))) << found.body;
    // The shell prints the count and a newline, so a row that is gone reads as "0\n". Search no
    // longer finding the text would not by itself prove that the row was deleted.
    EXPECT_EQ(kiv::test::readWithSQLiteShell(running.data.path() + "/memory/vectors.db", "SELECT COUNT(*) FROM memories WHERE id = " + std::to_string(bank) + ";"), "0\n");
    auto resolved = asOwner(running, "POST", "/memory/open-loop/" + std::to_string(loopID) + "/resolve");
    EXPECT_EQ(resolved.status, 200) << resolved.raw;
    EXPECT_EQ(kiv::test::readWithSQLiteShell(running.data.path() + "/zuz.db", "SELECT resolved FROM open_loops WHERE id = " + std::to_string(loopID) + ";"), "1\n");
}

// Random bytes over every memory file while the program was closed, as a
// failing disk or a bad copy leaves them: every write route and writing
// memory tool answers the file and the backup to restore it from, never
// "the disk has room".
TEST(MemoryWriteFamily, EveryWriteRouteAndMemoryToolMeetsDamagedFilesWithTheFileAndItsBackup)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    const auto garden = remember(running, "The garden key hangs by the back door");
    const auto bank = remember(running, "My bank PIN hint is the birthday of the cat");
    const std::string record = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    ASSERT_EQ(asOwner(running, "POST", "/v1/memory/records/restore", { { "id", record }, { "content", "Water the fern on Sundays" }, { "createdAt", 1750000000 } })
                  .status,
        200);
    auto loop = asOwner(running, "POST", "/memory/open-loop", { { "topic", "Renew the passport" }, { "priority", 2 } });
    ASSERT_EQ(loop.status, 200) << loop.raw;
    const auto loopID = nlohmann::json::parse(loop.body).value("id", std::int64_t { 0 });
    // The function passed to restart does the damage between the stop of the old brain and the
    // start of the new one, so no open connection writes over it.
    running.restart([&] {
        // A fixed seed gives the same bytes in each run, so a failure can be repeated.
        std::mt19937 bytes(295);
        for (const auto& file : memoryFiles) {
            const auto path = running.data.path() + "/" + file.name;
            // Truncating first leaves nothing of the old database behind: the file becomes 64 KiB
            // of noise, its header included.
            std::ofstream damaged(path, std::ios::binary | std::ios::trunc);
            for (int at = 0; at < 64 * 1024; ++at)
                damaged.put(static_cast<char>(bytes() & 0xff));
            // SQLite could read pages of the old database out of a leftover write-ahead log and so
            // hide the damage. Removing a file that is not there is no error.
            std::filesystem::remove(path + "-wal");
            std::filesystem::remove(path + "-shm");
        }
    });

    const auto cases = writeRouteCases(bank);
    std::size_t written = 0;
    // A route without a case is passed over silently here; the walk over held files is the one
    // that reports it.
    for (const auto& route : memoryRouteCatalogue()) {
        auto found = cases.find(route.method + " " + route.path);
        if (found == cases.end() || found->second.under != Under::write)
            continue;
        const auto key = route.method + " " + route.path;
        auto answer = asOwner(running, route.method, targetOf(route.path, record, loopID, garden, bank), found->second.body);
        // Counted before the exceptions below, so that the accept and the forget are part of the
        // 20 as well.
        ++written;
        // An accept of proposals no dream made, and a confirmed forget that
        // nothing previewed, name nothing to write: they are answered so
        // before they reach a file, or as the file once the road has read it.
        if (key == "POST /v1/zuz/dream/accept" || key == "POST /v1/zuz/forget") {
            // The forget may answer 400 and the accept 404, or either of them 503. On a 503 the
            // code falls through, and the answer must name the file and the fix like the others.
            EXPECT_THAT(answer.status, testing::AnyOf(key.ends_with("forget") ? 400 : 404, 503)) << answer.raw;
            if (answer.status != 503)
                continue;
        }
        EXPECT_EQ(answer.status, 503) << key << ": " << answer.raw;
        const auto refused = nlohmann::json::parse(answer.body, nullptr, false);
        // "file is not a database" is SQLite's own message for a file whose header it does not
        // recognise. The route has to pass that cause on, with the remedy in a separate "fix"
        // field.
        EXPECT_THAT(refused.value("error", ""), testing::HasSubstr(" cannot be read: file is not a database")) << key << ": " << answer.raw;
        EXPECT_THAT(refused.value("fix", ""), testing::StartsWith("quit Kiv, then ")) << key << ": " << answer.raw;
        EXPECT_THAT(answer.body, testing::Not(testing::HasSubstr("disk has room"))) << key;
    }
    EXPECT_GE(written, 20u) << "the tables lost their write routes";
    // The tools answer in one text, so the cause and the fix are looked for together there, while
    // a route's answer has a field for each.
    const auto tools = memoryToolRefusals(running);
    EXPECT_EQ(tools.size(), 2u) << "the catalogue lost its writing memory tools";
    for (const auto& [name, text] : tools)
        EXPECT_THAT(text, testing::HasSubstr("vectors.db cannot be read: file is not a database; quit Kiv, then restore it from a backup in backups/memory")) << name;
}

// Damages just the facts file and checks two views of it: the health route must report the file as
// unreadable instead of showing zero facts, and a write must be refused with a way to restore it.
TEST(MemoryWriteFamily, AFactsFileOfRandomBytesIsShownUnreadableWithItsPathAndTakesNoWrite)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    const std::string zuzPath = running.data.path() + "/zuz.db";
    // Damaged while the program was closed, as a failing disk or a bad copy leaves it.
    running.restart([&] {
        std::ofstream file(zuzPath, std::ios::binary | std::ios::trunc);
        // A formula gives the same non-SQLite content in each run: the first bytes are 13, 151 and
        // 38, where a database would begin with the text "SQLite format 3".
        for (int at = 0; at < 4096; ++at)
            file.put(static_cast<char>((at * 7919 + 13) % 251));
    });
    auto health = nlohmann::json::parse(asOwner(running, "GET", "/memory/health").body, nullptr, false);
    EXPECT_EQ(health.value("status", ""), "unreadable") << health;
    // The health answer must give the full path, so the owner can find the file; the refused write
    // below is checked for the file's name alone.
    EXPECT_THAT(health.value("error", ""), testing::HasSubstr(zuzPath + " cannot be read")) << health;
    EXPECT_FALSE(health.contains("facts")) << "an unreadable file is no empty store";
    auto fact = asOwner(running, "POST", "/memory/fact", { { "category", "home" }, { "key", "boiler" }, { "value", "serviced in May" } });
    EXPECT_EQ(fact.status, 503) << fact.raw;
    const auto refused = nlohmann::json::parse(fact.body, nullptr, false);
    EXPECT_THAT(refused.value("error", ""), testing::HasSubstr("zuz.db cannot be read")) << fact.raw;
    EXPECT_THAT(refused.value("fix", ""), testing::HasSubstr("restore it from")) << fact.raw;
}

TEST(MemoryWriteFamily, EditsOfWhatDoesNotExistAre404sAndAnEmptyTextIs400)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    // A memory that does exist, so that the two blank-text edits are refused for their text and
    // not for an unknown id.
    const auto kept = remember(running, "The fuse box is behind the coats");
    // One request and the status it must get. Members are filled by position in the table below,
    // so their order matters.
    struct Edit {
        std::string method;
        std::string target;
        nlohmann::json body;
        int status;
    };
    // Covers an id beyond those stored (999999), a negative one, a DELETE whose body names no id,
    // and a text of blanks. The first two are 404, because the id is well formed but names
    // nothing; the last two are 400, because the request itself is incomplete.
    for (const auto& [method, target, body, status] : std::vector<Edit> {
             { "PUT", "/v1/memory/999999", nlohmann::json { { "importance", 0.5 } }, 404 },
             { "PUT", "/v1/memory/-5", nlohmann::json { { "importance", 0.5 } }, 404 },
             { "PUT", "/v1/memory/999999", nlohmann::json { { "text", "The fuse box moved" } }, 404 },
             { "DELETE", "/v1/memory/999999", nlohmann::json(), 404 },
             { "DELETE", "/v1/memory", nlohmann::json { { "id", 999999 } }, 404 },
             { "DELETE", "/v1/memory", nlohmann::json::object(), 400 },
             { "POST", "/memory/open-loop/999999/resolve", nlohmann::json::object(), 404 },
             { "POST", "/v1/zuz/999999/pin", nlohmann::json::object(), 404 },
             { "PUT", "/v1/memory/" + std::to_string(kept), nlohmann::json { { "text", "   " } }, 400 },
             { "PUT", "/v1/zuz/" + std::to_string(kept), nlohmann::json { { "text", "   " } }, 400 },
         }) {
        auto answer = asOwner(running, method, target, body);
        EXPECT_EQ(answer.status, status) << method << " " << target << " " << body << ": " << answer.raw;
        // An edit of something missing must be refused for that reason, not explained by the model
        // server, which would send the owner looking in the wrong place.
        EXPECT_THAT(answer.body, testing::Not(testing::HasSubstr("Ollama"))) << target;
    }
    // An edit of the importance alone goes through on the same memory that refused the blank text,
    // and the file itself must show the new value.
    auto importance = asOwner(running, "PUT", "/v1/memory/" + std::to_string(kept), { { "importance", 0.2 } });
    EXPECT_EQ(importance.status, 200) << importance.raw;
    EXPECT_EQ(kiv::test::readWithSQLiteShell(running.data.path() + "/memory/vectors.db", "SELECT importance FROM memories WHERE id = " + std::to_string(kept) + ";"), "0.2\n");
}

// The library's delete with "?dryRun=true", as What Kiv Knows asks before it
// hides a row: the file takes the same deletion and rolls it back, so the
// answer is the one the delete would get (done, or the held file's 503 with
// the same cause and fix, or 404), and vectors.db, its tombstones included,
// is left as it was. A dryRun the route cannot read deletes nothing.
TEST(MemoryWriteFamily, TheLibrarysDryRunDeleteAnswersAsTheDeleteWouldAndChangesNothing)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    const auto kept = remember(running, "The spare bicycle lock key is in the blue jar");
    const auto target = "/v1/zuz/" + std::to_string(kept);
    const auto vectors = running.data.path() + "/memory/vectors.db";
    // Read anew at each call: once before the dry runs, once after them and once after the locked
    // attempts. The three results are the memory's row, its tombstones and its versions, so a
    // rollback that missed one of these tables is caught.
    const auto file = [&] {
        // Only what a delete of this scroll touches: the health check's
        // canary comes and goes in the same file.
        const auto id = std::to_string(kept);
        return kiv::test::readWithSQLiteShell(vectors, "SELECT id, text FROM memories WHERE id = " + id + "; SELECT COUNT(*) FROM tombstones WHERE entry_id = 'fact:" + id
                + "'; SELECT COUNT(*) FROM memory_versions WHERE memory_id = " + id + ";");
    };
    const auto before = file();

    auto allowed = asOwner(running, "DELETE", target + "?dryRun=true");
    EXPECT_EQ(allowed.status, 200) << allowed.raw;
    const auto said = nlohmann::json::parse(allowed.body, nullptr, false);
    // The fallbacks are the opposite of what is expected, so an answer that lacks either field
    // fails instead of passing by default.
    EXPECT_EQ(said.value("dryRun", false), true) << allowed.body;
    EXPECT_EQ(said.value("deleted", true), false) << allowed.body;
    EXPECT_EQ(asOwner(running, "DELETE", "/v1/zuz/999999?dryRun=true").status, 404);
    // Just the exact word "true" asks for a dry run. Even "false" is refused with 400 and not
    // taken as a plain delete, so a mistyped check cannot remove the memory.
    for (const auto* unread : { "?dryRun=1", "?dryRun=false", "?dryRun=" }) {
        auto answer = asOwner(running, "DELETE", target + unread);
        EXPECT_EQ(answer.status, 400) << unread << ": " << answer.raw;
        EXPECT_THAT(answer.body, testing::HasSubstr("nothing was deleted")) << unread;
    }
    EXPECT_EQ(file(), before) << "a dry run changed vectors.db";

    {
        // The block ends the holder's life before the real delete at the end of the test.
        LockHolder shell(vectors);
        ASSERT_TRUE(shell.problem.empty()) << shell.problem;
        ASSERT_TRUE(shell.hold());
        // Both requests are made under the same lock, so their answers can be compared; it is
        // released before the answers are judged.
        auto checked = asOwner(running, "DELETE", target + "?dryRun=true");
        auto deleted = asOwner(running, "DELETE", target);
        ASSERT_TRUE(shell.release());
        EXPECT_EQ(checked.status, 503) << checked.raw;
        EXPECT_EQ(deleted.status, 503) << deleted.raw;
        const auto checkedBody = nlohmann::json::parse(checked.body, nullptr, false);
        const auto deletedBody = nlohmann::json::parse(deleted.body, nullptr, false);
        EXPECT_THAT(checkedBody.value("error", ""), testing::HasSubstr("another program holds …/vectors.db; close it there and try again")) << checked.body;
        // The two fallbacks differ, so two answers that both lack a fix do not count as agreeing.
        EXPECT_EQ(checkedBody.value("fix", "?"), deletedBody.value("fix", "!")) << "the check and the delete name different fixes";
    }
    EXPECT_EQ(file(), before) << "a refused dry run changed vectors.db";

    // The dry runs and the refusal have left the memory deletable, and this time the row must
    // really go.
    EXPECT_EQ(asOwner(running, "DELETE", target).status, 200);
    EXPECT_EQ(kiv::test::readWithSQLiteShell(vectors, "SELECT COUNT(*) FROM memories WHERE id = " + std::to_string(kept) + ";"), "0\n");
}

// A DELETE names what it removes in its body, framed as curl frames it:
// by Content-Length and in chunks.
TEST(MemoryWriteFamily, ADeleteThatNamesItsMemoryInItsBodyRemovesIt)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    // Runs the real curl, because the framing of the body is what is tested. The -w option prints
    // the status on a last line of its own, so a success ends in "\n200". If curl cannot be run,
    // the error's message is returned and shows up in the failing check.
    const auto curlDelete = [&](std::int64_t id, bool chunked) {
        process::SpawnOptions options;
        options.program = "/usr/bin/curl";
        options.arguments = { "-sS", "-X", "DELETE", "-H", "Content-Type: application/json", "-H", "Authorization: Bearer " + std::string(ownerToken),
            "--data-binary", nlohmann::json { { "id", id } }.dump(), "-w", "\n%{http_code}", "http://127.0.0.1:" + std::to_string(running.port) + "/v1/memory" };
        // Given this header, curl sends the body in chunks and leaves out Content-Length. The data
        // and the URL stay the same in both rounds, apart from the id.
        if (chunked)
            options.arguments.insert(options.arguments.begin(), { "-H", "Transfer-Encoding: chunked" });
        auto ran = process::run(options, { .timeout = RunningBrain::waitLimit });
        return ran ? ran->standardOutput : ran.error().message;
    };
    // Each round stores a memory of its own, since the one before it has been deleted.
    for (bool chunked : { false, true }) {
        const auto id = remember(running, chunked ? "The ladder is in the garage" : "The kettle descaler is under the sink");
        const auto answered = curlDelete(id, chunked);
        EXPECT_THAT(answered, testing::EndsWith("\n200")) << answered;
        EXPECT_THAT(answered, testing::HasSubstr("removed")) << answered;
        EXPECT_EQ(kiv::test::readWithSQLiteShell(running.data.path() + "/memory/vectors.db", "SELECT COUNT(*) FROM memories WHERE id = " + std::to_string(id) + ";"), "0\n")
            << (chunked ? "chunked" : "by length");
    }
    // The id in the body is really looked up: one that names nothing gives 404 and not a success.
    EXPECT_THAT(curlDelete(999999, false), testing::EndsWith("\n404"));
}

// Sets the backup marker back by a day, adds one memory through the route and then looks into the
// newest copy of vectors.db for that memory, the earlier one and the same total.
TEST(MemoryWriteFamily, TheFirstMemoryOfADayTakesTheDaysBackupHoldingItAndEveryOneBefore)
{
    RunningBrain running(ownerSetup());
    ASSERT_TRUE(running.waitForSeededLibrary());
    const auto earlier = remember(running, "The spare bulbs are in the blue box");
    const std::string backups = running.data.path() + "/backups/memory";
    // The last backup is from yesterday, as after a night the program ran through.
    const auto yesterday = sqlite::BackupRunner::Clock::now() - std::chrono::hours(24);
    // The stream is a temporary, so the marker is written and closed by the end of this statement,
    // before the add below looks at it. The backups directory must exist by now, as opening the
    // file does not create it.
    std::ofstream(backups + "/.last-backup", std::ios::trunc) << sqlite::BackupRunner::formatTime(yesterday);

    // Goes into the SQL below between single quotes, so the text must not contain an apostrophe.
    const std::string pass = "The passport is in the top drawer of the desk";
    auto added = asOwner(running, "POST", "/v1/memory/add", { { "text", pass } });
    ASSERT_EQ(added.status, 200) << added.raw;

    // There is no wait here: the backup must be complete by the time the add has been answered.
    // Copies with other endings are passed over.
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(backups))
        if (entry.path().filename().string().ends_with(".vectors.sqlite"))
            copies.push_back(entry.path().string());
    ASSERT_FALSE(copies.empty()) << "no backup of vectors.db";
    // The greatest name is taken as the newest copy, which relies on names that sort by the time
    // they were made.
    std::sort(copies.begin(), copies.end());
    const auto newest = copies.back();
    // Finding the new memory shows that the copy was made after the write and not before it.
    EXPECT_EQ(kiv::test::readWithSQLiteShell(newest, "SELECT COUNT(*) FROM memories WHERE text = '" + pass + "';"), "1\n") << newest;
    EXPECT_EQ(kiv::test::readWithSQLiteShell(newest, "SELECT COUNT(*) FROM memories WHERE id = " + std::to_string(earlier) + ";"), "1\n") << newest;
    // Equal totals show that the copy is complete, the seeded memories included, and not just that
    // it holds the two looked up above.
    EXPECT_EQ(kiv::test::readWithSQLiteShell(newest, "SELECT COUNT(*) FROM memories;"), kiv::test::readWithSQLiteShell(running.data.path() + "/memory/vectors.db", "SELECT COUNT(*) FROM memories;"));
}

} // namespace
} // namespace kiv::brain::test::memorywrites
