/*
 * Tests the manager that keeps all cloud API keys as one map in a single keychain entry. A lookup
 * of one key takes the stored value first and turns to the environment variable of the same name
 * when that is absent or empty. Two ways of reading the map differ on failure: one answers with an
 * empty map, the other passes the error on. The last test covers the presence check, which
 * remembers its answer for a while and so needs a clock.
 */
#include "KivConfig/KeychainManager.h"

#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

using kiv::config::CloudProvider;
using kiv::config::KeychainManager;

namespace {

// A key store that cannot be read or written, as when the keyring is locked.
class UnreadableKeychain final : public kiv::keychain::Keychain {
public:
    // Fails with an error rather than returning nullopt, which would mean that the store was read
    // and held nothing.
    kiv::Expected<std::optional<std::string>> get(std::string_view, std::string_view) override { return kiv::fail("The keyring is locked."); }
    kiv::Expected<void> set(std::string_view, std::string_view, std::string_view) override { return kiv::fail("The keyring is locked."); }
    kiv::Expected<void> remove(std::string_view, std::string_view) override { return kiv::fail("The keyring is locked."); }
};

} // namespace

TEST(CloudProviderTest, EightProvidersInOrderWithTheMessagesAPIProviderFirst)
{
    std::vector<std::string> names;
    for (auto provider : kiv::config::allCases())
        names.emplace_back(kiv::config::keyName(provider));
    EXPECT_EQ(names, (std::vector<std::string> { "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GOOGLE_API_KEY", "XAI_API_KEY", "DEEPSEEK_API_KEY", "ELEVENLABS_API_KEY", "SUNO_API_KEY", "RUNWAY_API_KEY" }));
    EXPECT_EQ(kiv::config::allCases().front(), CloudProvider::anthropic);
    EXPECT_EQ(kiv::config::displayName(CloudProvider::elevenlabs), "ElevenLabs");
    // A number outside the enumeration gives an empty name.
    EXPECT_EQ(kiv::config::keyName(static_cast<CloudProvider>(99)), "");
}

TEST(KeychainManagerTest, AllKeysRoundTripWholeThroughTheKeychain)
{
    kiv::test::TempDir dir;
    kiv::keychain::FileKeychain keychain(dir.path());
    KeychainManager manager(keychain);
    EXPECT_TRUE(manager.getAllAPIKeys().empty());

    // The empty value is deliberate: a key stored as empty must come back as an entry and not be
    // dropped.
    std::map<std::string, std::string> keys { { "OPENAI_API_KEY", "sk-1" }, { "RUNWAY_API_KEY", "" } };
    ASSERT_TRUE(manager.setAllAPIKeys(keys));
    // A new manager on the same keychain has nothing remembered, so the map must come from the
    // store.
    EXPECT_EQ(KeychainManager(keychain).getAllAPIKeys(), keys);
    ASSERT_TRUE(manager.setAllAPIKeys({ { "SUNO_API_KEY", "s" } }));
    // Writing replaces the whole map: the two earlier keys are gone, not merged with the new one.
    // To add a key, a caller has to read the map first and write it back complete.
    EXPECT_EQ(manager.getAllAPIKeys(), (std::map<std::string, std::string> { { "SUNO_API_KEY", "s" } }));
}

TEST(KeychainManagerTest, StoredKeyWinsAndTheEnvironmentFillsInForAnAbsentOrEmptyOne)
{
    kiv::test::TempDir dir;
    kiv::keychain::FileKeychain keychain(dir.path());
    KeychainManager manager(keychain);
    kiv::test::ScopedEnv anthropic("ANTHROPIC_API_KEY", "from-env");
    // Set to empty so that a real key in the environment of whoever runs the tests cannot change
    // the result.
    kiv::test::ScopedEnv openai("OPENAI_API_KEY", "");

    EXPECT_EQ(manager.getAPIKey(CloudProvider::anthropic), "from-env");
    ASSERT_TRUE(manager.setAllAPIKeys({ { "ANTHROPIC_API_KEY", "" }, { "OPENAI_API_KEY", "" } }));
    EXPECT_EQ(manager.getAPIKey(CloudProvider::anthropic), "from-env");
    // Empty in the store and empty in the environment: the answer is an empty text.
    EXPECT_EQ(manager.getAPIKey(CloudProvider::openai), "");
    ASSERT_TRUE(manager.setAllAPIKeys({ { "ANTHROPIC_API_KEY", "stored" } }));
    EXPECT_EQ(manager.getAPIKey("ANTHROPIC_API_KEY"), "stored");
    // The environment is a fall-back for one key, never copied into the map.
    EXPECT_EQ(manager.getAllAPIKeys().count("OPENAI_API_KEY"), 0u);
}

