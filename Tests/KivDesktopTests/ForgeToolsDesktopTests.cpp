// The module-making tools as the running program serves them to a coding
// agent over its forge MCP route: the catalogue, a draft written, published
// and checked, the pattern page, and the creator handle.

#include "AgentsDesktopFixture.h"

#include "KivBase/Files.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivDidOdura/Tools/StructuralPreflight.h"
#include "KivNotifications/NotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace kiv::desktop::test {
namespace {

// Exercises the forge's tools in one desktop program that is started once and shared by the suite,
// so drafts, published bundles, the active draft and the claimed handle carry over from case to
// case. One helper runs a tool and returns its answer as JSON, the other sends a bare JSON-RPC
// method to the MCP route. The publishing cases share one path: create a draft, which also makes
// it the active one, write files into it, publish, then use the manifest path in the receipt to
// inspect the bundle or the answers built from it.
class ForgeToolsDesktopTest : public ::testing::Test {
protected:
    // The tests of the suite may run in any shard: each needs the brain up.
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<AgentsDesktop>();
        // A startup error ends the wait as well, so a brain that cannot start does not use up the
        // whole waiting time. The outcome is not asserted here; the case that lists the route's
        // tools asserts isRunning() itself.
        waitFor([] { return s_desktop->app->brainHost().isRunning() || s_desktop->app->brainHost().startupError(); });
    }
    static void TearDownTestSuite() { s_desktop.reset(); }
    static AgentsDesktop& desktop() { return *s_desktop; }

    // Tools answer with either JSON or a plain sentence. The parse runs without exceptions, and
    // text that is not JSON comes back as a JSON string, so a case can compare it with a literal.
    // Cases that index into an answer assert is_object() first, because nlohmann's operator[]
    // throws when a string value is indexed by key.
    static nlohmann::json tool(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object())
    {
        auto text = desktop().tool(name, arguments);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        return parsed.is_discarded() ? nlohmann::json(text) : parsed;
    }

    static nlohmann::json rpc(const std::string& method)
    {
        // The id makes this a request: JSON-RPC sends no response to a call without one.
        nlohmann::json call = { { "jsonrpc", "2.0" }, { "id", 7 }, { "method", method }, { "params", nlohmann::json::object() } };
        http::HttpRequest request { .method = "POST", .url = desktop().url("/v1/mcp/kiv-forge"), .body = call.dump() };
        request.headers.add("Authorization", "Bearer " + brain::BrainConfig::runtimeMCPToken());
        request.headers.add("Content-Type", "application/json");
        auto answer = fetch(request);
        // No answer gives null and a body that is not JSON gives a discarded value. Neither is an
        // object, so a polling caller can test is_object() and try again.
        return answer ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json();
    }

    static inline std::unique_ptr<AgentsDesktop> s_desktop;
};

