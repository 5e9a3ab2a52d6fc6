// The module-making tool family: its catalogue, the dispatch by exact name
// onto the main queue or the caller's thread, the ports of the tools that
// live elsewhere, and the creator handle tools.

#include "ForgeToolsFixture.h"

#include "KivDidOdura/HandleClaim.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <algorithm>
#include <future>
#include <thread>

namespace kiv::didodura::test {
namespace {

// Tools are called by name through the fixture, and each test compares the answer text, with
// m_failed telling whether the call was refused. The cases follow a call from the catalogue and
// the exact name match to the place where it runs: a port, the main queue or the calling thread.
// The handle tools keep state between calls, namely the claimed handle and a key pair in
// m_keychain, so their steps depend on order.
TEST_F(ForgeToolsTest, TheCatalogueListsTwentyTwoWellFormedToolsAndDefinesTheUnlistedPeerFetch)
{
    const auto& names = DidOduraTools::toolNames();
    // The count and the names checked at positions 0, 7, 16 and last pin the order as well as the
    // content, so a tool inserted in the middle fails here.
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names.front(), "forge_draft_list");
    EXPECT_EQ(names[7], "forge_publish");
    EXPECT_EQ(names[16], "forge_canonical_pattern");
    EXPECT_EQ(names.back(), "mod_open");
    // The peer fetch is left out of the list, yet its definition can still be asked for by name,
    // as checked below.
    EXPECT_EQ(std::count(names.begin(), names.end(), "forge_fetch_from_peer"), 0);
    for (const auto& name : names) {
        auto definition = tools().definition(name);
        ASSERT_TRUE(definition) << name;
        EXPECT_EQ((*definition)["name"], name);
        EXPECT_TRUE((*definition)["description"].is_string()) << name;
        const auto& parameters = (*definition)["parameters"];
        EXPECT_EQ(parameters["type"], "object") << name;
        for (const auto& [argument, property] : parameters["properties"].items())
            EXPECT_EQ(property["type"], "string") << name << "." << argument;
        // A required argument that is not among the properties would ask the model for something
        // the schema never describes.
        for (const auto& required : parameters["required"])
            EXPECT_TRUE(parameters["properties"].contains(required.get<std::string>())) << name;
        EXPECT_EQ(tools().definition(name), definition);
    }
    auto fetch = tools().definition("forge_fetch_from_peer");
    ASSERT_TRUE(fetch);
    EXPECT_EQ((*fetch)["parameters"]["required"], (Json { "peer_url", "target_app_id" }));
    // Braces around a single string make a one-element JSON array here, not a plain string.
    EXPECT_EQ((*tools().definition("forge_canonical_pattern"))["parameters"]["properties"]["kind"]["enum"], (Json { "html-canvas" }));
    EXPECT_EQ((*tools().definition("forge_draft_create"))["parameters"]["required"], (Json { "name" }));
    EXPECT_FALSE(tools().definition("FORGE_DRAFT_LIST"));
    EXPECT_FALSE(tools().definition(""));
    // The model reads this machine's folders and the C++ profile, never another platform's.
    auto publish = (*tools().definition("forge_publish"))["description"].get<std::string>();
    // The description contains this fixture's own published folder, so the text has to be built
    // from the configured path.
    EXPECT_NE(publish.find(m_published + "/<targetAppId>/<timestamp>/"), std::string::npos) << publish;
    for (const auto& name : names) {
        // Dumping the whole definition also searches the argument descriptions, not just the
        // tool's own.
        auto text = tools().definition(name)->dump();
        for (const char* foreign : { "Library/Application Support", ".swift", "@_cdecl", "Package.swift" })
            EXPECT_EQ(text.find(foreign), std::string::npos) << name << " names " << foreign;
    }
}

TEST_F(ForgeToolsTest, OnlyAnExactNameRunsATool)
{
    // Near misses: wrong case, a space before or after, a mere prefix, and nothing at all. The
    // name is neither trimmed nor folded, and the answer repeats it as given.
    for (const char* name : { "FORGE_DRAFT_LIST", " forge_draft_list", "forge_draft_list ", "forge_draft", "" })
    {
        EXPECT_EQ(call(name), std::string("Unknown Vaz Evuvi tool: ") + name);
        EXPECT_TRUE(m_failed) << name;
    }
    EXPECT_EQ(m_mainQueue.pending(), 0u);
}

TEST_F(ForgeToolsTest, EmptyPortsSayTheirToolIsMissingAndFilledOnesGetTheCallsArguments)
{
    // The peer fetch is in this list too: although the catalogue omits it, its name is dispatched
    // and gets the missing port answer instead of the unknown tool one.
    for (const char* name : { "forge_install", "forge_install_status", "forge_uninstall", "forge_installed_list", "forge_published_files",
             "forge_published_read", "forge_published_patch", "mod_eval", "mod_open", "forge_fetch_from_peer" })
    {
        EXPECT_EQ(call(name), std::string(name) + ": not available in this build.");
        EXPECT_TRUE(m_failed) << name;
    }

    Json seen;
    // The calls above have already made a tools object with empty ports. Dropping it lets the next
    // call work with the port filled in below.
    m_tools.reset();
    m_ports.modOpen = [&seen](const Json& arguments) {
        seen = arguments;
        return std::string("Opened.");
    };
    EXPECT_EQ(call("mod_open", { { "name", "Spiral Piano" } }), "Opened.");
    EXPECT_FALSE(m_failed);
    EXPECT_EQ(seen, (Json { { "name", "Spiral Piano" } }));
    // A call without an arguments object still hands the port an object.
    EXPECT_EQ(call("mod_open", Json()), "Opened.");
    // The call passed JSON null, but the port received an empty object, so a port can look up keys
    // without checking for null first.
    EXPECT_EQ(seen, Json::object());
}

TEST_F(ForgeToolsTest, DraftToolsRunOnTheMainQueueWhileHandleToolsRunOnTheCallersThread)
{
    // Makes the tools on this thread before a worker thread uses them.
    tools();
    auto listed = std::async(std::launch::async, [this] { return call("forge_draft_list"); });
    // The call waits for the main thread: it runs only when the queue is drained.
    m_mainQueue.runOne();
    // The result is fetched only after the queue has run. Waiting first would hang, since the call
    // waits for this thread to drain the queue. With no active draft the id is an empty string,
    // not null.
    EXPECT_EQ(kiv::json::parse(listed.get()).value(), (Json { { "activeDraftId", "" }, { "drafts", Json::array() } }));

    auto status = std::async(std::launch::async, [this] { return call("forge_handle_status"); });
    // Nothing drains the queue here, so this wait ends only because the tool does its work on the
    // worker thread.
    EXPECT_NE(status.get().find("\"fingerprint\""), std::string::npos);
    EXPECT_EQ(m_mainQueue.pending(), 0u);
}

TEST_F(ForgeToolsTest, ClaimingAHandleValidatesItWithTheToolsOwnRefusals)
{
    struct Case {
        Json handle;
        std::string error;
    };
    // The order of the checks shows in the answers. 65 letters are refused as an argument, while
    // 21 letters get as far as the handle's own length rule. "--" is refused for its length before
    // its hyphens are looked at, the leading "@" does not count as a character, and " alice" is
    // not trimmed.
    const std::vector<Case> refused {
        { Json(), "Missing 'handle' argument." },
        { 42, "Missing 'handle' argument." },
        { std::string(65, 'a'), "Missing 'handle' argument." },
        { "@", "Handle must be at least 3 characters" },
        { "ab", "1- and 2-letter handles are reserved tier; use 3+ characters." },
        { "@ab", "1- and 2-letter handles are reserved tier; use 3+ characters." },
        { "--", "1- and 2-letter handles are reserved tier; use 3+ characters." },
        { "admin", "Reserved word — that handle cannot be claimed." },
        { "Alice", "Handle may only contain lowercase letters, digits, and hyphens" },
        { " alice", "Handle may only contain lowercase letters, digits, and hyphens" },
        { std::string(21, 'a'), "Handle must be 20 characters or fewer" },
        { "-alice", "Handle cannot start with a hyphen" },
        { "al--ice", "Handle cannot contain two hyphens in a row" },
    };
    for (const auto& [handle, error] : refused) {
        // A null handle in the table stands for a call without the argument, which gets the same
        // answer as the number 42.
        Json arguments = handle.is_null() ? Json::object() : Json { { "handle", handle } };
        auto answer = call("forge_claim_handle", arguments);
        EXPECT_EQ(kiv::json::parse(answer).value(), (Json { { "error", error }, { "ok", false } })) << handle.dump();
        EXPECT_TRUE(m_failed) << handle.dump();
        // Pretty with sorted keys: "error" comes first.
        EXPECT_LT(answer.find("\"error\""), answer.find("\"ok\""));
    }
    // None of the refused handles has left a claim behind.
    EXPECT_EQ(m_forge.handleClaim().claimedHandle(), std::nullopt);

    auto claimed = callJSON("forge_claim_handle", { { "handle", "@alice" } });
    EXPECT_EQ(claimed, (Json { { "ok", true }, { "handle", "@alice" }, { "note", "Claimed locally. Next forge_publish will stamp this handle into the manifest." } }));
    // Twenty characters is the longest handle taken, as 21 were refused above. This claim also
    // replaces "@alice".
    EXPECT_EQ(callJSON("forge_claim_handle", { { "handle", std::string(20, 'b') } })["ok"], true);
    // A refusal keeps the earlier claim.
    EXPECT_EQ(callJSON("forge_claim_handle", { { "handle", "ab" } })["ok"], false);
    KIV_GCC_STRING_CONCAT_BEGIN
    EXPECT_EQ(callJSON("forge_handle_status")["claimedHandle"], "@" + std::string(20, 'b'));
    KIV_GCC_STRING_CONCAT_END
}

TEST_F(ForgeToolsTest, StatusMakesTheKeyPairAndClearingForgetsOnlyTheHandle)
{
    auto status = callJSON("forge_handle_status");
    // Checked before the value is read, because operator[] on a non-const JSON object inserts null
    // for a missing key, and the next line would then pass without the key.
    EXPECT_TRUE(status.contains("claimedHandle"));
    EXPECT_EQ(status["claimedHandle"], nullptr);
    // A second identity over the same keychain gives the same key, so the pair behind the status
    // was stored and not made just for that answer.
    PublishingIdentity identity(m_keychain);
    EXPECT_EQ(status["publicKey"], identity.publicKeyHex().value());
    EXPECT_EQ(status["fingerprint"], identity.fingerprint().value());
    EXPECT_EQ(status["creatorNamespace"], identity.fingerprint().value().substr(0, 16));
    // 64 hex digits are the 32 bytes of the public key.
    EXPECT_EQ(status["publicKey"].get<std::string>().size(), 64u);

    ASSERT_EQ(callJSON("forge_claim_handle", { { "handle", "alice" } })["ok"], true);
    EXPECT_EQ(callJSON("forge_handle_status")["claimedHandle"], "@alice");
    Json cleared = { { "ok", true }, { "note", "Local handle claim cleared. Publishing identity (keypair) untouched." } };
    EXPECT_EQ(callJSON("forge_clear_handle"), cleared);
    // Clearing again when nothing is claimed gives the same answer, and an argument the tool does
    // not know is ignored.
    EXPECT_EQ(callJSON("forge_clear_handle", { { "ignored", "yes" } }), cleared);
    auto after = callJSON("forge_handle_status");
    EXPECT_EQ(after["claimedHandle"], nullptr);
    EXPECT_EQ(after["publicKey"], status["publicKey"]);
}

} // namespace
} // namespace kiv::didodura::test