TEST(KeychainManagerTest, UnreadableOrDamagedStoreMeansNoKeys)
{
    UnreadableKeychain locked;
    KeychainManager lockedManager(locked);
    // The same locked store seen both ways: the plain getter hides the failure, while
    // readAllAPIKeys reports it.
    EXPECT_TRUE(lockedManager.getAllAPIKeys().empty());
    EXPECT_FALSE(lockedManager.readAllAPIKeys()) << "a merging writer must not take it for an empty store";
    EXPECT_FALSE(lockedManager.setAllAPIKeys({ { "OPENAI_API_KEY", "sk" } }));

    kiv::test::TempDir dir;
    kiv::keychain::FileKeychain keychain(dir.path());
    // Read whole first: what a read kept must not hide the damage after it.
    ASSERT_TRUE(KeychainManager(keychain).setAllAPIKeys({ { "OPENAI_API_KEY", "sk" } }));
    ASSERT_EQ(KeychainManager(keychain).getAllAPIKeys().size(), 1u);
    // Written past the manager, which itself stores only whole maps.
    ASSERT_TRUE(keychain.set(KeychainManager::kService, KeychainManager::kAccount, "[not a map"));
    EXPECT_TRUE(KeychainManager(keychain).getAllAPIKeys().empty());
    EXPECT_FALSE(KeychainManager(keychain).readAllAPIKeys());
    // With the entry removed, reading succeeds and gives an empty map, unlike the damaged entry
    // just before.
    ASSERT_TRUE(keychain.remove(KeychainManager::kService, KeychainManager::kAccount));
    auto none = KeychainManager(keychain).readAllAPIKeys();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "nothing stored yet is no error";
}

// The health answer asks on every request: a write through the manager shows
// at once, one through the store by anyone else once the delay has passed.
TEST(KeychainManagerTest, KeyPresenceFollowsItsOwnWritesAtOnceAndOthersWithinTheDelay)
{
    kiv::test::TempDir dir;
    kiv::keychain::FileKeychain keychain(dir.path());
    std::chrono::steady_clock::time_point now {};
    KeychainManager manager(keychain, [&now] { return now; });
    kiv::test::ScopedEnv suno("SUNO_API_KEY", "");

    // This first answer, "no key", may now be remembered, so the write that follows must discard
    // it for the new key to show without any time passing.
    EXPECT_FALSE(manager.hasAPIKey("SUNO_API_KEY"));
    ASSERT_TRUE(manager.setAllAPIKeys({ { "SUNO_API_KEY", "s" } }));
    EXPECT_FALSE(manager.hasAPIKey("RUNWAY_API_KEY")) << "each name is its own question";
    EXPECT_TRUE(manager.hasAPIKey("SUNO_API_KEY"));

    // Empties the map behind the manager's back; only the passing of time can reveal it.
    ASSERT_TRUE(keychain.set(KeychainManager::kService, KeychainManager::kAccount, "{}"));
    EXPECT_TRUE(manager.hasAPIKey("SUNO_API_KEY")) << "within the delay the store is not read again";
    // Moves on by exactly the delay, which already counts as passed.
    now += KeychainManager::kOutsideWriteDelay;
    EXPECT_FALSE(manager.hasAPIKey("SUNO_API_KEY")) << "a write elsewhere shows once the delay has passed";

    kiv::test::ScopedEnv fromEnvironment("SUNO_API_KEY", "from-env");
    // The last answer was "no key", so the clock has to move once more before the variable is
    // noticed. The store still holds an empty map, so the key can only come from the environment.
    now += KeychainManager::kOutsideWriteDelay;
    EXPECT_TRUE(manager.hasAPIKey("SUNO_API_KEY")) << "the variable stands in, as for getAPIKey";
}
