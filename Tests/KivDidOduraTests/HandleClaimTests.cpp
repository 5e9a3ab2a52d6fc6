// The creator handle: the validation rules in their order, module ids, and
// the claim kept in a real file keychain.

#include "KivDidOdura/HandleClaim.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::didodura {
namespace {

// Folds a handle and an error into one string, so a single table can hold accepted and refused
// inputs.
std::string outcome(const std::expected<std::string, HandleError>& result)
{
    return result ? *result : std::string(description(result.error()));
}

TEST(HandleClaimTest, ValidationRulesApplyInOrder)
{
    // Inputs that break two rules pin the order: "-Ab" reports the hyphen, not the capital, and
    // "a--B" the double hyphen. One leading @ is dropped, so "@@abc" still holds an @ and fails on
    // its characters. "admins" passes because reserved words match whole handles only.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "@maker", "maker" },
        { "maker-1", "maker-1" },
        { "@@abc", "Handle may only contain lowercase letters, digits, and hyphens" },
        { "Maker", "Handle may only contain lowercase letters, digits, and hyphens" },
        { "ma_ker", "Handle may only contain lowercase letters, digits, and hyphens" },
        { "ma ker", "Handle may only contain lowercase letters, digits, and hyphens" },
        { "mäker", "Handle may only contain lowercase letters, digits, and hyphens" },
        { "-Ab", "Handle cannot start with a hyphen" },
        { "ab-", "Handle cannot end with a hyphen" },
        { "a--B", "Handle cannot contain two hyphens in a row" },
        { "", "Handle must be at least 3 characters" },
        { "ab", "1- and 2-letter handles are reserved; use 3+ characters" },
        { "@ab", "1- and 2-letter handles are reserved; use 3+ characters" },
        { std::string(20, 'a'), std::string(20, 'a') },
        { std::string(21, 'a'), "Handle must be 20 characters or fewer" },
        { "admin", "That handle is reserved" },
        { "mods", "That handle is reserved" },
        { "kiv", "That handle is reserved" },
        { "admins", "admins" },
    };
    for (const auto& [handle, expected] : cases)
        EXPECT_EQ(outcome(HandleClaim::validate(handle)), expected) << handle;
    EXPECT_EQ(outcome(HandleClaim::validate("ab", ShortHandles::allow)), "ab");
    // Pins the size of the list, so adding or removing a reserved word means changing this number
    // too.
    EXPECT_EQ(HandleClaim::reservedWords().size(), 47u);
    // The handle half goes through the same validation, which strips the @ before the id puts one
    // back.
    EXPECT_EQ(outcome(HandleClaim::modId("@maker", "weather")), "@maker/weather");
    EXPECT_EQ(outcome(HandleClaim::modId("@maker", "wx")), "1- and 2-letter handles are reserved; use 3+ characters");
}

TEST(HandleClaimTest, ClaimIsKeptInTheKeychainAndCleared)
{
    kiv::test::TempDir data;
    keychain::FileKeychain keychain(data.path());
    {
        HandleClaim claim(keychain);
        EXPECT_EQ(claim.claimedHandle(), std::nullopt);
        // The error of a refused claim is read directly; the capital M is what breaks the rule.
        EXPECT_EQ(claim.claimLocally("@Maker").error(), HandleError::invalidCharacter);
        ASSERT_TRUE(claim.claimLocally("@maker"));
        EXPECT_EQ(claim.claimedHandle(), "maker");
    }
    // Reads the stored entry past HandleClaim. The @ is gone, and a failed read falls back to no
    // value, which does not match.
    EXPECT_EQ(keychain.get("ai.qavo.virurodo.handle", "handle.claimed").value_or(std::nullopt), "maker");
    // A second object on the same keychain finds the handle, so the claim does not live in the
    // first object.
    HandleClaim later(keychain);
    EXPECT_EQ(later.claimedHandle(), "maker");
    later.clearLocalClaim();
    EXPECT_EQ(later.claimedHandle(), std::nullopt);
    // The fallback is "?" so that a failed read cannot pass for a cleared entry; only a read that
    // succeeds and finds nothing equals nullopt.
    EXPECT_EQ(keychain.get("ai.qavo.virurodo.handle", "handle.claimed").value_or(std::string("?")), std::nullopt);
}

} // namespace
} // namespace kiv::didodura
