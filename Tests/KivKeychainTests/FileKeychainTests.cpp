/*
 * Checks the file-backed keychain on a real temporary folder. Each service has one file holding
 * its accounts, named so that it stays inside the keychain's folder whatever the service is
 * called. The tests reopen the folder with further instances, read modes and names from disk, and
 * damage a file on purpose, so they cover what is stored and not just what one instance remembers.
 */
#include "KivKeychain/FileKeychain.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using kiv::keychain::FileKeychain;

namespace {

mode_t permissions(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits too, so a comparison with 0700
    // or 0600 also requires those to be clear.
    return info.st_mode & 07777;
}

} // namespace

TEST(FileKeychainTest, StoresReadsAndRemovesSecretsAcrossInstances)
{
    kiv::test::TempDir dir;
    {
        // The inner scope ends this instance, so what the next one returns must come from disk.
        FileKeychain keychain(dir.path());
        EXPECT_EQ(keychain.get("ai.qavo.test", "alice").value(), std::nullopt);
        ASSERT_TRUE(keychain.set("ai.qavo.test", "alice", "s3cret"));
        // The explicit length of 7 keeps the zero byte and the letters after it; built from the
        // literal alone, the string would end at "bin".
        ASSERT_TRUE(keychain.set("ai.qavo.test", "bob", std::string("bin\0ary", 7)));
        ASSERT_TRUE(keychain.set("ai.qavo.test", "alice", "changed"));
    }
    FileKeychain reopened(dir.path());
    EXPECT_EQ(reopened.get("ai.qavo.test", "alice").value(), "changed");
    EXPECT_EQ(reopened.get("ai.qavo.test", "bob").value(), std::string("bin\0ary", 7));

    ASSERT_TRUE(reopened.remove("ai.qavo.test", "alice"));
    // Removing an account that is already gone counts as success.
    ASSERT_TRUE(reopened.remove("ai.qavo.test", "alice"));
    EXPECT_EQ(reopened.get("ai.qavo.test", "alice").value(), std::nullopt);
    // With the last account gone the service's file is deleted too, not left behind empty.
    ASSERT_TRUE(reopened.remove("ai.qavo.test", "bob"));
    EXPECT_FALSE(kiv::base::fileExists(reopened.filePathForService("ai.qavo.test")));
    EXPECT_FALSE(reopened.set("", "a", "x"));
    EXPECT_FALSE(reopened.set("s", "", "x"));
}

TEST(FileKeychainTest, FolderIsPrivateAndEveryFileOwnerOnly)
{
    kiv::test::TempDir dir;
    // A folder left with a wider mode is tightened on the next write.
    ASSERT_TRUE(kiv::base::createDirectories(dir.file("keychain"), 0755));
    ::chmod(dir.file("keychain").c_str(), 0755);
    // The explicit chmod gives the folder mode 0755 whatever the umask, so the 0700 expected below
    // can only come from the keychain.
    FileKeychain keychain(dir.path());
    ASSERT_TRUE(keychain.set("ai.qavo.one", "a", "1"));
    ASSERT_TRUE(keychain.set("ai.qavo.two", "a", "2"));

    EXPECT_EQ(permissions(keychain.folder()), 0700u);
    auto entries = kiv::test::folderEntries(keychain.folder());
    // One file for each service, and no temporary file left over from writing.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& name : entries)
        EXPECT_EQ(permissions(keychain.folder() + "/" + name), 0600u) << name;
}

TEST(FileKeychainTest, ServiceNamesCannotLeaveTheFolder)
{
    kiv::test::TempDir dir;
    FileKeychain keychain(dir.file("data"));
    // "a/b" and "a%2Fb" are a pair: an encoding that wrote the slash as %2F but left the percent
    // sign alone would give both the same file.
    const std::vector<std::string> hostile { "../escape", "..", ".", "/etc/passwd", "a/b", "a%2Fb", ".hidden", "sp ace\n" };
    for (const auto& service : hostile) {
        SCOPED_TRACE(service);
        ASSERT_TRUE(keychain.set(service, "acct", "value of " + service));
        auto path = keychain.filePathForService(service);
        EXPECT_EQ(kiv::base::parentDirectory(path), keychain.folder());
        // The index skips the folder and the slash, landing on the file name's first character.
        // Without a leading dot the name can be neither "." nor ".." nor a hidden file.
        EXPECT_NE(path[keychain.folder().size() + 1], '.');
    }
    // Read back only after all the writes, so two services sharing a file would show up as a wrong
    // value or, below, as too few files.
    for (const auto& service : hostile)
        EXPECT_EQ(keychain.get(service, "acct").value(), "value of " + service);
    EXPECT_EQ(kiv::test::folderEntries(keychain.folder()).size(), hostile.size());
    EXPECT_EQ(kiv::test::folderEntries(dir.path()), std::vector<std::string> { "data" });
}

TEST(FileKeychainTest, DamagedFileIsReportedAndKeptWithoutTheSecretInTheMessage)
{
    kiv::test::TempDir dir;
    FileKeychain keychain(dir.path());
    ASSERT_TRUE(keychain.set("ai.qavo.test", "a", "first"));
    auto path = keychain.filePathForService("ai.qavo.test");
    ASSERT_TRUE(kiv::base::writeFileAtomically(path, "{not json", 0600));

    EXPECT_FALSE(keychain.get("ai.qavo.test", "a"));
    // Writing another account must fail as well: starting afresh would discard whatever the
    // damaged file still holds.
    auto stored = keychain.set("ai.qavo.test", "b", "hunter2-secret");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message.find("hunter2-secret"), std::string::npos);
    // The error names the file, so the user can find it.
    EXPECT_NE(stored.error().message.find(path), std::string::npos);
    EXPECT_EQ(kiv::base::readFile(path).value(), "{not json");
}

// A reader answers a repeated read without parsing the file again, so what
// another keychain on the same folder writes meanwhile must still reach it,
// however alike the old and new files are.
TEST(FileKeychainTest, AReaderSeesWhatAnotherKeychainWritesAfterItsLastRead)
{
    kiv::test::TempDir dir;
    FileKeychain reader(dir.path());
    FileKeychain writer(dir.path());
    const std::string service = "ai.qavo.Kiv.apikeys";
    // The reader has now seen that there is no file, and must not go on answering from that.
    EXPECT_EQ(reader.get(service, "keys").value(), std::nullopt);

    ASSERT_TRUE(writer.set(service, "keys", "aaaa"));
    EXPECT_EQ(reader.get(service, "keys").value(), "aaaa");
    EXPECT_EQ(reader.get(service, "keys").value(), "aaaa");
    // The same size, written at once: the file is another all the same.
    ASSERT_TRUE(writer.set(service, "keys", "bbbb"));
    EXPECT_EQ(reader.get(service, "keys").value(), "bbbb");
    ASSERT_TRUE(writer.remove(service, "keys"));
    EXPECT_EQ(reader.get(service, "keys").value(), std::nullopt);

    ASSERT_TRUE(writer.set(service, "keys", "cccc"));
    EXPECT_EQ(reader.get(service, "keys").value(), "cccc");
    ASSERT_TRUE(kiv::base::writeFileAtomically(writer.filePathForService(service), "{not json", 0600));
    // The damage must come through as an error, not be hidden by the "cccc" read before.
    EXPECT_FALSE(reader.get(service, "keys"));
}
