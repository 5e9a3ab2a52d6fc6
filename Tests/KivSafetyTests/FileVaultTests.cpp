/*
 * Stores files in a vault folder under generated ids and hands them out again against an access
 * token. Entries are subject to size limits, a media type policy and a lifetime, which the tests
 * drive with a clock they move by hand. Each test builds a fixture on its own temporary folder and
 * initializes the vault before using it. Many outcomes are checked twice, by the returned value
 * and by the exact log line.
 */
#include "KivSafety/FileVault.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

using namespace kiv::safety;
using namespace std::chrono_literals;

namespace {

// The mask drops the file type from the mode and keeps the permission bits along with setuid,
// setgid and sticky. If stat fails, the test is marked as failed and the zeroed struct yields 0.
mode_t permissions(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A vault on a temporary folder with a hand-moved clock and a log kept in
// memory.
struct VaultFixture {
    kiv::test::TempDir dir;
    kiv::time::TimePoint now { std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 1 } };
    std::vector<std::string> log;
    // Declared last, so the vault is destroyed before the log, the clock value and the folder it
    // refers to.
    std::unique_ptr<FileVault> vault;

    // The callbacks capture this, so a fixture must not be moved once built. The adjust function
    // can change the settings before the vault receives them.
    explicit VaultFixture(std::function<void(FileVault::Configuration&)> adjust = {})
    {
        FileVault::Configuration configuration { .vaultDirectory = dir.file("vault"), .saltPath = dir.file("vault.salt"),
            .secretSeed = "seed" };
        // Calling an empty std::function throws, and the default argument is empty.
        if (adjust)
            adjust(configuration);
        vault = std::make_unique<FileVault>(
            configuration, [this](FileVault::LogLevel, const std::string& message) { log.push_back(message); },
            [this] { return now; });
    }

    // Compares whole lines, so a message that merely contains the text doesn't count.
    bool logged(const std::string& message) const { return std::ranges::find(log, message) != log.end(); }
};

} // namespace

