/*
 * Covers how the Secret Service keychain behaves without a usable session bus, which it finds
 * through `DBUS_SESSION_BUS_ADDRESS`. No running service is needed.
 */
#include "KivKeychain/SecretServiceKeychain.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

using kiv::keychain::SecretServiceKeychain;

TEST(SecretServiceKeychainTest, SessionBusMustBeConfiguredAndNotDisabled)
{
    struct Case {
        const char* address;
        bool configured;
    };
    for (auto [address, configured] : { Case { "", false }, Case { "disabled:", false }, Case { "unix:path=/run/user/1/bus", true } }) {
        SCOPED_TRACE(address);
        kiv::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        EXPECT_EQ(SecretServiceKeychain::sessionBusConfigured(), configured);
    }
}

TEST(SecretServiceKeychainTest, CreateFailsWhenNoServiceCanAnswer)
{
    kiv::test::TempDir dir;
    // The second address is well formed but has no socket behind it, so it counts as configured
    // and creation has to fail at connecting instead.
    for (std::string address : { std::string("disabled:"), "unix:path=" + dir.file("no-such-bus") }) {
        SCOPED_TRACE(address);
        kiv::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        auto created = SecretServiceKeychain::create();
        ASSERT_FALSE(created);
        EXPECT_FALSE(created.error().message.empty());
    }
}
