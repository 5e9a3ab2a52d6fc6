// The assistant's install tools over a real loader, app registry, install
// gate and worker pool, with the module build done by a stand-in toolchain:
// the queued answer, the job's way to installed or failed, its
// notifications, the status reads, uninstall and the installed list.

#include "LoaderTestSupport.h"

#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Files.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivDidOdura/Tools/ForgeInstallTools.h"
#include "KivDidOdura/Tools/ForgeJobRegistry.h"
#include "KivDidOdura/Tools/ForgeWorkerPool.h"
#include "KivKeychain/FileKeychain.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace kiv::didodura::test {
namespace {

// The forge notifications posted while it lives, by name.
class ForgeNotifications {
public:
    // The observers capture this and may be called on a worker's thread while the test thread
    // reads, so the list is touched under the mutex and each post wakes the waiting test.
    ForgeNotifications()
    {
        for (const char* name : { ForgeInstallTools::kStarted, ForgeInstallTools::kCompleted, ForgeInstallTools::kFailed }) {
            m_tokens.push_back(notify::NotificationCenter::defaultCenter().addObserver(name, [this](const notify::Notification& posted) {
                std::lock_guard lock(m_mutex);
                m_posted.emplace_back(posted.name, posted.userInfo);
                m_changed.notify_all();
            }));
        }
    }
    // The user info of the job's completed or failed notification.
    std::pair<std::string, nlohmann::json> awaitEnd(const std::string& jobId)
    {
        std::unique_lock lock(m_mutex);
        std::pair<std::string, nlohmann::json> end;
        // The condition is checked before the first wait, so an end that was posted before this
        // call is found as well. If none comes within 60 seconds the pair stays empty, and the
        // caller's check of the name fails instead of the test hanging.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& [name, info] : m_posted) {
                // A started notification carries no job id and does not end a job, so it is passed
                // over by name.
                if (name != ForgeInstallTools::kStarted && info.value("jobId", "") == jobId) {
                    end = { name, info };
                    return true;
                }
            }
            return false;
        });
        return end;
    }
    std::vector<std::pair<std::string, nlohmann::json>> all()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it while further
        // notifications arrive.
        return m_posted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, nlohmann::json>> m_posted;
    // Declared last and so destroyed first, while the mutex and the list that the observers use
    // still exist.
    std::vector<Subscription> m_tokens;
};

// Joins the tools to real parts that share one temporary home. A test calls makeTools() first,
// since loader and tools are null until then; it then starts a job through call() and waits for
// its end through m_notes before it looks at what the job left behind.
class ForgeInstallToolsTest : public ::testing::Test {
protected:
    LoaderHome m_home;
    std::unique_ptr<ModuleLoader> m_loader;
    keychain::FileKeychain m_keychain { m_home.home.path() };
    PublishingIdentity m_identity { m_keychain };
    VirUrodoGate m_gate { VirUrodoGate::Locations::resolve(m_home.home.path(), std::nullopt), m_identity, [](const std::string&) { } };
    ForgeJobRegistry m_jobs;
    ForgeWorkerPool m_pool;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::vector<std::string> m_opened;
    // Read at each call of the pre-flight, so a test can set a reason after the tools are made.
    // Empty means that the bundle passes.
    std::optional<std::string> m_preflightReason;
    std::unique_ptr<ForgeInstallTools> m_tools;
    // Listens from before the test body runs, so the started notification of the first install is
    // not missed.
    ForgeNotifications m_notes;

    // The number matches KIV_FIXTURE_VARIANT: 0 registers its app, 1 has no entry point, 3 answers
    // the channels itself and 4 succeeds without registering anything. A second call replaces the
    // loader that the earlier tools refer to, so earlier jobs must have ended by then.
    void makeTools(int variant)
    {
        m_home.useFakeToolchain(variant);
        m_loader = m_home.makeLoader();
        m_tools = std::make_unique<ForgeInstallTools>(ForgeInstallTools::Dependencies {
            .loader = *m_loader,
            .gate = m_gate,
            .registry = m_home.registry,
            .jobs = m_jobs,
            .pool = m_pool,
            .center = notify::NotificationCenter::defaultCenter(),
            .structuralPreflight = [this](const std::string&) { return m_preflightReason; },
            .openInDock =
                [this](const std::string& id, const std::function<void()>& opened) {
                    m_opened.push_back(id);
                    // Reports the app as opened at once, which is what lets the job log the
                    // opening and name the app in its status.
                    opened();
                },
            .homeDirectory = m_home.home.path(),
            .catalogueAddress = "https://catalogue.test/catalog.json",
            .log =
                [this](const std::string& line) {
                    std::lock_guard lock(m_logMutex);
                    m_log.push_back(line);
                },
        });
    }

