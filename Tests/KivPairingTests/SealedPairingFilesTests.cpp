/*
 * These tests write through a KeychainSealedStore, inspect or alter the raw bytes on disk behind
 * its back, then read through the store again. SealedFolder ties the parts together: one temporary
 * directory holds the keychain and the sealed files, so each test starts with its own key and no
 * files. The PairingFiles tests put that store underneath and work in a "pairing" subfolder, with
 * time taken from a ManualClock.
 */
#include "KivPairing/KeychainSealedStore.h"
#include "KivPairing/PairingFiles.h"

#include "PairingTestClock.h"

#include "KivBase/Files.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace kiv::pairing {
namespace {

// The member order matters: the keychain is built from dir's path and the store from the keychain.
// Destruction runs the other way, so the directory outlives both.
struct SealedFolder {
    kiv::test::TempDir dir;
    keychain::FileKeychain keychain { dir.path() };
    KeychainSealedStore store { keychain };

    std::string path(const std::string& name) const { return dir.file(name); }
    // A file that cannot be read gives "<missing>", so checks on its prefix or size fail with a
    // readable value instead of throwing.
    std::string bytes(const std::string& name) const { return base::readFile(path(name)).value_or("<missing>"); }
};

mode_t modeOf(const std::string& path)
{
    // Zeroed first, so a path that stat cannot find gives mode 0 and fails the comparison.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(KeychainSealedStore, SealsWithAFreshNonceAndReadsBack)
{
    SealedFolder folder;
    const auto file = folder.path("devices.json");
    ASSERT_TRUE(folder.store.write(R"([{"a":1}])", file));
    const auto first = folder.bytes("devices.json");
    ASSERT_TRUE(folder.store.write(R"([{"a":1}])", file));
    const auto second = folder.bytes("devices.json");
    EXPECT_TRUE(first.starts_with("KIV1"));
    // The plaintext is 9 bytes; sealing adds 32, of which 4 are the magic and 28 belong to the
    // box.
    EXPECT_EQ(first.size(), 9u + 32u);
    EXPECT_EQ(first.size(), second.size());
    // Text, path and key are the same for both writes, so only a fresh nonce can make the bytes
    // differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(folder.store.read(file), R"([{"a":1}])");
    EXPECT_EQ(modeOf(file), 0600u);

    // The empty plaintext is a 32-byte file that reads back as empty, not as nothing.
    ASSERT_TRUE(folder.store.write("", file));
    EXPECT_EQ(folder.bytes("devices.json").size(), 32u);
    EXPECT_EQ(folder.store.read(file), std::optional<std::string>(""));
}

TEST(KeychainSealedStore, AnyFlippedBitAfterTheMagicReadsAsNothingAndLeavesTheFile)
{
    SealedFolder folder;
    const auto file = folder.path("owner.json");
    ASSERT_TRUE(folder.store.write(R"({"appleUserID":"x"})", file));
    const auto sealed = folder.bytes("owner.json");
    // Starts at 4 to keep the magic whole: without it the file would no longer count as sealed,
    // which is a different case. The 19-byte plaintext makes a 51-byte file, so bytes 4 to 50 are
    // altered, one at a time.
    for (std::size_t at = 4; at < sealed.size(); ++at) {
        auto altered = sealed;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        ASSERT_TRUE(base::writeFileAtomically(file, altered, 0600));
        EXPECT_EQ(folder.store.read(file), std::nullopt) << "byte " << at;
        // A failed read must neither delete nor rewrite the file.
        EXPECT_EQ(folder.bytes("owner.json"), altered);
    }
    // The magic and 27 bytes cannot hold a box at all.
    ASSERT_TRUE(base::writeFileAtomically(file, "KIV1" + std::string(27, 'x'), 0600));
    // That is 31 bytes, one short of the 32 an empty plaintext takes.
    EXPECT_EQ(folder.store.read(file), std::nullopt);
}

TEST(KeychainSealedStore, PlainJSONIsReadAndSealedInPlaceOtherBytesAreLeftAlone)
{
    SealedFolder folder;
    const auto file = folder.path("devices.json");
    ASSERT_TRUE(base::writeFileAtomically(file, "[]", 0644));
    EXPECT_EQ(folder.store.read(file), "[]");
    EXPECT_TRUE(folder.bytes("devices.json").starts_with("KIV1"));
    // The read above did the sealing: 2 bytes of JSON plus 32. The next read therefore takes the
    // sealed path and must give the same text.
    EXPECT_EQ(folder.bytes("devices.json").size(), 34u);
    EXPECT_EQ(folder.store.read(file), "[]");

    // A byte order mark, a leading space and a bare letter. " []" would parse as JSON, yet it is
    // not taken over, because the file has to begin with the JSON itself.
    for (std::string foreign : { std::string("\xEF\xBB\xBF[]"), std::string(" []"), std::string("x") }) {
        ASSERT_TRUE(base::writeFileAtomically(file, foreign, 0644));
        EXPECT_EQ(folder.store.read(file), std::nullopt);
        EXPECT_EQ(folder.bytes("devices.json"), foreign);
    }
    // Removing a file that does not exist must simply return.
    folder.store.remove(folder.path("never-there.json"));
}

TEST(KeychainSealedStore, AKeyItemOfTheWrongLengthIsRefusedAndKept)
{
    // 32 hexadecimal digits: a 16-byte key.
    SealedFolder folder;
    const auto file = folder.path("devices.json");
    ASSERT_TRUE(folder.store.write("[]", file));
    // Set after a file has been sealed, so that the read and the write below both meet the short
    // key.
    ASSERT_TRUE(folder.keychain.set(KeychainSealedStore::keyService, KeychainSealedStore::keyAccount, std::string(32, 'a')));
    EXPECT_EQ(folder.store.read(file), std::nullopt);
    auto written = folder.store.write("[1]", file);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), KeychainSealError::keychainAccessDenied);
    // The store must not put a new key in place of one it refuses: whatever was sealed under the
    // old key could then no longer be opened.
    EXPECT_EQ(folder.keychain.get(KeychainSealedStore::keyService, KeychainSealedStore::keyAccount).value(), std::string(32, 'a'));
}

