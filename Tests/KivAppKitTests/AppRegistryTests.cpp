/*
 * Runs the app registry over a temporary folder and checks three results of each call: what the
 * registry reports, the JSON lists it leaves on disk, and the notifications it posts. The fixture
 * builds the registry on first use, so a test can write the installed and dock files beforehand.
 * Notifications pass through a main queue that the test drains by hand, so none arrives until
 * drainNotifications() runs. Module data is followed on the real file system, between the modules
 * folder and the archive of uninstalled ones.
 */
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv::appkit;
namespace fs = std::filesystem;

namespace {

// Counts lifecycle calls. The test holds its own shared pointer, so the counters can still be read
// after the registry has uninstalled the app.
struct RecordingApp : KivApp {
    explicit RecordingApp(std::string appId)
        : m_id(std::move(appId))
    {
    }
    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_id; }
    std::string icon() const override { return "sparkles"; }
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }
    void unload() override { ++unloads; }

    int activations = 0;
    int deactivations = 0;
    int unloads = 0;

private:
    std::string m_id;
};

class AppRegistryTest : public ::testing::Test {
protected:
    AppRegistryTest()
    {
        paths.installedFile = dir.file("kiv/installed_apps.json");
        paths.modulesDirectory = dir.file("data/modules");
        paths.uninstalledDirectory = dir.file("data/uninstalled");
    }

    // Built on the first call with the paths as they stand then, and the same instance is returned
    // afterwards, so state carries over between the calls of one test.
    KivAppRegistry& registry()
    {
        if (!m_registry)
            m_registry = std::make_unique<KivAppRegistry>(paths, center, mainQueue);
        return *m_registry;
    }

    // Takes the list and leaves it empty, so each call returns only what arrived since the
    // previous one. Asserting on its size therefore covers exactly the steps in between.
    std::vector<nlohmann::json> drainNotifications()
    {
        mainQueue.drain();
        return std::exchange(notifications, {});
    }

    static std::vector<std::string> readList(const std::string& path)
    {
        return kiv::json::parse(kiv::base::readFile(path).value()).value().get<std::vector<std::string>>();
    }

    // The ASSERT macros need a function returning void. When one fails it leaves this helper only,
    // and the calling test runs on.
    void writeList(const std::string& path, const std::vector<std::string>& ids)
    {
        ASSERT_TRUE(kiv::base::createDirectories(kiv::base::parentDirectory(path)));
        ASSERT_TRUE(kiv::base::writeFileAtomically(path, kiv::json::dump(nlohmann::json(ids))));
    }

    // The fixture hands the registry no path for the dock order; it is expected beside the
    // installed file under this name.
    std::string dockFile() const { return dir.file("kiv/dock_order.json"); }

    // Declaration order matters, because members are destroyed in reverse: the registry first,
    // then the observer token, then the list its callback appends to, and the folder last.
    kiv::test::TempDir dir;
    KivAppRegistryPaths paths;
    kiv::notify::NotificationCenter center;
    kiv::ManualMainQueue mainQueue;
    std::vector<nlohmann::json> notifications;
    // Keeps only the payload of each notification, which is what the tests compare.
    kiv::notify::ObserverToken token = center.addObserver(KivAppRegistry::kInstalledAppsDidChange,
        [this](const kiv::notify::Notification& n) { notifications.push_back(n.userInfo); });

private:
    std::unique_ptr<KivAppRegistry> m_registry;
};

} // namespace

TEST_F(AppRegistryTest, AFreshSeedWritesTheSortedDefaultsAndTheDefaultDockOrderAndNotifiesOnce)
{
    registry().seedDefaultsIfNeeded();
    EXPECT_TRUE(notifications.empty()) << "the notification waits for the main queue";

    // The two files differ in order: the installed list is sorted by id, while the dock file keeps
    // the default order as it is.
    auto installed = readList(paths.installedFile);
    auto sorted = KivAppRegistry::defaultDockOrderIDs();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(installed, sorted);
    EXPECT_EQ(readList(dockFile()), KivAppRegistry::defaultDockOrderIDs());
    auto posted = drainNotifications();
    ASSERT_EQ(posted.size(), 1u);
    // Seeding posts an empty payload; installing a single app names its id instead.
    EXPECT_TRUE(posted[0].empty());

    // With everything already in place, a second seeding posts nothing.
    registry().seedDefaultsIfNeeded();
    EXPECT_TRUE(drainNotifications().empty());
}