    void TearDown() override
    {
        // The pool stops first because its jobs use the loader; shutting the loader down under a
        // running job would pull it away. The loader is null if makeTools() was not reached.
        m_pool.stop();
        if (m_loader)
            m_loader->shutdown();
    }

    std::string published(const std::string& as, const std::string& fields = {})
    {
        // Puts the bundle in the published-modules tree, which the gate accepts without a store
        // signature, and answers the path of its manifest.
        return m_home.copyBundle("Hello", m_home.directories.publishedModules, as, fields.empty() ? "" : m_home.manifestWith(fields));
    }

    // The sentence of a refused call; a call that worked shows as one that was not refused.
    static std::string refusal(const Expected<std::string>& answer) { return answer ? "(not refused) " + *answer : answer.error().message; }
    // Gives the text whether the call worked or was refused, so a test that uses it does not learn
    // which of the two happened.
    static std::string said(const Expected<std::string>& answer) { return answer ? *answer : answer.error().message; }

    nlohmann::json call(Expected<std::string> (ForgeInstallTools::*tool)(const nlohmann::json&), const nlohmann::json& arguments)
    {
        // The arrow-star operator is not defined for unique_ptr, hence the plain pointer.
        auto text = said((m_tools.get()->*tool)(arguments));
        auto parsed = kiv::json::parse(text);
        EXPECT_TRUE(parsed) << text;
        // Text that is no JSON has already failed the test above; the null value lets the
        // comparisons that follow run and fail on their own.
        return parsed ? *parsed : nlohmann::json {};
    }
};

TEST_F(ForgeInstallToolsTest, AnInstallAnswersQueuedAtOnceAndItsJobInstallsOpensAndAnnounces)
{
    makeTools(0);
    auto manifest = published("kiv.draft.prebuilt/2026-01-01T00-00-00Z", R"("targetAppId":"kiv.draft.prebuilt","trust":"author-signed")");
    // The tilde is this user's home; the path is reported expanded.
    auto relative = "~" + manifest.substr(m_home.home.path().size());

    auto answer = call(&ForgeInstallTools::install, nlohmann::json { { "manifest_path", relative } });
    EXPECT_EQ(answer["status"], "queued");
    EXPECT_EQ(answer["manifestPath"], manifest);
    EXPECT_EQ(answer["message"], "Build started in background — listen for kiv.forge.completed.");
    auto jobId = answer["job_id"].get<std::string>();
    ASSERT_TRUE(Uuid::parse(jobId));
    auto early = call(&ForgeInstallTools::installStatus, nlohmann::json { { "job_id", jobId } });
    // The pool works on its own threads, so the job may or may not have been picked up by now;
    // both answers are right.
    EXPECT_TRUE(early["status"] == "queued" || early["status"] == "building") << early;
    EXPECT_EQ(early["manifestPath"], manifest);

    auto [name, info] = m_notes.awaitEnd(jobId);
    ASSERT_EQ(name, ForgeInstallTools::kCompleted) << info;
    EXPECT_EQ(info["targetAppID"], "kiv.draft.prebuilt");
    // The started notification holds the manifest path alone and comes first, before the job's
    // end.
    EXPECT_EQ(m_notes.all().front(), std::make_pair(std::string(ForgeInstallTools::kStarted), nlohmann::json { { "manifestPath", manifest } }));
    // The app is opened before the completed notification is posted, so the list is already filled
    // here.
    EXPECT_EQ(m_opened, std::vector<std::string> { "kiv.draft.prebuilt" });
    EXPECT_TRUE(m_home.registry.isInstalled("kiv.draft.prebuilt"));

    // The status turns installed right after the notification.
    nlohmann::json status = nlohmann::json::object();
    // The number of polls is bounded, so a status that does not change fails the check below
    // instead of looping for good. The value starts as an object because value() throws on a null
    // one.
    for (int poll = 0; poll < 1000 && status.value("status", "") != "installed"; ++poll)
        status = call(&ForgeInstallTools::installStatus, nlohmann::json { { "job_id", jobId } });
    EXPECT_EQ(status["status"], "installed");
    EXPECT_EQ(status["autoInstalled"], nlohmann::json::array({ "kiv.draft.prebuilt" }));
    EXPECT_EQ(status["openedInDock"], "kiv.draft.prebuilt");
    EXPECT_EQ(status["targetAppID"], "kiv.draft.prebuilt");
    // The name is the bundle's; the app that the library registers calls itself "Prebuilt".
    EXPECT_EQ(status["displayName"], "Hello");
    auto rows = m_loader->installed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(status["id"], rows[0].id.text());
    EXPECT_EQ(status["dylibPath"], rows[0].dylibPath);
    // The log is written from the job's thread, so it is read under the same mutex.
    std::lock_guard lock(m_logMutex);
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), "[DidOdura] forge_install[" + jobId + "]: install(id: kiv.draft.prebuilt) → true"), m_log.end());
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), "[DidOdura] forge_install[" + jobId + "]: auto-opened kiv.draft.prebuilt"), m_log.end());
}

