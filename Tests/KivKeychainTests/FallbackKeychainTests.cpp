/*
 * Tests a keychain that prefers one store and falls back to another. `FallbackKeychain` gets a
 * fake Secret Service, whose failures a flag switches on and off, and a real file store in a
 * temporary folder. The tests change the flag between calls and look into the file store directly,
 * to see where a secret went and which errors reach the caller.
 */
#include "KivKeychain/FallbackKeychain.h"

#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using kiv::Expected;
using kiv::keychain::FallbackKeychain;
using kiv::keychain::FileKeychain;
using kiv::keychain::Keychain;

namespace {

// Stands in for the Secret Service, which cannot run here: it keeps secrets
// in memory and can be switched to fail every call, as a locked or vanished
// keyring does.
class FakeSecretService final : public Keychain {
public:
    // Holds a reference to the caller's flag, so a test can still switch failures after the fake
    // has been handed over to the keychain.
    explicit FakeSecretService(bool& failing)
        : m_failing(failing)
    {
    }

    Expected<std::optional<std::string>> get(std::string_view service, std::string_view account) override
    {
        if (m_failing)
            return kiv::fail("The Secret Service could not read the secret: the keyring is locked");
        auto it = m_items.find(key(service, account));
        // A missing secret is a success without a value, distinct from the failure above. The
        // fall-back rules depend on that difference.
        if (it == m_items.end())
            return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Expected<void> set(std::string_view service, std::string_view account, std::string_view secret) override
    {
        if (m_failing)
            return kiv::fail("The Secret Service could not store the secret: the keyring is locked");
        m_items[key(service, account)] = std::string(secret);
        return {};
    }
    Expected<void> remove(std::string_view service, std::string_view account) override
    {
        if (m_failing)
            return kiv::fail("The Secret Service could not remove the secret: the keyring is locked");
        m_items.erase(key(service, account));
        return {};
    }

private:
    static std::string key(std::string_view service, std::string_view account)
    {
        // The newline keeps pairs apart that would otherwise join to the same text, such as "a"
        // with "bc" and "ab" with "c".
        return std::string(service) + "\n" + std::string(account);
    }

    bool& m_failing;
    std::map<std::string, std::string> m_items;
};

// The order of the members matters: `keychain` comes last and is destroyed first, while the flag
// its fake refers to and the folder still exist. `files` does not own the store it points to.
struct FallbackFixture : testing::Test {
    kiv::test::TempDir dir;
    bool secretServiceFailing { false };
    FileKeychain* files { nullptr };
    std::unique_ptr<FallbackKeychain> keychain;

    FallbackFixture()
    {
        auto fileStore = std::make_unique<FileKeychain>(dir.path());
        // Taken before the move below, which leaves `fileStore` empty.
        files = fileStore.get();
        keychain = std::make_unique<FallbackKeychain>(std::make_unique<FakeSecretService>(secretServiceFailing), std::move(fileStore));
    }
};

} // namespace

TEST_F(FallbackFixture, WritesThatTheSecretServiceRefusesLandInTheFileAndStayReadable)
{
    secretServiceFailing = true;
    ASSERT_TRUE(keychain->set("ai.qavo.svc", "acct", "kept"));
    EXPECT_EQ(files->get("ai.qavo.svc", "acct").value(), "kept");
    EXPECT_EQ(keychain->get("ai.qavo.svc", "acct").value(), "kept");

    // Once the Secret Service answers again, the fall-back copy is still found.
    secretServiceFailing = false;
    // The service now answers that it has no such secret, and that answer too must lead on to the
    // file.
    EXPECT_EQ(keychain->get("ai.qavo.svc", "acct").value(), "kept");
}

TEST_F(FallbackFixture, AWorkingSecretServiceHoldsTheSecretAndReplacesAStaleFileCopy)
{
    secretServiceFailing = true;
    ASSERT_TRUE(keychain->set("ai.qavo.svc", "acct", "old"));
    secretServiceFailing = false;
    ASSERT_TRUE(keychain->set("ai.qavo.svc", "acct", "new"));

    // A successful write to the service has to clear the file copy, or "old" would come back
    // whenever the service could not be read.
    EXPECT_EQ(files->get("ai.qavo.svc", "acct").value(), std::nullopt);
    EXPECT_EQ(keychain->get("ai.qavo.svc", "acct").value(), "new");
}

TEST_F(FallbackFixture, UnreadableSecretServiceIsReportedOnlyWhenTheFileHasNothing)
{
    ASSERT_TRUE(files->set("ai.qavo.svc", "in-file", "from file"));
    secretServiceFailing = true;
    EXPECT_EQ(keychain->get("ai.qavo.svc", "in-file").value(), "from file");
    // With the service failing, an empty file store does not prove that the secret is absent, so
    // the result is an error and not an empty value.
    EXPECT_FALSE(keychain->get("ai.qavo.svc", "nowhere"));

    secretServiceFailing = false;
    EXPECT_EQ(keychain->get("ai.qavo.svc", "nowhere").value(), std::nullopt);
}

TEST_F(FallbackFixture, RemoveClearsBothStoresAndReportsAFailedRemoval)
{
    ASSERT_TRUE(keychain->set("ai.qavo.svc", "acct", "in service"));
    ASSERT_TRUE(files->set("ai.qavo.svc", "acct", "in file"));
    ASSERT_TRUE(keychain->remove("ai.qavo.svc", "acct"));
    // Had either copy survived, this read would find it, since it looks in both stores.
    EXPECT_EQ(keychain->get("ai.qavo.svc", "acct").value(), std::nullopt);

    ASSERT_TRUE(keychain->set("ai.qavo.svc", "acct", "again"));
    secretServiceFailing = true;
    // The secret is still in the service, so the removal must not be reported as done.
    EXPECT_FALSE(keychain->remove("ai.qavo.svc", "acct"));
}