TEST_F(AppRegistryTest, TheEarlierFolderIsAdoptedOnlyWhileTheRegistryHasNoInstalledFile)
{
    auto earlier = dir.file("earlier");
    // Deliberately not in sorted order, so the later check of the adopted file can tell a plain
    // carry-over from a sorted rewrite.
    writeList(earlier + "/installed_apps.json", { "kiv.chats", "com.example.kept" });
    writeList(earlier + "/dock_order.json", { "com.example.kept", "kiv.chats" });
    adoptEarlierRegistryFiles(earlier, paths);
    EXPECT_EQ(registry().installedIDs(), (std::set<std::string> { "com.example.kept", "kiv.chats" }));
    EXPECT_EQ(readList(dockFile()), (std::vector<std::string> { "com.example.kept", "kiv.chats" }));

    // Once the registry has its own file, the earlier one is not read again.
    writeList(earlier + "/installed_apps.json", { "kiv.memory" });
    adoptEarlierRegistryFiles(earlier, paths);
    EXPECT_EQ(readList(paths.installedFile), (std::vector<std::string> { "kiv.chats", "com.example.kept" }));
    EXPECT_EQ(readList(earlier + "/dock_order.json"), (std::vector<std::string> { "com.example.kept", "kiv.chats" })) << "the earlier files stay";

    // Nothing earlier: nothing is written.
    KivAppRegistryPaths fresh { .installedFile = dir.file("fresh/installed_apps.json"), .modulesDirectory = {}, .uninstalledDirectory = {} };
    // Checks the parent folder rather than the file, so even an empty folder left behind would
    // fail.
    adoptEarlierRegistryFiles(dir.file("nowhere"), fresh);
    EXPECT_FALSE(kiv::base::fileExists(dir.file("fresh")));
}

TEST_F(AppRegistryTest, SeedingPlacesMissingDefaultsBetweenNeighboursAndDropsTheRetiredId)
{
    writeList(paths.installedFile, { "kiv.settings", "ai.qavo.apps.knowledge-wiki" });
    // kiv.didodura stands in the dock file but not in the installed one, and it must be gone from
    // the order after seeding.
    writeList(dockFile(), { "kiv.settings", "kiv.didodura", "ai.qavo.apps.knowledge-wiki" });
    registry().seedDefaultsIfNeeded();
    // Two ids were installed and ten are expected, so eight defaults are added by this one call.
    EXPECT_EQ(registry().dockOrder(), (std::vector<std::string> { "ai.qavo.apps.knowledge-wiki", "kiv.settings", "ai.qavo.apps.canvas",
                                          "kiv.memory", "kiv.agents", "kiv.chats", "ai.qavo.apps.creations", "kiv.virurodo",
                                          "kiv.activity", "kiv.models" }));
    EXPECT_EQ(readList(dockFile()), registry().dockOrder());
    // Eight additions still make a single notification.
    EXPECT_EQ(drainNotifications().size(), 1u);
}

TEST_F(AppRegistryTest, AllListsInstalledRegisteredAppsInDockOrderThenByRegistration)
{
    writeList(paths.installedFile, { "a", "b", "c", "ghost" });
    // Each entry tests one rule. c leads, ghost is installed but has no registered app and is
    // skipped, the second c is ignored, and a follows. b is missing here, so it comes last, which
    // gives c, a, b.
    writeList(dockFile(), { "c", "ghost", "c", "a" });
    for (auto id : { "a", "b", "c", "uninstalled" })
        registry().registerApp(std::make_shared<RecordingApp>(id));
    std::vector<std::string> ids;
    for (const auto& app : registry().all())
        ids.push_back(app->id());
    EXPECT_EQ(ids, (std::vector<std::string> { "c", "a", "b" }));
    // The catalog counts registered apps whether installed or not, so "uninstalled" is included
    // and ghost is not.
    EXPECT_EQ(registry().catalogCount(), 4u);

    auto posted = drainNotifications();
    ASSERT_EQ(posted.size(), 3u) << "each installed app announces itself when it registers";
    EXPECT_EQ(posted[0][KivAppRegistry::kNewlyInstalledIDKey], "a");

    // The unknown id is not kept, and the installed apps that have a registration fill the list in
    // its place. ghost stays out although the installed file names it.
    registry().setDockOrder({ "nope" });
    EXPECT_EQ(readList(dockFile()), (std::vector<std::string> { "a", "b", "c" }));
}