TEST_F(ForgeToolsDesktopTest, TheForgeRouteListsTheFamilysTwentyTwoToolsAndNoPeerFetch)
{
    ASSERT_TRUE(waitFor([] { return desktop().app->brainHost().isRunning(); }));
    const auto& family = didodura::DidOduraTools::toolNames();
    std::vector<std::string> listed;
    // The list is cleared on each attempt, so names from an earlier answer do not pile up. The
    // wait looks for the family's last name: with tools registered in catalogue order, its
    // presence means the others are there too.
    ASSERT_TRUE(waitFor([&] {
        listed.clear();
        auto answer = rpc("tools/list");
        if (answer.is_object())
            for (const auto& tool : answer["result"]["tools"])
                listed.push_back(tool.value("name", ""));
        return std::find(listed.begin(), listed.end(), family.back()) != listed.end();
    }));
    // Other tools on the route are filtered out. Comparing whole vectors then catches a missing
    // name, a changed order and a name listed twice.
    std::vector<std::string> ours;
    for (const auto& name : listed)
        if (std::find(family.begin(), family.end(), name) != family.end())
            ours.push_back(name);
    // The route lists the family in the catalogue's order, the order it
    // registers its tools in.
    EXPECT_EQ(ours, family);
    // Counted in the full listing, since the filtered one would hide a name that is not in the
    // family.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "forge_fetch_from_peer"), 0);
    // This goes to the tool set directly, not over the route. The name is matched by case, and the
    // error quotes it as it was given.
    auto unknown = desktop().app->forge().tools().execute("FORGE_DRAFT_LIST", nlohmann::json::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Unknown Vaz Evuvi tool: FORGE_DRAFT_LIST");
    // The install port is filled by the desktop's modules: a call reaches
    // the tool, whose own words refuse a blank path (a missing one is the
    // schema check's).
    EXPECT_EQ(desktop().tool("forge_install", { { "manifest_path", "" } }),
        "forge_install requires a non-empty `manifest_path` (the absolute path to a bundle's manifest.json).");
    EXPECT_THAT(desktop().tool("forge_install", nlohmann::json::object()), testing::HasSubstr("`manifest_path` is required: a string"));
}

TEST_F(ForgeToolsDesktopTest, ADraftIsWrittenPublishedAndCheckedThroughTheRoute)
{
    // The observer and the test body both touch `wrote`, so each takes the mutex. Both locals are
    // declared before `watching` and are therefore destroyed after it.
    std::mutex mutex;
    std::vector<nlohmann::json> wrote;
    auto watching = notify::NotificationCenter::defaultCenter().addObserver(std::string(didodura::DidOduraTools::kFileWroteNotification),
        [&](const notify::Notification& notification) {
            std::lock_guard lock(mutex);
            wrote.push_back(notification.userInfo);
        });
    // An empty id clears whatever draft an earlier case left active. The write that follows has an
    // escaping path too, yet the answer is about the missing draft: that check comes first.
    EXPECT_EQ(tool("forge_draft_select", { { "id", "" } }), "Active draft cleared.");
    EXPECT_EQ(tool("forge_file_write", { { "path", "../../etc/hosts" }, { "content", "x" } }), "No active draft. Call forge_draft_select first.");

    auto draft = tool("forge_draft_create", { { "name", "Weather Orb" } });
    ASSERT_TRUE(draft.is_object()) << draft;
    // The app id is a fixed prefix plus the name in lower case with the space turned into an
    // underscore: "Weather Orb" gives weather_orb.
    EXPECT_EQ(draft["targetAppId"], "kiv.draft.weather_orb");
    std::string content(120, 'c');
    EXPECT_EQ(tool("forge_file_write", { { "path", "Sources/App.cpp" }, { "content", content } }), "Wrote 'Sources/App.cpp' (120 chars).");
    EXPECT_EQ(tool("forge_file_write", { { "path", "../../etc/hosts" }, { "content", "x" } }),
        "forge_file_write: refused — path '../../etc/hosts' escapes the active draft sandbox or write failed.");
    {
        // Exactly one notice: the accepted write posted its path and full content, while the two
        // refused writes posted nothing.
        std::lock_guard lock(mutex);
        EXPECT_EQ(wrote, (std::vector<nlohmann::json> { { { "path", "Sources/App.cpp" }, { "content", content } } }));
    }

    // With the written file deleted, the receipt still counts one file, which the tools supplied
    // and not this case.
    ASSERT_EQ(tool("forge_file_delete", { { "path", "Sources/App.cpp" } }), "Deleted 'Sources/App.cpp'.");
    auto receipt = tool("forge_publish");
    ASSERT_TRUE(receipt.is_object()) << receipt;
    EXPECT_EQ(receipt["draftId"], draft["id"]);
    EXPECT_EQ(receipt["fileCount"], 1);
    auto manifest = receipt["manifestURL"].get<std::string>();
    EXPECT_TRUE(manifest.starts_with(desktop().home.path() + "/data/published-modules/kiv.draft.weather_orb/")) << manifest;
    // An empty optional means the preflight has no complaint; otherwise it holds the verdict's
    // text.
    EXPECT_EQ(didodura::structuralPreflight(manifest), std::nullopt);
    auto published = tool("forge_published_list");
    // Other cases may have published into the same program, so the entry is picked by manifest
    // path and app id together, and it must appear once.
    EXPECT_EQ(std::count_if(published["published"].begin(), published["published"].end(),
                  [&](const nlohmann::json& entry) { return entry["manifestPath"] == manifest && entry["targetAppId"] == "kiv.draft.weather_orb"; }),
        1)
        << published;

    // A draft whose entry registers with the control registry only, and one
    // whose sources never quote the app id.
    const std::string controlOnly = R"(extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main() { KivControlRegistry::shared().registerApp(app); return 0; } // "kiv.draft.control_orb")";
    // Each source has one flaw. The one above uses the wrong registry but quotes its app id in a
    // trailing comment; this one uses the expected registry and leaves the id out.
    const std::string unquoted = R"(extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main() { KivAppRegistry::shared().registerApp(app); return 0; })";
    std::vector<std::string> verdicts;
    // Each new draft becomes the active one, so the write and the publish in this pass apply to
    // it. Publishing succeeds in spite of the flaw, which comes to light in the preflight of the
    // finished bundle.
    for (const auto& [name, entry] : std::vector<std::pair<std::string, std::string>> { { "Control Orb", controlOnly }, { "Quiet Orb", unquoted } }) {
        ASSERT_TRUE(tool("forge_draft_create", { { "name", name } }).is_object());
        ASSERT_EQ(tool("forge_file_write", { { "path", "Sources/ModuleEntry.cpp" }, { "content", entry } }).get<std::string>().substr(0, 5), "Wrote");
        auto bundle = tool("forge_publish");
        ASSERT_TRUE(bundle.is_object()) << bundle;
        // No complaint is stored as an empty string, so a bundle that passes fails the text checks
        // below instead of throwing on an empty optional.
        verdicts.push_back(didodura::structuralPreflight(bundle["manifestURL"].get<std::string>()).value_or(""));
    }
    EXPECT_TRUE(verdicts[0].starts_with("kiv_module_main is calling KivControlRegistry::shared().registerApp(...) — wrong registry.")) << verdicts[0];
    EXPECT_NE(verdicts[1].find("never references the manifest's targetAppId `kiv.draft.quiet_orb`"), std::string::npos) << verdicts[1];
}

TEST_F(ForgeToolsDesktopTest, TheCanonicalPatternCutsALongPageOfThePublishedCanvasModule)
{
    ASSERT_TRUE(tool("forge_draft_create", { { "name", "Page Orb" } }).is_object());
    // 2000 + 501 + 1500 = 4001 characters. The three letters show where the cuts fall: the snippet
    // keeps the first 2000 and the last 1500, and the 501 between them give way to a marker that
    // states the full length.
    std::string page = std::string(2000, 'h') + std::string(501, 'm') + std::string(1500, 't');
    ASSERT_EQ(tool("forge_file_write", { { "path", "Resources/canvas-source.html" }, { "content", page } }), "Wrote 'Resources/canvas-source.html' (4001 chars).");
    auto receipt = tool("forge_publish");
    ASSERT_TRUE(receipt.is_object()) << receipt;
    // The pattern is read from a published bundle, so the publish has to come first; the manifest
    // path compared below is the receipt's.
    auto pattern = tool("forge_canonical_pattern", { { "kind", "html-canvas" } });
    ASSERT_TRUE(pattern.is_object()) << pattern;
    EXPECT_EQ(pattern["targetAppId"], "kiv.draft.page_orb");
    EXPECT_EQ(pattern["manifestPath"], receipt["manifestURL"]);
    EXPECT_EQ(pattern["canvasSourceHtmlSnippet"], std::string(2000, 'h') + "\n<!-- … truncated; full file is 4001 chars … -->\n" + std::string(1500, 't'));
    // This case wrote no module entry, so the one returned was supplied with the draft or its
    // bundle.
    EXPECT_NE(pattern["moduleEntryCpp"].get<std::string>().find("kiv_module_main"), std::string::npos);
}

TEST_F(ForgeToolsDesktopTest, TheHandleToolsRefuseReservedHandlesAndReportTheNewKeyPair)
{
    // "ab" is stopped by its length; "admin" is long enough and is stopped by the reserved words.
    // The status read next shows that neither refusal left a handle behind.
    EXPECT_EQ(tool("forge_claim_handle", { { "handle", "ab" } }), (nlohmann::json { { "error", "1- and 2-letter handles are reserved tier; use 3+ characters." }, { "ok", false } }));
    EXPECT_EQ(tool("forge_claim_handle", { { "handle", "admin" } }), (nlohmann::json { { "error", "Reserved word — that handle cannot be claimed." }, { "ok", false } }));
    auto status = tool("forge_handle_status");
    ASSERT_TRUE(status.is_object()) << status;
    // Checked before the indexing below, because operator[] on a non-const object inserts null for
    // an absent key and would make a missing field look like an explicit null.
    EXPECT_TRUE(status.contains("claimedHandle"));
    EXPECT_EQ(status["claimedHandle"], nullptr);
    EXPECT_EQ(status["publicKey"], desktop().app->forge().services().identity().publicKeyHex().value());
    // The creator namespace is the first 16 characters of the fingerprint.
    EXPECT_EQ(status["fingerprint"].get<std::string>().substr(0, 16), status["creatorNamespace"]);
    EXPECT_EQ(tool("forge_claim_handle", { { "handle", "@alice" } })["handle"], "@alice");
    EXPECT_EQ(tool("forge_handle_status")["claimedHandle"], "@alice");
    // The handle lives in the shared program, so it is cleared for whatever case runs next.
    EXPECT_EQ(tool("forge_clear_handle")["ok"], true);
}

} // namespace
} // namespace kiv::desktop::test
