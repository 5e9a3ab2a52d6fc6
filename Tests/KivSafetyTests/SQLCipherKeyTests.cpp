/*
 * Exercises the life of a database key in a file-backed keychain (absent, generated, read back,
 * wiped, generated anew), the text form of that key, and the migration entry points. Each test
 * makes its own temporary directory and keychain, so no key or snapshot carries over between
 * tests. The raw keychain entry is read and written directly where a test must see or spoil what
 * the key functions stored.
 */
#include "KivSafety/SQLCipherKey.h"
#include "KivSafety/SQLCipherMigration.h"

#include "KivBase/Files.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv::safety;

TEST(SQLCipherKey, GeneratesOnceAndWipes)
{
    kiv::test::TempDir dir;
    kiv::keychain::FileKeychain keychain(dir.path());
    // Wiping an absent key counts as success, so callers need not ask first whether one exists.
    auto wiped = sqlcipherkey::wipeStoredKey(keychain); // nothing stored yet
    ASSERT_TRUE(wiped) << wiped.error().message;
    auto generated = sqlcipherkey::loadOrGenerate(keychain);
    ASSERT_TRUE(generated) << generated.error().message;

    std::vector<std::uint8_t> key = *generated;
    EXPECT_EQ(key.size(), 32u);
    // A second load must read the stored bytes back; a fresh key here would make a database
    // written under the first one unreadable.
    EXPECT_EQ(sqlcipherkey::loadOrGenerate(keychain).value(), key);
    std::optional<std::string> stored = keychain.get("ai.qavo.Kiv.sqlcipher", "master.v1").value();
    ASSERT_TRUE(stored);
    EXPECT_EQ("x'" + *stored + "'", sqlcipherkey::pragmaKeyHex(key));

    ASSERT_TRUE(sqlcipherkey::wipeStoredKey(keychain));
    EXPECT_NE(sqlcipherkey::loadOrGenerate(keychain).value(), key);
}

TEST(SQLCipherKey, AMalformedStoredKeyIsReportedNotReplaced)
{
    kiv::test::TempDir dir;
    kiv::keychain::FileKeychain keychain(dir.path());
    ASSERT_TRUE(keychain.set("ai.qavo.Kiv.sqlcipher", "master.v1", "not a key"));
    auto loaded = sqlcipherkey::loadOrGenerate(keychain);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("keychainReadFailed: "));
    EXPECT_EQ(keychain.get("ai.qavo.Kiv.sqlcipher", "master.v1").value(), "not a key");
}

TEST(SQLCipherKey, PragmaTextIsLowerCaseHex)
{
    EXPECT_EQ(sqlcipherkey::pragmaKeyHex({ 0x00, 0xAB }), "x'00ab'");
    // 32 bytes give 64 digits, plus the x and two quotes: 67.
    EXPECT_EQ(sqlcipherkey::pragmaKeyHex(std::vector<std::uint8_t>(32, 0xFF)).size(), 67u);
}

TEST(SQLCipherMigration, IsNotWiredAndFindsSnapshots)
{
    for (const std::string path : { "/nonexistent/x.db", "" }) {
        sqlciphermigration::MigrationResult result = sqlciphermigration::migrate(path, "x'00'");
        ASSERT_TRUE(std::holds_alternative<sqlciphermigration::SkippedNotYetWired>(result));
        EXPECT_NE(std::get<sqlciphermigration::SkippedNotYetWired>(result).reason.find("KIV_SQLCIPHER_LINKED=1"), std::string::npos);
    }

    kiv::test::TempDir dir;
    ASSERT_TRUE(kiv::base::createDirectories(dir.file("sub")));
    ASSERT_TRUE(kiv::base::createDirectories(dir.file(".hidden")));
    for (const std::string name : { "a.db", "a.db.before-migration.bak", "sub/b.cleartext", ".c.cleartext", ".hidden/d.cleartext" })
        ASSERT_TRUE(kiv::base::writeFileAtomically(dir.file(name), "x"));
    std::vector<std::string> found = sqlciphermigration::enumerateSnapshots(dir.path());
    // Sorted because the test does not count on the order in which the directory walk meets the
    // files.
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<std::string> { dir.file("a.db.before-migration.bak"), dir.file("sub/b.cleartext") }));
    EXPECT_TRUE(sqlciphermigration::enumerateSnapshots(dir.file("missing")).empty());
}