TEST_F(ForgeInstallToolsTest, FailedJobsCarryTheSameTextInStatusAndNotification)
{
    struct Case {
        int variant;
        std::string expected;
    };
    // Variant 4 returns success but registers nothing, hence the empty newIds. For variant 1 the
    // empty text means that the exact sentence is not compared, just that the error names the
    // missing entry point.
    for (const auto& [variant, expected] : std::vector<Case> {
             { 4, "Module built but registry refused to register it (id=kiv.draft.hello, newIds=[]). Likely duplicate id or validation failure." },
             { 1, "" },
         }) {
        makeTools(variant);
        auto manifest = published("kiv.draft.hello/variant-" + std::to_string(variant));
        auto jobId = call(&ForgeInstallTools::install, nlohmann::json { { "manifest_path", manifest } })["job_id"].get<std::string>();
        // Notifications of both rounds pile up in m_notes, so the job id is what picks out the
        // right one.
        auto [name, info] = m_notes.awaitEnd(jobId);
        ASSERT_EQ(name, ForgeInstallTools::kFailed) << variant;
        nlohmann::json status = nlohmann::json::object();
        // As with an installed job, the status may change slightly after the notification, so it
        // is polled before the two texts are compared. This also makes sure that the job is done
        // before the next round replaces the loader.
        for (int poll = 0; poll < 1000 && status.value("status", "") != "failed"; ++poll)
            status = call(&ForgeInstallTools::installStatus, nlohmann::json { { "job_id", jobId } });
        EXPECT_EQ(status["error"], info["error"]);
        if (!expected.empty())
            EXPECT_EQ(info["error"], expected);
        else
            EXPECT_NE(info["error"].get<std::string>().find("kiv_module_main"), std::string::npos) << info;
    }
}

TEST_F(ForgeInstallToolsTest, RefusalsAnswerTheirSentenceAndStartNoJob)
{
    makeTools(0);
    auto elsewhere = m_home.copyBundle("Hello", m_home.home.path() + "/Downloads", "Hello");
    auto quarantined = m_home.copyBundle("Hello", m_home.directories.storeQuarantine, "Hello");
    auto inside = published("kiv.draft.hello/s");
    // A number in place of a path is treated like a missing path.
    EXPECT_EQ(refusal(m_tools->install(nlohmann::json { { "manifest_path", 7 } })),
        "forge_install requires a non-empty `manifest_path` (the absolute path to a bundle's manifest.json).");
    // Lying in the store's quarantine folder is not enough: without a signature, that bundle gets
    // the same refusal as one from Downloads.
    for (const auto& path : { elsewhere, quarantined }) {
        EXPECT_EQ(refusal(m_tools->install(nlohmann::json { { "manifest_path", path } })),
            "forge_install refused: bundle is not from the user's local published-modules tree and lacks a valid Vir Urodo signature. All "
            "module distribution flows through https://catalogue.test/catalog.json.");
    }
    // Set only now, so the two refusals above come from the gate. The bundle used next passes the
    // gate by its place, which leaves the pre-flight as the one thing to stop it.
    m_preflightReason = "no `kiv_module_main` entry point in Sources/.";
    EXPECT_EQ(refusal(m_tools->install(nlohmann::json { { "manifest_path", inside } })), "forge_install refused (structural pre-flight): no `kiv_module_main` entry point in Sources/.");
    // Two bundles outside the tree and one stopped by the pre-flight make three; the call with the
    // number 7 is not announced.
    EXPECT_EQ(m_notes.all().size(), 3u) << "every call with a path is announced, none fails a job";
    // An empty build log shows that the refusals came before the toolchain was run.
    EXPECT_EQ(m_home.buildLog(), "");
}