// The content is stored under the id, while the original name lives in the entry. With no lifetime
// given, the default of 3600 seconds shows up in the log line.
TEST(FileVault, StoresBehindAnHmacTokenWithPrivatePermissions)
{
    VaultFixture f;
    f.vault->initialize();
    std::optional<FileVault::VaultEntry> entry = f.vault->store("hello", "note.txt", "text/plain");
    ASSERT_TRUE(entry);
    // 64 hex digits are 32 bytes, the length of a SHA-256 result.
    EXPECT_TRUE(std::regex_match(entry->accessToken, std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(std::regex_match(entry->id, std::regex("[0-9A-F-]{36}")));
    EXPECT_EQ(entry->storagePath, f.dir.file("vault") + "/" + entry->id);
    EXPECT_EQ(permissions(f.dir.file("vault")), 0700u);
    EXPECT_EQ(permissions(entry->storagePath), 0600u);
    EXPECT_EQ(permissions(f.dir.file("vault.salt")), 0600u);
    EXPECT_EQ(kiv::base::readFile(f.dir.file("vault.salt"))->size(), 16u);
    EXPECT_TRUE(f.logged("filevault.stored name=note.txt bytes=5 ttl=3600s"));

    auto retrieved = f.vault->retrieve(entry->id, entry->accessToken);
    ASSERT_TRUE(retrieved);
    EXPECT_EQ(retrieved->first, "hello");
    EXPECT_EQ(retrieved->second, *entry);
    EXPECT_EQ(f.vault->stats(), (std::map<std::string, std::int64_t> { { "entries", 1 }, { "total_bytes", 5 }, { "max_bytes", 1'073'741'824 } }));
}

TEST(FileVault, RefusesWrongTokensAndKeepsTheEntry)
{
    VaultFixture f;
    f.vault->initialize();
    FileVault::VaultEntry entry = *f.vault->store("data", "a.bin", "application/octet-stream");
    std::string changed = entry.accessToken;
    // Swaps one hex digit for another, so the token keeps its length and alphabet and differs in
    // content alone.
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    for (const std::string& token : { changed, entry.accessToken.substr(1), std::string() })
        EXPECT_FALSE(f.vault->retrieve(entry.id, token)) << token;
    // Log lines carry the first eight characters of an id. That is also why the path below appears
    // as "../../et".
    EXPECT_TRUE(f.logged("filevault.retrieve_bad_token id=" + entry.id.substr(0, 8)));
    // The path counts as an unknown id and ends as a miss, even with a token that is valid for
    // another entry.
    EXPECT_FALSE(f.vault->retrieve("../../etc/passwd", entry.accessToken));
    EXPECT_TRUE(f.logged("filevault.retrieve_miss id=../../et"));
    // Failed attempts must not use up or remove the entry.
    EXPECT_TRUE(f.vault->retrieve(entry.id, entry.accessToken));
}

TEST(FileVault, LimitsFileSize)
{
    VaultFixture f;
    f.vault->initialize();
    // The limit is 100 * 1024 * 1024 bytes and is inclusive: exactly this size is accepted and one
    // more byte is refused.
    const std::string largest(104'857'600, 'x');
    EXPECT_TRUE(f.vault->store(largest, "big.bin", "application/octet-stream"));
    EXPECT_FALSE(f.vault->store(largest + "x", "bigger.bin", "application/octet-stream"));
    EXPECT_TRUE(f.logged("filevault.too_large bytes=104857601 max=104857600"));
}

TEST(FileVault, LimitsTheVaultAndFreesExpiredEntriesFirst)
{
    VaultFixture f([](FileVault::Configuration& c) { c.maxVaultSize = 100; });
    f.vault->initialize();
    ASSERT_TRUE(f.vault->store(std::string(90, 'a'), "a", "text/plain", 60));
    // 90 + 11 = 101 exceeds the limit of 100, while the 10 bytes stored next bring the vault to
    // exactly 100 and are accepted.
    EXPECT_FALSE(f.vault->store(std::string(11, 'b'), "b", "text/plain"));
    EXPECT_TRUE(f.logged("filevault.full bytes=90 incoming=11 max=100"));
    EXPECT_TRUE(f.vault->store(std::string(10, 'c'), "c", "text/plain"));
    // The 60-second lifetime of "a" ends now. The next store first drops that entry, which leaves
    // 10 bytes, and then 10 + 11 fits.
    f.now += 60s;
    EXPECT_TRUE(f.vault->store(std::string(11, 'b'), "b", "text/plain"));
    EXPECT_TRUE(f.logged("filevault.cleaned removed=1 total=10"));
}

TEST(FileVault, MediaTypePolicy)
{
    VaultFixture f;
    f.vault->initialize();
    struct Case {
        std::string type;
        bool accepted;
    };
    // The type is compared without regard to case or surrounding spaces, so " IMAGE/PNG " passes.
    // The prefix doesn't decide: application/pdf is accepted and application/x-elf isn't.
    for (const Case& c : std::vector<Case> { { " IMAGE/PNG ", true }, { "application/x-elf", false }, { "font/woff2", true },
             { "application/x-shockwave-flash", false }, { "application/pdf", true } })
        EXPECT_EQ(f.vault->store("x", "f", c.type).has_value(), c.accepted) << c.type;
    EXPECT_TRUE(f.logged("filevault.mime_blocked type=application/x-elf name=f"));

    // The last extension decides, in either case, so archive.tar.gz is judged by gz. A name
    // without an extension gets the general binary type.
    EXPECT_EQ(FileVault::mimeType("Report.PDF"), "application/pdf");
    EXPECT_EQ(FileVault::mimeType("archive.tar.gz"), "application/gzip");
    EXPECT_EQ(FileVault::mimeType("README"), "application/octet-stream");
}

TEST(FileVault, EntriesExpireAtTheirExactTime)
{
    VaultFixture f;
    f.vault->initialize();
    FileVault::VaultEntry entry = *f.vault->store("x", "f", "text/plain", 10);
    // A lifetime of 0 means the entry expires at once, not that it has no limit or takes the
    // default.
    FileVault::VaultEntry instant = *f.vault->store("y", "g", "text/plain", 0);
    // At exactly ten seconds the entry has already expired; the last usable moment lies before it.
    f.now += 10s;
    EXPECT_FALSE(f.vault->retrieve(entry.id, entry.accessToken));
    EXPECT_TRUE(f.logged("filevault.retrieve_expired id=" + entry.id.substr(0, 8)));
    // The failed retrieval itself deletes the file, without waiting for a cleanup.
    EXPECT_FALSE(kiv::base::fileExists(entry.storagePath));
    f.vault->cleanup();
    EXPECT_FALSE(f.vault->entry(instant.id));
    EXPECT_EQ(f.vault->stats()["total_bytes"], 0);
}

TEST(FileVault, NamesAndDownloadLinks)
{
    VaultFixture f;
    f.vault->initialize();
    // The folder part and the question mark are dropped, but the space stays. A name with no
    // usable character becomes empty, as the next case shows, and the file is still stored.
    EXPECT_EQ(f.vault->store("x", "../../etc/pass wd?.txt", "text/plain")->originalName, "pass wd.txt");
    EXPECT_EQ(f.vault->store("x", "?*<>", "text/plain")->originalName, "");
    EXPECT_EQ(f.vault->store("x", "Über_été-1.txt", "text/plain")->originalName, "Über_été-1.txt");

    FileVault::VaultEntry entry { .id = "ID", .accessToken = "tok" };
    EXPECT_EQ(FileVault::downloadURL(entry, "http://h:1984/"), "http://h:1984/v1/files/ID?token=tok");
    EXPECT_EQ(FileVault::downloadURL(entry, "http://h:1984"), "http://h:1984/v1/files/ID?token=tok");
    // Just one trailing slash is removed, so one of the two remains in front of the path.
    EXPECT_EQ(FileVault::downloadURL(entry, "http://h//"), "http://h//v1/files/ID?token=tok");
}

TEST(FileVault, StartRemovesLeftoversAndShutdownRemovesExpiredEntries)
{
    VaultFixture f;
    // Puts files in the folder before the vault starts. They belong to no entry of this vault, so
    // initializing deletes them.
    ASSERT_TRUE(kiv::base::createDirectories(f.dir.file("vault")));
    ASSERT_TRUE(kiv::base::writeFileAtomically(f.dir.file("vault/OLD-1"), "a"));
    ASSERT_TRUE(kiv::base::writeFileAtomically(f.dir.file("vault/OLD-2"), "b"));
    f.vault->initialize();
    EXPECT_TRUE(f.logged("filevault.recovered cleaned=2"));
    EXPECT_TRUE(f.logged("filevault.initialized path=" + f.dir.file("vault")));
    EXPECT_FALSE(kiv::base::fileExists(f.dir.file("vault/OLD-1")));

    f.vault->store("x", "keep", "text/plain", 100);
    f.vault->store("y", "drop", "text/plain", 1);
    // After one second "drop" has reached its lifetime and "keep" has 99 seconds left, so shutdown
    // leaves one entry.
    f.now += 1s;
    f.vault->shutdown();
    EXPECT_TRUE(f.logged("filevault.shutdown remaining=1"));

    // A second fixture has a fresh folder, and with nothing to clear the recovery line must not
    // appear.
    VaultFixture empty;
    empty.vault->initialize();
    EXPECT_EQ(std::ranges::count_if(empty.log, [](const std::string& line) { return line.starts_with("filevault.recovered"); }), 0);
}

TEST(FileVault, StoresFromAFileAndReportsMissingOnes)
{
    VaultFixture f;
    f.vault->initialize();
    ASSERT_TRUE(kiv::base::writeFileAtomically(f.dir.file("source.txt"), "from disk"));
    FileVault::VaultEntry entry = *f.vault->storeFile(f.dir.file("source.txt"), "source.txt", "text/plain");
    EXPECT_EQ(f.vault->retrieve(entry.id, entry.accessToken)->first, "from disk");
    EXPECT_FALSE(f.vault->storeFile(f.dir.file("absent"), "absent", "text/plain"));
    EXPECT_TRUE(f.logged("filevault.source_missing path=" + f.dir.file("absent")));

    ASSERT_TRUE(kiv::base::writeFileAtomically(f.dir.file("source.txt"), "gone"));
    // Deletes the stored copy behind the vault's back while the source file still exists.
    // Retrieval must fail rather than turn to the source, and it also drops the entry that no
    // longer has a file.
    std::remove(entry.storagePath.c_str());
    EXPECT_FALSE(f.vault->retrieve(entry.id, entry.accessToken));
    EXPECT_TRUE(f.logged("filevault.retrieve_file_missing path=" + entry.storagePath));
    EXPECT_FALSE(f.vault->entry(entry.id));
}

TEST(FileVault, SaltOfTheWrongLengthIsReplacedAndTheRightOneKept)
{
    // Tries one byte too few, one too many and the right length. Each pass has its own fixture, so
    // no salt carries over.
    for (std::size_t length : { 15u, 17u, 16u }) {
        VaultFixture f;
        const std::string salt(length, 's');
        ASSERT_TRUE(kiv::base::writeFileAtomically(f.dir.file("vault.salt"), salt));
        f.vault->initialize();
        ASSERT_TRUE(f.vault->store("x", "f", "text/plain"));
        const std::string after = *kiv::base::readFile(f.dir.file("vault.salt"));
        EXPECT_EQ(after.size(), 16u);
        // The salt must be unchanged for length 16 and different for the other two.
        EXPECT_EQ(after == salt, length == 16) << length;
    }
}