TEST_F(AppRegistryTest, InstallNeedsARegisteredAppAndUninstallThenInstallRestoresTheNewestSnapshot)
{
    auto module = std::make_shared<RecordingApp>("ai.qavo.mod.halftone");
    // Installing fails while no app with this id is registered.
    EXPECT_FALSE(registry().install(module->id()));
    registry().registerApp(module);
    ASSERT_TRUE(registry().install(module->id()));
    // Installing again reports success but does not activate the app a second time, as the count
    // of 1 shows.
    EXPECT_TRUE(registry().install(module->id()));
    EXPECT_EQ(module->activations, 1);
    EXPECT_EQ(readList(dockFile()), (std::vector<std::string> { module->id() }));

    auto live = fs::path(paths.modulesDirectory) / module->id();
    auto archive = fs::path(paths.uninstalledDirectory) / module->id();
    // A snapshot made by hand and older than the one uninstalling will take, so the later install
    // has two to choose from.
    fs::create_directories(archive / "2020-01-01T00-00-00Z");
    std::ofstream(archive / "2020-01-01T00-00-00Z" / "data.txt") << "old";
    fs::create_directories(live);
    std::ofstream(live / "data.txt") << "newest";

    ASSERT_TRUE(registry().uninstall(module->id()));
    EXPECT_EQ(module->deactivations, 1);
    EXPECT_EQ(module->unloads, 1);
    EXPECT_FALSE(fs::exists(live));
    // Uninstalling also removes the app from the catalog. That is why a second uninstall fails and
    // the app has to be registered again before it can be installed.
    EXPECT_EQ(registry().catalogCount(), 0u);
    EXPECT_FALSE(registry().uninstall(module->id()));

    registry().registerApp(module);
    fs::create_directories(live);
    // Live data written before the install must give way to the restored snapshot; otherwise the
    // file would read "scratch".
    std::ofstream(live / "data.txt") << "scratch";
    ASSERT_TRUE(registry().install(module->id()));
    std::ifstream restored(live / "data.txt");
    std::string text;
    restored >> text;
    EXPECT_EQ(text, "newest");
    EXPECT_TRUE(fs::exists(archive / "2020-01-01T00-00-00Z" / "data.txt")) << "older snapshots stay archived";
}

TEST_F(AppRegistryTest, ForcedRemovalAndCoreInstallKeepTheDockInShape)
{
    registry().seedDefaultsIfNeeded();
    drainNotifications();
    // Removing an id that is not installed returns false and posts nothing.
    EXPECT_FALSE(registry().forceRemoveInstalledID("kiv.nothing"));
    EXPECT_TRUE(drainNotifications().empty());

    ASSERT_TRUE(registry().forceRemoveInstalledID("kiv.chats"));
    EXPECT_FALSE(registry().isInstalled("kiv.chats"));
    // Works although this test registers no app at all, unlike install(), which needs one.
    registry().ensureCoreInstalled("kiv.chats");
    // The id returns to its default place in the dock, not to the end.
    EXPECT_EQ(registry().dockOrder(), KivAppRegistry::defaultDockOrderIDs());
    auto posted = drainNotifications();
    // One notification for the removal and one for the install, in that order, so the new id is
    // looked up in the second.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1][KivAppRegistry::kNewlyInstalledIDKey], "kiv.chats");
    // The id has no registered app here and still counts as public.
    EXPECT_EQ(registry().visibility("kiv.chats"), AppVisibility::isPublic);
}