#ifdef KIV_MODHOST_PROGRAM
// Needs the module host program, so it is compiled only where the build names one.
TEST_F(ForgeInstallToolsTest, AVerifiedStoreBundleLosesItsDownloadMarkAndRunsInAModuleHost)
{
    // The library's channel lists two apps, "a" and "b", and the second has no display name. The
    // manifest names "a" as its target, the complete one.
    makeTools(3);
    auto manifest = m_home.copyBundle("Hello", m_home.directories.storeQuarantine, "Lister", m_home.manifestWith(R"("targetAppId":"a","trust":"author-signed")"));
    auto bundle = std::filesystem::path(manifest).parent_path().string();
    auto parsed = kiv::json::parse(base::readFile(manifest).value()).value();
    // The digests go into the manifest before it is signed, so the signature covers them too.
    // Added afterwards, they would change what was signed.
    parsed[std::string(kFileDigestsField)] = computeFileDigests(bundle).value();
    ASSERT_TRUE(base::writeFileAtomically(manifest, kiv::json::dump(ManifestSigner(m_identity).sign(parsed).value())));
    auto source = bundle + "/Sources/ModuleEntry.cpp";
    // The mark is set after signing and leaves the file's contents as they were, so the digests
    // still match. Its value is nine bytes long, without a closing zero.
    if (::setxattr(source.c_str(), "user.xdg.origin.url", "https://x", 9, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    // Makes sure that the mark is seen before the install; otherwise its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(hasQuarantineXattr(source));

    auto jobId = call(&ForgeInstallTools::install, nlohmann::json { { "manifest_path", manifest } })["job_id"].get<std::string>();
    auto [name, info] = m_notes.awaitEnd(jobId);
    EXPECT_EQ(name, ForgeInstallTools::kCompleted) << info;
    EXPECT_FALSE(hasQuarantineXattr(source));
    auto rows = m_loader->installed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].loadMode, ModuleLoadMode::xpc);
}
#endif

TEST_F(ForgeInstallToolsTest, StatusAnswersForMissingUnknownAndDroppedIds)
{
    makeTools(0);
    EXPECT_EQ(refusal(m_tools->installStatus(nlohmann::json::object())), "forge_install_status requires a non-empty `job_id`.");
    auto unknown = call(&ForgeInstallTools::installStatus, nlohmann::json { { "job_id", "nope" } });
    EXPECT_EQ(unknown["status"], "unknown");
    EXPECT_EQ(unknown["note"],
        "No record of this job_id in this process. Either it predates the most recent restart (job state is in-memory only), or the id was "
        "never returned by forge_install.");
    // The loop runs to kMaxJobs inclusive and so adds one job too many. The oldest, job-0, is
    // dropped, and job-1 is the oldest still kept.
    for (std::size_t index = 0; index <= ForgeJobRegistry::kMaxJobs; ++index)
        m_jobs.set("job-" + std::to_string(index), ForgeJobStatus::queued("/m"));
    // A dropped id is refused with a sentence of its own, unlike "nope" above, which was asked
    // about while the registry was still empty.
    EXPECT_EQ(refusal(m_tools->installStatus(nlohmann::json { { "job_id", "job-0" } })), "forge_install_status: no job with id 'job-0'.");
    EXPECT_EQ(call(&ForgeInstallTools::installStatus, nlohmann::json { { "job_id", "job-1" } })["status"], "queued");
}

TEST_F(ForgeInstallToolsTest, UninstallForgetsAnInstalledModuleOnceAndTheListFollows)
{
    makeTools(0);
    EXPECT_EQ(call(&ForgeInstallTools::installedList, nlohmann::json::object()), (nlohmann::json { { "installed", nlohmann::json::array() } }));
    // Installs through the loader directly, so there is no job to wait for and the row is at hand
    // to compare with the list.
    auto row = m_loader->install(published("kiv.draft.hello/s"), std::nullopt);
    ASSERT_TRUE(row) << row.error().description();
    auto list = call(&ForgeInstallTools::installedList, nlohmann::json::object());
    ASSERT_EQ(list["installed"].size(), 1u);
    auto shown = list["installed"][0];
    // Pins the number of fields, so adding one to the listing has to be matched here.
    EXPECT_EQ(shown.size(), 8u) << shown;
    EXPECT_EQ(shown["id"], row->id.text());
    EXPECT_EQ(shown["installedAt"], time::iso8601(row->installedAt));
    EXPECT_EQ(shown["shadowPackageDir"], row->shadowPackageDir);

    // The id is accepted in lower case, and the answers repeat it as the caller wrote it.
    auto lower = text::lowercased(row->id.text());
    EXPECT_EQ(said(m_tools->uninstall(nlohmann::json { { "id", lower } })),
        "Uninstalled '" + lower + "'. Note: the dylib remains loaded for this process; restart Kiv for a clean state.");
    // The same id is still well formed but no longer installed, so it gets another sentence than
    // text that is no UUID at all.
    EXPECT_EQ(refusal(m_tools->uninstall(nlohmann::json { { "id", lower } })), "forge_uninstall: no installed module with id '" + lower + "'.");
    EXPECT_EQ(refusal(m_tools->uninstall(nlohmann::json { { "id", "not-a-uuid" } })), "forge_uninstall: pass a valid UUID `id` from forge_installed_list.");
    EXPECT_EQ(call(&ForgeInstallTools::installedList, nlohmann::json::object())["installed"], nlohmann::json::array());
}

} // namespace
} // namespace kiv::didodura::test
