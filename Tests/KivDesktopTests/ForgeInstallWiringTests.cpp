// The module-making road through the running program's tool endpoint: a
// draft is created, written, published and installed in the background on
// the module worker pool, the app lands in the registry and the dock, and
// the installed list, uninstall and the published bundle tools work on what
// the program itself published. Builds are real module builds against this
// build's host SDK, held at a gate so the test sees them queued and running.

#include "AgentsDesktopFixture.h"
#include "ModuleBuildLimit.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivNotifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;

// cmake through a script whose builds (not configures) wait for a release
// file; each build start is one line in the started file.
class GatedToolchain {
public:
    // The initialisers need m_folder to exist already, which its place as the first member
    // ensures. KIV_SWIFT_BIN names the script before the body writes it, so nothing may start a
    // build until this constructor has returned.
    GatedToolchain()
        : m_sdk("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR)
        , m_cmake("KIV_SWIFT_BIN", m_folder.path() + "/cmake")
    {
        // A configure call has -S as its first argument and goes straight through. Any other call
        // adds its line first and then waits, so a build counts as started while it is still held.
        // Mode 0755 lets the script be run as a program.
        EXPECT_TRUE(base::writeFileAtomically(m_folder.path() + "/cmake",
            "#!/bin/sh\n"
            "if [ \"$1\" != \"-S\" ]; then\n"
            "  echo started >> '" + startedFile() + "'\n"
            "  while [ ! -e '" + m_folder.path() + "/release' ]; do sleep 0.05; done\n"
            "fi\n"
            "exec cmake \"$@\"\n",
            0755));
    }
    std::string startedFile() const { return m_folder.path() + "/started"; }
    // Counts newlines, one for each build. Before the first build there is no file to read, and
    // the empty fallback gives 0.
    int started() const
    {
        auto text = base::readFile(startedFile()).value_or("");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // The script tests only that the file exists, so its content is irrelevant. Nothing removes
    // it, so builds that start later pass without waiting.
    void release() { EXPECT_TRUE(base::writeFileAtomically(m_folder.path() + "/release", "go")); }

private:
    kiv::test::TempDir m_folder;
    kiv::test::ScopedEnv m_sdk;
    kiv::test::ScopedEnv m_cmake;
};

// The forge notifications the program posts, in order.
class Completions {
public:
    Completions()
        : m_token(notify::NotificationCenter::defaultCenter().addObserver("kiv.forge.completed", [this](const notify::Notification& posted) {
            std::lock_guard lock(m_mutex);
            // A missing field is stored as an empty string, and a second post for the same job
            // replaces the first.
            m_byJob[posted.userInfo.value("jobId", "")] = posted.userInfo.value("targetAppID", "");
        }))
    {
    }
    // An empty answer means either that nothing was posted for the job or that the post named no
    // target.
    std::string targetOf(const std::string& jobId)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_byJob.find(jobId);
        return found == m_byJob.end() ? "" : found->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_byJob;
    // Declared last so that the mutex and the map are built before the observer that uses them is
    // registered, and outlive this token.
    Subscription m_token;
};

// Member order matters: the environment is set and the observer registered before the desktop is
// built. Destruction runs the other way, so the desktop goes before the observer and the script's
// folder.
class ForgeDesktop {
public:
    GatedToolchain toolchain;
    Completions completions;
    AgentsDesktop desktop;

    ForgeDesktop() { EXPECT_TRUE(waitFor([this] { return desktop.app->brainHost().isRunning(); })); }

    // For tools that answer with a JSON object. Parsing does not throw, so a plain-text refusal
    // fails the expectation with its text shown. That failure does not stop the test, and calling
    // value() on the result would then throw. Use desktop.tool directly where plain text is
    // expected.
    nlohmann::json call(const std::string& name, const nlohmann::json& arguments)
    {
        auto text = desktop.tool(name, arguments);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << name << ": " << text;
        return parsed;
    }
    std::string statusOf(const std::string& jobId) { return call("forge_install_status", { { "job_id", jobId } }).value("status", ""); }

    // A draft made, written and published through the tools; answers the
    // publish receipt.
    nlohmann::json publishDraft(const std::string& name, const std::string& extraFile = {}, const std::string& extraContent = {})
    {
        // The file tools below take a path but no draft id, so each draft is created, written and
        // published before the next one is begun.
        auto draft = call("forge_draft_create", { { "name", name } });
        auto entry = desktop.tool("forge_file_read", { { "path", "Sources/ModuleEntry.cpp" } });
        EXPECT_NE(entry.find("kiv_module_main"), std::string::npos) << entry;
        // Adds to the text just read instead of replacing it, so the module keeps its entry
        // function and still builds.
        desktop.tool("forge_file_write", { { "path", "Sources/ModuleEntry.cpp" }, { "content", entry + "\n// Written through the tools.\n" } });
        if (!extraFile.empty())
            desktop.tool("forge_file_write", { { "path", extraFile }, { "content", extraContent } });
        return call("forge_publish", { { "id", draft.value("id", "") } });
    }
};

TEST(ForgeInstallWiringTest, PublishedDraftsInstallInTheBackgroundTwoAtATimeAndOpenInTheDock)
{
    ForgeDesktop forge;
    auto& desktop = forge.desktop;
    std::vector<nlohmann::json> receipts;
    for (const char* name : { "Weather Orb", "Tide Clock", "Moon Dial" })
        receipts.push_back(forge.publishDraft(name));
    // The id shows the mapping: "Weather Orb" becomes weather_orb after the kiv.draft. prefix. The
    // later registry and dock checks rely on it, so a mismatch stops the test here.
    ASSERT_EQ(receipts[0].value("targetAppId", ""), "kiv.draft.weather_orb") << receipts[0];

    EXPECT_EQ(desktop.tool("forge_install", { { "manifest_path", desktop.home.path() + "/elsewhere/manifest.json" } }),
        "forge_install refused: bundle is not from the user's local published-modules tree and lacks a valid Vir Urodo signature. All module "
        "distribution flows through https://catalog.qavo.ai/catalog.json.");

    std::vector<std::string> jobs;
    for (const auto& receipt : receipts) {
        auto answer = forge.call("forge_install", { { "manifest_path", receipt.value("manifestURL", "") } });
        EXPECT_EQ(answer.value("status", ""), "queued") << answer;
        EXPECT_EQ(answer.value("message", ""), "Build started in background — listen for kiv.forge.completed.");
        jobs.push_back(answer.value("job_id", ""));
    }
    // Two builds run and hold; the third install waits its turn.
    ASSERT_TRUE(waitFor([&] { return forge.toolchain.started() == 2; }));
    // Tallies states instead of checking job by job, because which two jobs get the workers first
    // is not fixed.
    std::map<std::string, int> states;
    for (const auto& job : jobs)
        ++states[forge.statusOf(job)];
    EXPECT_EQ(states, (std::map<std::string, int> { { "building", 2 }, { "queued", 1 } }));
    EXPECT_EQ(forge.toolchain.started(), 2);

    // Moves the desktop's clock past the boot guard's hold while both builds are still held, so no
    // install can finish before that.
    desktop.clock.advance(DesktopAppHost::kBootGuardHold);
    forge.toolchain.release();
    // Every job ends, built or not; one that failed says why at once.
    std::vector<nlohmann::json> ended;
    ASSERT_TRUE(waitFor(
        [&] {
            // Each poll starts afresh. Without this, a poll that found one job ended and the next
            // still building would leave its entry behind, to be repeated by the following poll.
            ended.clear();
            for (const auto& job : jobs) {
                auto status = forge.call("forge_install_status", { { "job_id", job } });
                const auto state = status.value("status", "");
                if (state != "installed" && state != "failed")
                    return false;
                ended.push_back(std::move(status));
            }
            return true;
        },
        // Two at a time: the third build starts when one of the first ends.
        2 * kModuleBuildLimit));
    for (const auto& status : ended)
        ASSERT_EQ(status.value("status", ""), "installed") << status;
    // Three lines for three jobs: each module was built by a single build call.
    EXPECT_EQ(forge.toolchain.started(), 3);

    auto status = forge.call("forge_install_status", { { "job_id", jobs[0] } });
    // The status spells this key targetAppID, while the publish receipt spells it targetAppId. The
    // lookups are case-sensitive.
    EXPECT_EQ(status["targetAppID"], "kiv.draft.weather_orb");
    EXPECT_EQ(status["autoInstalled"], nlohmann::json::array({ "kiv.draft.weather_orb" }));
    EXPECT_EQ(status["openedInDock"], "kiv.draft.weather_orb");
    EXPECT_EQ(forge.completions.targetOf(jobs[0]), "kiv.draft.weather_orb");
    auto& registry = desktop.app->shell().parts().registry;
    const std::set<std::string> targets { "kiv.draft.weather_orb", "kiv.draft.tide_clock", "kiv.draft.moon_dial" };
    auto dock = registry.dockOrder();
    for (const auto& id : targets) {
        EXPECT_TRUE(registry.app(id)) << id;
        EXPECT_TRUE(registry.isInstalled(id)) << id;
        EXPECT_NE(std::find(dock.begin(), dock.end(), id), dock.end()) << id;
    }
    // Each job opened its app; the last one opened is in front.
    ASSERT_TRUE(waitFor([&] {
        // Builds run side by side, so any of the three may finish last. The test accepts whichever
        // is in front.
        auto active = desktop.app->shell().parts().appHost.activeAppID();
        return active && targets.contains(*active);
    }));

    auto installed = forge.call("forge_installed_list", nlohmann::json::object())["installed"];
    ASSERT_EQ(installed.size(), 3u) << installed;
    auto id = installed[0]["id"].get<std::string>();
    EXPECT_EQ(desktop.tool("forge_uninstall", { { "id", id } }),
        "Uninstalled '" + id + "'. Note: the dylib remains loaded for this process; restart Kiv for a clean state.");
    // Repeating the call with the same id must be refused, and the count of 2 below shows that it
    // removed nothing more.
    EXPECT_EQ(desktop.tool("forge_uninstall", { { "id", id } }), "forge_uninstall: no installed module with id '" + id + "'.");
    EXPECT_EQ(forge.call("forge_installed_list", nlohmann::json::object())["installed"].size(), 2u);
}

TEST(ForgeInstallWiringTest, ThePublishedBundleToolsReadAndPatchWhatTheProgramPublished)
{
    ForgeDesktop forge;
    auto& desktop = forge.desktop;
    // The tail is 23 bytes: two 10-byte lines and three newlines. With 65,514 letters before it,
    // the page is one byte over 65,536, which is why the read below reports 1 byte elided.
    auto receipt = forge.publishDraft("Long Page", "Resources/page.html", std::string(65'537 - 23, 'p') + "\n<b>old</b>\n<b>old</b>\n");
    auto manifest = receipt.value("manifestURL", "");
    auto files = forge.call("forge_published_files", { { "manifest_path", manifest } });
    EXPECT_EQ(files["bundle_dir"], receipt["bundleDirectory"]);

    // 65,537 bytes in all.
    auto read = forge.call("forge_published_read", { { "manifest_path", manifest }, { "rel_path", "Resources/page.html" } });
    EXPECT_EQ(read["truncated"], true);
    EXPECT_NE(read["content"].get<std::string>().find("…[1 bytes elided to fit context]…"), std::string::npos);

    auto arguments = nlohmann::json { { "manifest_path", manifest }, { "rel_path", "Resources/page.html" }, { "old_string", "<b>old</b>" }, { "new_string", "<b>new</b>" } };
    EXPECT_EQ(desktop.tool("forge_published_patch", arguments),
        "forge_published_patch: `old_string` matches multiple locations in 'Resources/page.html' — include more surrounding context so the "
        "match is unique.");
    // Spanning both lines makes the match unique. The replacement is unchanged, so the two old
    // lines become one new line.
    arguments["old_string"] = "<b>old</b>\n<b>old</b>";
    auto patched = forge.call("forge_published_patch", arguments);
    // This test publishes but never installs, so there is no running module to update.
    EXPECT_EQ(patched["live_mod_updated"], false) << patched;
    EXPECT_EQ(patched["requiresReload"], true);
    // A missing backup field gives an empty path, which does not exist, so that case fails too.
    EXPECT_TRUE(fs::exists(patched.value("backup", "")));
    // Read again from disk after the patch. The page's bytes have changed, so the manifest must
    // carry fresh digests and a signature that covers them. The two checks below compare it with
    // the bundle as it now stands.
    auto signedManifest = nlohmann::json::parse(base::readFile(manifest).value_or(""), nullptr, false);
    EXPECT_TRUE(didodura::ManifestSigner::verify(signedManifest));
    EXPECT_EQ(signedManifest["fileDigests"], didodura::computeFileDigests(receipt.value("bundleDirectory", "")).value());
}

} // namespace
} // namespace kiv::desktop::test
