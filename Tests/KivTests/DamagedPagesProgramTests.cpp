// "Kiv" over store files whose first page is sound and every other page is
// random bytes, as a failing disk leaves them: the schema reads, the rows do
// not. Such a file is named with its cause and fix in health and on the
// roads that read it, at a start and while the program runs; it is never
// read as an empty store, never seeded over and never copied as a backup, so
// the newest backup is the last sound copy and a restore from it brings the
// person's memories back. A disk that fills while the program runs is named
// the same way.

#include "KivProgram.h"
#include "KivConversation/ConversationStore.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/DamagedPages.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/SQLiteShellLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/mount.h>

namespace kiv::damagedpages {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::string_view gatewayToken = "damaged-pages-secret";
constexpr std::string_view fakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::string_view unavailable = "HTTP/1.1 503 Service Unavailable";
constexpr int memoriesKept = 40;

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

std::string memoryText(int at) { return "Kept note number " + std::to_string(at) + ": the spare key " + std::to_string(at * 7) + " is in drawer " + std::to_string(at); }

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

std::map<std::string, std::string> plainRun() { return { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } }; }

// The program on a faked clock that starts at `start` (libfaketime).
std::map<std::string, std::string> fakedDay(std::string_view start)
{
    return { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "LD_PRELOAD", std::string(fakeTimeLibrary) },
        { "FAKETIME", "@" + std::string(start) }, { "FAKETIME_DONT_FAKE_MONOTONIC", "1" }, { "FAKETIME_DONT_RESET", "1" },
        { "ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0" } };
}

// A data folder kept across runs of the program.
struct KeptData {
    test::TempDir kept;
    std::string data { kept.path() + "/kiv" };
    KeptData() { std::filesystem::create_directories(data); }
    std::function<void(const test::TempDir&)> use() const
    {
        return [this](const test::TempDir& home) { std::filesystem::create_directory_symlink(data, home.path() + "/kiv"); };
    }
};

void addMemories(int port, int count)
{
    for (int at = 0; at < count; ++at)
        ASSERT_EQ(addOnceReady(port, memoryText(at)).body.value("status", ""), "added") << at;
}

// The copies of vectors.db in the memory's backup folder, oldest first.
std::vector<std::string> vectorsBackups(const std::string& folder)
{
    std::vector<std::string> copies;
    if (!std::filesystem::exists(folder))
        return copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".vectors.sqlite"))
            copies.push_back(entry.path().string());
    std::sort(copies.begin(), copies.end());
    return copies;
}