// row() puts the id into the first three places, so row("A", ...) has the name A and the token
// tok-A.
const char* const deviceRow = R"({"id":"%s","name":"%s","token":"tok-%s","pairedAt":"%s"})";

std::string row(const std::string& id, const std::string& pairedAt)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, deviceRow, id.c_str(), id.c_str(), id.c_str(), pairedAt.c_str());
    return buffer;
}

// Directory order is unspecified, so callers check only for no copy or a single one. The directory
// must exist, or the iterator throws.
std::vector<std::string> corruptCopies(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(PairingFiles, ABadDeviceIsSkippedAndTheFileIsKeptAsideOnlyWhenNothingDecodes)
{
    SealedFolder folder;
    std::vector<std::string> lines;
    pairing::test::ManualClock clock;
    // The log callback holds lines by reference, so lines is declared before files and outlives
    // it.
    PairingFiles files(folder.dir.path() + "/pairing", folder.store,
        [&](std::string_view, std::string_view message) { lines.emplace_back(message); }, clock.function());

    // A is plain and decodes. B has half a second in pairedAt, which is refused. C has a null
    // expiresAt, which counts as absent.
    const std::string mixed = "[" + row("A", "2025-01-31T12:00:00Z") + "," + row("B", "2025-01-31T12:00:00.5Z") + ","
        + R"({"id":"C","name":"C","token":"t","pairedAt":"2025-01-31T12:00:00Z","expiresAt":null,"meshNodeID":"ab"})" + "]";
    ASSERT_TRUE(folder.store.write(mixed, files.devicesPath()));
    auto devices = files.loadDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, "A");
    EXPECT_EQ(devices[1].id, "C");
    EXPECT_FALSE(devices[1].expiresAt);
    // Without a stored expiry, the device lasts the default interval from its pairing.
    EXPECT_EQ(devices[1].expiry(), devices[1].pairedAt + PairedDevice::defaultExpiryInterval);
    EXPECT_TRUE(corruptCopies(files.directory()).empty());
    // The skipped row leaves a trace in the log, by its id.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("id B") != std::string::npos; }),
        lines.end());

    // What is written back has no null and no fraction, and round-trips.
    files.saveDevices(devices);
    EXPECT_EQ(files.loadDevices(), devices);
    const auto stored = folder.store.read(files.devicesPath()).value();
    EXPECT_EQ(stored.find("null"), std::string::npos);
    EXPECT_NE(stored.find(R"("pairedAt":"2025-01-31T12:00:00Z")"), std::string::npos);

    // The only row is refused, so nothing decodes, unlike the mixed file above, where two good
    // rows kept it in place.
    ASSERT_TRUE(folder.store.write("[" + row("D", "2025-01-31T12:00:00.5Z") + "]", files.devicesPath()));
    EXPECT_TRUE(files.loadDevices().empty());
    auto copies = corruptCopies(files.directory());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].starts_with("paired_devices.json.corrupt-"));
    // The copy holds the sealed bytes as they were: the device can still be recovered.
    EXPECT_EQ(folder.store.read(files.directory() + "/" + copies[0]).value().find("\"D\"") != std::string::npos, true);
}

TEST(PairingFiles, AccountAndOwnerRoundTripThroughSealedFiles)
{
    SealedFolder folder;
    pairing::test::ManualClock clock;
    PairingFiles files(folder.dir.path() + "/pairing", folder.store, {}, clock.function());
    EXPECT_FALSE(files.loadAccount());
    EXPECT_FALSE(files.ownerAppleUserID());
    // The clock starts on a whole second and stands still, so the times have no fraction that
    // saving could lose.
    UserAccount account { "user-1", "a@example.com", clock.now(), clock.now() };
    files.saveAccount(account);
    files.setOwner("001234.abcdef");
    EXPECT_EQ(files.loadAccount(), account);
    EXPECT_EQ(files.ownerAppleUserID(), "001234.abcdef");
    EXPECT_TRUE(folder.bytes("pairing/owner.json").starts_with("KIV1"));
    files.clearAccount();
    EXPECT_FALSE(files.loadAccount());
}

} // namespace
} // namespace kiv::pairing