TEST(DamagedPagesProgramTest, VectorsDbOfFortyMemoriesDamagedPastItsFirstPageIsNamedAtARestartAndNeverReadAsEmpty)
{
    KeptData profile;
    {
        RunningProgram program(plainRun(), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_NO_FATAL_FAILURE(addMemories(program.port.get(), memoriesKept));
        program.stop();
    }
    const auto vectors = profile.data + "/memory/vectors.db";
    ASSERT_GT(test::damagePagesAfterTheFirst(vectors), 3u);
    const auto damagedSize = std::filesystem::file_size(vectors);

    RunningProgram program(plainRun(), {}, "{}", profile.use());
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    auto health = ask(port, "GET", "/v1/health");
    const auto entry = healthEntryFor(health.body, "vectors.db");
    ASSERT_FALSE(entry.is_null()) << health.raw;
    EXPECT_THAT(entry.value("error", ""), HasSubstr("vectors.db cannot be read")) << entry;
    EXPECT_THAT(entry.value("error", ""), HasSubstr("malformed")) << entry;
    EXPECT_THAT(entry.value("fix", ""), HasSubstr("backups/memory")) << entry;

    auto browse = ask(port, "GET", "/v1/zuz/browse");
    EXPECT_EQ(browse.status, unavailable) << browse.raw;
    EXPECT_THAT(browse.body.value("error", ""), HasSubstr("vectors.db")) << browse.raw;
    EXPECT_THAT(browse.raw, testing::Not(HasSubstr("\"scrolls\":[]"))) << browse.raw;
    for (const auto* target : { "/v1/memory/list", "/v1/zuz/stats" }) {
        auto read = ask(port, "GET", target);
        EXPECT_EQ(read.status, unavailable) << target << ": " << read.raw;
        EXPECT_THAT(read.body.value("error", ""), HasSubstr("vectors.db")) << target << ": " << read.raw;
    }
    // The library is not seeded over what a restore brings back.
    program.stop();
    EXPECT_EQ(std::filesystem::file_size(vectors), damagedSize);
}

// A facts file that holds Maria, damaged while the program runs: the recall
// of her answers her facts as long as the program still has them, or the
// file's state; never an empty list.
TEST(DamagedPagesProgramTest, ZuzDbDamagedWhileTheProgramRunsIsNeverAnsweredAsHoldingNothing)
{
    KeptData profile;
    RunningProgram program(plainRun(), {}, "{}", profile.use());
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    for (int at = 0; at < memoriesKept; ++at) {
        auto taught = ask(port, "POST", "/memory/fact", { { "category", "people" }, { "key", "Maria " + std::to_string(at) }, { "value", memoryText(at) } });
        ASSERT_EQ(taught.status, "HTTP/1.1 200 OK") << taught.raw;
    }
    auto before = ask(port, "GET", "/v1/zuz/recall/entity?name=Maria");
    ASSERT_THAT(before.raw, HasSubstr("Kept note number")) << before.raw;
    ASSERT_GT(test::damagePagesAfterTheFirst(profile.data + "/zuz.db"), 3u);
    auto after = ask(port, "GET", "/v1/zuz/recall/entity?name=Maria");
    if (after.status == unavailable)
        EXPECT_THAT(after.body.value("error", ""), HasSubstr("zuz.db")) << after.raw;
    else
        EXPECT_THAT(after.raw, HasSubstr("Kept note number")) << "the damage is answered as no facts: " << after.raw;
    program.stop();
}

// Day one keeps the person's memories; day two's start backs them up;
// overnight the file is damaged past its first page. Day three's backup does
// not copy the damage, its state names the backup that holds the last sound
// copy, and that copy put in the file's place on day four brings every
// memory back.
TEST(DamagedPagesProgramTest, TheNewestBackupAfterADamagedDayIsSoundAndItsRestoreFindsThePersonsMemories)
{
    const test::NoModelServer noModelServer;
    ASSERT_TRUE(noModelServer.holding()) << "127.0.0.1:11434, the local model server's port, is taken on this machine " << noModelServer.heldBy();
    if (!std::filesystem::exists(fakeTimeLibrary))
        GTEST_SKIP() << fakeTimeLibrary << " is missing: ./kiv.sh installs libfaketime";
    KeptData profile;
    const auto backups = profile.data + "/backups/memory";
    {
        RunningProgram program(fakedDay("2027-01-03 18:00:00"), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_NO_FATAL_FAILURE(addMemories(program.port.get(), memoriesKept));
        program.stop();
    }
    {
        RunningProgram program(fakedDay("2027-01-04 09:00:00"), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_EQ(ask(program.port.get(), "GET", "/v1/health").status, "HTTP/1.1 200 OK");
        program.stop();
    }
    const auto soundCopies = vectorsBackups(backups);
    ASSERT_FALSE(soundCopies.empty());
    ASSERT_THAT(soundCopies.back(), HasSubstr("2027-01-04T")) << "no backup at the second day's start";
    const auto vectors = profile.data + "/memory/vectors.db";
    ASSERT_GT(test::damagePagesAfterTheFirst(vectors), 3u);
    {
        RunningProgram program(fakedDay("2027-01-05 10:00:00"), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const int port = program.port.get();
        auto added = ask(port, "POST", "/v1/memory/add", { { "text", "not kept: the vectors file is damaged" } });
        EXPECT_NE(added.body.value("status", ""), "added") << added.raw;
        auto health = ask(port, "GET", "/v1/health");
        const auto entry = healthEntryFor(health.body, "vectors.db");
        ASSERT_FALSE(entry.is_null()) << health.raw;
        EXPECT_EQ(vectorsBackups(backups), soundCopies) << "the damaged day's vectors.db was copied";
        EXPECT_THAT(entry.value("fix", ""), HasSubstr(std::filesystem::path(soundCopies.back()).filename().string())) << entry;
        program.stop();
    }
    const auto newest = vectorsBackups(backups).back();
    EXPECT_EQ(test::readWithSQLiteShell(newest, "PRAGMA quick_check;"), "ok\n");
    std::filesystem::copy_file(newest, vectors, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(vectors + "-wal");
    std::filesystem::remove(vectors + "-shm");
    RunningProgram program(fakedDay("2027-01-06 10:00:00"), {}, "{}", profile.use());
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    auto health = ask(port, "GET", "/v1/health");
    EXPECT_TRUE(healthEntryFor(health.body, "vectors.db").is_null()) << health.raw;
    EXPECT_EQ(test::readWithSQLiteShell(vectors, "SELECT COUNT(*) FROM memories WHERE text LIKE 'Kept note number %';"), std::to_string(memoriesKept) + "\n");
    auto found = ask(port, "POST", "/v1/memory/search", { { "query", "spare key drawer 39" } });
    EXPECT_THAT(found.raw, HasSubstr("Kept note number")) << found.raw;
    program.stop();
}

// conversation.db holding chats, damaged past its first page while the
// program runs: once a read meets the damage, health names the file with its
// cause and fix, and the count answers 503 with them, never a bare failure.
TEST(DamagedPagesProgramTest, ConversationDbDamagedWhileTheProgramRunsIsNamedOnceAReadMeetsIt)
{
    KeptData profile;
    {
        conversation::TurnEventBus bus;
        auto store = conversation::ConversationStore::create(profile.data, { .bus = &bus });
        ASSERT_TRUE(store) << store.error().description();
        for (int chat = 0; chat < 30; ++chat) {
            auto made = (*store)->createConversation("Chat " + std::to_string(chat));
            ASSERT_TRUE(made) << made.error().description();
            for (int turn = 0; turn < 4; ++turn) {
                conversation::Turn said { Uuid::random(), made->id, conversation::Role::user, memoryText(chat * 4 + turn) + std::string(400, '.'),
                    std::nullopt, 100.0 + turn, std::nullopt, std::nullopt };
                ASSERT_TRUE((*store)->appendTurn(said));
            }
        }
    }
    RunningProgram program(plainRun(), {}, "{}", profile.use());
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    const auto file = profile.data + "/conversation.db";
    ASSERT_GT(test::damagePagesAfterTheFirst(file), 3u);
    {
        // Another program's write, as a SQLite browser's: every connection
        // reads the file's pages again instead of the ones it kept.
        auto other = sqlite::Database::open(file, { sqlite::OpenMode::readWrite, sqlite::JournalMode::keepDefault, 1000 });
        ASSERT_TRUE(other) << other.error().message;
        ASSERT_TRUE((*other)->execute("PRAGMA application_id = 320;"));
    }

    auto count = ask(port, "GET", "/v1/conversation/count");
    EXPECT_EQ(count.status, unavailable) << count.raw;
    EXPECT_THAT(count.body.value("error", ""), HasSubstr("conversation.db cannot be read")) << count.raw;
    EXPECT_THAT(count.body.value("fix", ""), HasSubstr("backups/conversation")) << count.raw;
    auto health = ask(port, "GET", "/v1/health");
    const auto entry = healthEntryFor(health.body, "conversation.db");
    ASSERT_FALSE(entry.is_null()) << health.raw;
    EXPECT_THAT(entry.value("cause", ""), testing::Not(testing::IsEmpty())) << entry;
    EXPECT_THAT(entry.value("fix", ""), HasSubstr("backups/conversation")) << entry;
    program.stop();
}

// The data folder on a small file system of its own that fills while the
// program runs: a memory add answers the state of its file ("cannot be
// written: the disk is full"), which health names, the memories still read,
// and the add is not answered as kept. Once the filler is removed, the next
// adds are kept within seconds and health names no full disk.
TEST(DamagedPagesProgramTest, ADiskThatFillsWhileTheProgramRunsIsNamedByTheWriteAndByHealthAndServesOnceFreed)
{
    KeptData profile;
    if (::mount("tmpfs", profile.data.c_str(), "tmpfs", 0, "size=48m") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (mount needs root): " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount { profile.data };
    {
        RunningProgram program(plainRun(), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const int port = program.port.get();
        ASSERT_EQ(addOnceReady(port, memoryText(1)).body.value("status", ""), "added");
        {
            std::ofstream filler(profile.data + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
        }
        std::string big;
        for (int at = 0; at < 300; ++at)
            big += memoryText(at) + ". ";
        auto refused = ask(port, "POST", "/v1/memory/add", { { "text", big } });
        EXPECT_NE(refused.body.value("status", ""), "added") << refused.raw;
        EXPECT_EQ(refused.status, unavailable) << refused.raw;
        EXPECT_THAT(refused.body.value("file", ""), HasSubstr("vectors.db")) << refused.raw;
        EXPECT_THAT(refused.body.value("cause", ""), HasSubstr("full")) << refused.raw;
        EXPECT_THAT(refused.body.value("error", ""), HasSubstr("the disk is full")) << refused.raw;
        auto health = ask(port, "GET", "/v1/health");
        const auto entry = healthEntryFor(health.body, "vectors.db");
        ASSERT_FALSE(entry.is_null()) << health.raw;
        EXPECT_THAT(entry.value("cause", ""), HasSubstr("full")) << entry;

        // A coding task whose prompt and record could not be written is not
        // answered as queued.
        auto task = ask(port, "POST", "/v1/mainline/tasks", { { "prompt", "Tidy the notes folder" } });
        EXPECT_NE(task.status, "HTTP/1.1 201 Created") << task.raw;
        EXPECT_THAT(task.body.value("error", ""), HasSubstr("cannot be written: the disk is full; free space on the disk and try again")) << task.raw;
        auto pending = ask(port, "GET", "/v1/mainline/tasks/pending");
        EXPECT_EQ(pending.body.value("count", -1), 0) << pending.raw;
        EXPECT_THAT(entry.value("error", ""), HasSubstr("vectors.db cannot be written: the disk is full")) << entry;
        auto listedWhileFull = ask(port, "GET", "/v1/memory/list");
        EXPECT_EQ(listedWhileFull.status, "HTTP/1.1 200 OK") << "a full disk stops writes, not reads: " << listedWhileFull.raw;

        std::filesystem::remove(profile.data + "/filler");
        // The space is back: within the seconds the program takes to try
        // again, an add is kept, the list reads and health is clear of it.
        const auto freedAt = std::chrono::steady_clock::now();
        constexpr auto recoveryBound = std::chrono::seconds(15);
        auto added = ask(port, "POST", "/v1/memory/add", { { "text", memoryText(2) } });
        while (added.status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() - freedAt < recoveryBound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            added = ask(port, "POST", "/v1/memory/add", { { "text", memoryText(2) } });
        }
        EXPECT_EQ(added.status, "HTTP/1.1 200 OK") << added.raw;
        EXPECT_EQ(added.body.value("status", ""), "added") << added.raw;
        EXPECT_LT(std::chrono::steady_clock::now() - freedAt, recoveryBound);
        EXPECT_EQ(ask(port, "GET", "/v1/memory/list").status, "HTTP/1.1 200 OK");
        auto cleared = ask(port, "GET", "/v1/health");
        EXPECT_THAT(cleared.raw, Not(HasSubstr("disk is full"))) << cleared.raw;
        EXPECT_TRUE(healthEntryFor(cleared.body, "vectors.db").is_null()) << cleared.raw;
        program.stop();
    }
}

// The data folder renamed while the program runs: health names the folder
// with its fix, a memory add and a mainline task are refused with that
// cause, and nothing makes a data folder again at the old place.
TEST(DamagedPagesProgramTest, ADataFolderMovedAwayWhileTheProgramRunsIsNamedAndNothingIsMadeAtItsPlace)
{
    RunningProgram program(plainRun(), {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    ASSERT_EQ(addOnceReady(port, memoryText(1)).body.value("status", ""), "added");
    const auto data = program.home.path() + "/kiv";
    std::filesystem::rename(data, data + "-moved");

    auto added = ask(port, "POST", "/v1/memory/add", { { "text", memoryText(2) } });
    EXPECT_EQ(added.status, unavailable) << added.raw;
    EXPECT_THAT(added.body.value("error", ""), HasSubstr("data folder cannot be written")) << added.raw;
    EXPECT_THAT(added.body.value("fix", ""), HasSubstr("put the data folder back")) << added.raw;
    auto task = ask(port, "POST", "/v1/mainline/tasks", { { "prompt", "Tidy the notes folder" } });
    EXPECT_EQ(task.status, unavailable) << task.raw;
    EXPECT_THAT(task.body.value("error", ""), HasSubstr("data folder")) << task.raw;

    auto health = ask(port, "GET", "/v1/health");
    const auto entry = healthEntryFor(health.body, "data folder");
    ASSERT_FALSE(entry.is_null()) << health.raw;
    EXPECT_THAT(entry.value("cause", ""), HasSubstr("moved or deleted while Kiv runs")) << entry;
    EXPECT_THAT(entry.value("fix", ""), HasSubstr("start Kiv again")) << entry;
    EXPECT_FALSE(std::filesystem::exists(data)) << "a data folder was made again at " << data;
    program.stop();
    EXPECT_FALSE(std::filesystem::exists(data)) << "the quit made a data folder again at " << data;
}

// A kill during an earlier day's backup left a copy under a later backup's
// name holding only its first three pages. vectors.db damaged since: at the
// next start health, the memory's own health and the add's refusal point the
// restore at the sound copy, never the cut one, and tell the quit first; the
// start removes the cut copy.
TEST(DamagedPagesProgramTest, ACopyCutUnderALaterBackupsNameIsNeverTheCopyARestoreOfVectorsDbIsPointedTo)
{
    KeptData profile;
    {
        RunningProgram program(plainRun(), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_NO_FATAL_FAILURE(addMemories(program.port.get(), memoriesKept));
        program.stop();
    }
    const auto backups = profile.data + "/backups/memory";
    const auto copies = vectorsBackups(backups);
    ASSERT_FALSE(copies.empty());
    ASSERT_NE(test::readWithSQLiteShell(copies.back(), "SELECT COUNT(*) FROM memories;"), "0\n");
    const auto sound = std::filesystem::path(copies.back()).filename().string();
    const auto soundTime = sqlite::BackupRunner::timeFromFileName(sound);
    ASSERT_TRUE(soundTime);
    const auto cut = sqlite::BackupRunner::companionFileName(*soundTime + std::chrono::hours(1), "vectors");
    {
        constexpr std::size_t pageSize = 4096;
        std::ifstream whole(copies.back(), std::ios::binary);
        std::string firstPages(3 * pageSize, '\0');
        ASSERT_TRUE(whole.read(firstPages.data(), static_cast<std::streamsize>(firstPages.size())));
        std::ofstream(backups + "/" + cut, std::ios::binary) << firstPages;
    }
    const auto vectors = profile.data + "/memory/vectors.db";
    ASSERT_GT(test::damagePagesAfterTheFirst(vectors), 3u);

    RunningProgram program(plainRun(), {}, "{}", profile.use());
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    auto health = ask(port, "GET", "/v1/health");
    const auto entry = healthEntryFor(health.body, "vectors.db");
    ASSERT_FALSE(entry.is_null()) << health.raw;
    EXPECT_THAT(entry.value("error", ""), HasSubstr("vectors.db cannot be read")) << entry;
    EXPECT_THAT(entry.value("fix", ""), testing::StartsWith("quit Kiv, then copy backups/memory/" + sound + " over vectors.db")) << entry;
    auto memoryHealth = ask(port, "GET", "/v1/memory/health");
    EXPECT_THAT(memoryHealth.body.value("fix", ""), HasSubstr("backups/memory/" + sound)) << memoryHealth.raw;
    auto added = ask(port, "POST", "/v1/memory/add", { { "text", "not kept: the vectors file is damaged" } });
    EXPECT_EQ(added.status, unavailable) << added.raw;
    EXPECT_THAT(added.body.value("fix", ""), HasSubstr("backups/memory/" + sound)) << added.raw;
    for (const auto& said : { health.raw, memoryHealth.raw, added.raw })
        EXPECT_THAT(said, Not(HasSubstr(cut)));
    EXPECT_FALSE(std::filesystem::exists(backups + "/" + cut)) << "the start left the cut copy";
    EXPECT_TRUE(std::filesystem::exists(backups + "/" + sound));
    program.stop();
}

// The memory's write-ahead logs marked immutable while the program runs
// (chattr +i, which SQLite meets as an I/O error): each file's write is
// refused naming the mark, with its fix in health, while its reads go on.
TEST(DamagedPagesProgramTest, ALogMarkedImmutableWhileTheProgramRunsStopsOnlyItsWritesAndNamesTheMark)
{
    struct Road {
        std::string file;
        std::string write;
        std::function<nlohmann::json(int)> body;
        std::string read;
    };
    const std::vector<Road> roads {
        { "memory/vectors.db", "/v1/memory/add", [](int at) { return nlohmann::json { { "text", memoryText(at) } }; }, "/v1/memory/list" },
        { "zuz.db", "/memory/fact",
            [](int at) { return nlohmann::json { { "category", "home" }, { "key", "shelf " + std::to_string(at) }, { "value", memoryText(at) } }; }, "/v1/zuz/facts" },
        { "memory/stream.db", "/v1/zuz/stream/push",
            [](int at) { return nlohmann::json { { "kind", "message" }, { "channelKey", "desk" }, { "agentID", "kiv" }, { "content", memoryText(at) } }; },
            "/v1/zuz/snapshot" },
    };
    int at = 1;
    // Each file in a program of its own: a refusal's state outlives its mark.
    for (const auto& road : roads) {
        SCOPED_TRACE(road.file);
        KeptData profile;
        RunningProgram program(plainRun(), {}, "{}", profile.use());
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const int port = program.port.get();
        ASSERT_EQ(addOnceReady(port, memoryText(0)).body.value("status", ""), "added");
        auto first = ask(port, "POST", road.write, road.body(at++));
        ASSERT_EQ(first.status, "HTTP/1.1 200 OK") << first.raw;
        const auto log = profile.data + "/" + road.file + "-wal";
        ASSERT_TRUE(std::filesystem::exists(log));
        if (std::system(("chattr +i " + log + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "this file system keeps no immutable flag";
        auto refused = ask(port, "POST", road.write, road.body(at++));
        auto read = ask(port, "GET", road.read);
        auto health = ask(port, "GET", "/v1/health");
        ASSERT_EQ(std::system(("chattr -i " + log).c_str()), 0);
        EXPECT_EQ(refused.status, unavailable) << refused.raw;
        EXPECT_THAT(refused.raw, HasSubstr("immutable")) << refused.raw;
        EXPECT_THAT(refused.raw, Not(HasSubstr("disk failed"))) << refused.raw;
        EXPECT_EQ(read.status, "HTTP/1.1 200 OK") << "a write refused is no read refused: " << read.raw;
        const auto file = std::filesystem::path(road.file).filename().string();
        const auto entry = healthEntryFor(health.body, file);
        EXPECT_THAT(entry.is_object() ? entry.value("fix", "") : "", HasSubstr("chattr -i")) << health.raw;
        program.stop();
    }
}

} // namespace
} // namespace kiv::damagedpages
