#include "KivBrain/Creative/CreativeProviderInstaller.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>

namespace kiv::brain {
namespace {

namespace fs = std::filesystem;
using Kind = ProviderInstallPhase::Kind;

// Gives two lowercase digits per byte, so a digest of 32 bytes becomes 64 characters. The 02 in
// the format keeps leading zeros: byte 10 is written "0a", not "a".
std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string text;
    for (auto byte : digest)
        text += fmt::format("{:02x}", byte);
    return text;
}

// Imitates the property list that attaching an image prints. The first entity has an empty mount
// point and the second carries the argument, so a reader has to pass over the empty one. The
// argument is inserted unescaped: a caller must write an ampersand as "&amp;".
std::string mountPlist(const std::string& mountPoint)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>system-entities</key>\n  <array>\n"
           "    <dict><key>content-hint</key><string>GUID_partition_scheme</string><key>mount-point</key><string></string></dict>\n"
           "    <dict><key>potentially-mountable</key><true/><key>mount-point</key><string>"
        + mountPoint + "</string></dict>\n  </array>\n</dict>\n</plist>\n";
}

// The id "painter" is also the key under which serve stores the pinned hash.
CreativeProvider providerWith(CreativeInstallMethod method)
{
    return { "painter", "Painter", CreativeCapability::imageGeneration, std::move(method), "paintbrush", "Paints", 100, "Painter" };
}

class CreativeProviderInstallerTest : public ::testing::Test {
protected:
    CreativeProviderInstallerTest()
    {
        fs::create_directories(applications);
        fs::create_directories(volume / "Painter Setup.app");
        // Nothing is really mounted. This folder plays the mounted volume, and the app to be
        // copied is already in it when the property list names it.
        base::writeFileAtomically((volume / "Painter Setup.app/binary").string(), "new build");
        // The disk-image tool stand-in records its arguments and answers the mount's property list.
        base::writeFileAtomically(temp.file("hdiutil"),
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + temp.file("hdiutil.calls") + "\"\n"
                + "[ \"$1\" = attach ] && cat \"" + temp.file("plist") + "\"\nexit 0\n",
            0700);
        // The script prints this file for attach alone and exits with 0 whatever it is asked.
        // Rewriting the file changes what the next mount reports.
        base::writeFileAtomically(temp.file("plist"), mountPlist(volume.string()));
        options.temporaryDirectory = temp.path();
        options.applicationsFolder = applications;
        options.diskImageTool = temp.file("hdiutil");
        options.caFile = server.caFile();
        // Jobs run beside the test's thread, so the list of phases is guarded by the mutex.
        options.onPhase = [this](const std::string&, const ProviderInstallPhase& phase) {
            std::lock_guard lock(mutex);
            seen.push_back(phase);
        };
    }

    CreativeProvider diskImageProvider(const std::string& path = "/Painter.dmg")
    {
        return providerWith({ CreativeInstallMethod::DmgDownload { server.url(path), "Painter Setup" } });
    }

    // Pins the hash of the body it serves, so a plain call prepares a download that passes the
    // check. Call it before the installer is built, since the pin goes into options.
    void serve(const std::string& body, int status = 200)
    {
        server.reply("GET", "/Painter.dmg", { .status = status, .body = body });
        options.pinnedSHA256["painter"] = sha256Hex(body);
    }

    // Builds a new installer from the current options on each call, so changes between calls take
    // effect and no phase carries over. The wait must come before the lookup, or the phase
    // returned could be one still in progress.
    ProviderInstallPhase installAndWait(const CreativeProvider& provider)
    {
        CreativeProviderInstaller installer(options);
        installer.install(provider);
        installer.waitForJobs();
        return installer.phases().at(provider.id);
    }

    // Reads the list without taking the mutex, so call it after waitForJobs has returned.
    std::vector<Kind> kinds()
    {
        std::vector<Kind> listed;
        for (const auto& phase : seen)
            listed.push_back(phase.kind);
        return listed;
    }

    // Gives an empty string when the tool was never run, because its log is created by the first
    // call.
    std::string hdiutilCalls() { return base::readFile(temp.file("hdiutil.calls")).value_or(""); }

    kiv::test::TempDir temp;
    kiv::test::TestHttpServer server { kiv::test::Transport::tls };
    // This path and the next are built from temp.path(), so they must stay declared after temp;
    // members are initialised in order of declaration.
    fs::path applications { fs::path(temp.path()) / "Applications" };
    fs::path volume { fs::path(temp.path()) / "Volumes" / "Painter" };
    CreativeProviderInstaller::Options options;
    std::mutex mutex;
    std::vector<ProviderInstallPhase> seen;
};

TEST_F(CreativeProviderInstallerTest, AVerifiedDownloadIsMountedCopiedOverTheOldAppAndVerified)
{
    serve(std::string(2'621'440, 'd'));
    fs::create_directories(applications / "Painter.app");
    base::writeFileAtomically((applications / "Painter.app/binary").string(), "old build");

    EXPECT_EQ(installAndWait(diskImageProvider()).kind, Kind::completed);

    EXPECT_EQ(kinds(), (std::vector<Kind> { Kind::idle, Kind::downloading, Kind::downloading, Kind::downloading, Kind::mounting,
                           Kind::copying, Kind::verifying, Kind::completed }));
    // The body is 2,621,440 bytes, or 2.5 MiB. The later two reports match 1 MiB and 2 MiB
    // received: 1,048,576 / 2,621,440 = 0.4, and twice that is 0.8. The tolerance leaves room for
    // the size of the network reads.
    EXPECT_EQ(seen[1].percent, 0.0);
    EXPECT_NEAR(seen[2].percent, 0.4, 0.02);
    EXPECT_NEAR(seen[3].percent, 0.8, 0.02);
    // The volume holds "Painter Setup.app", but its content arrives as "Painter.app", so the old
    // build is replaced and not joined by a second app.
    EXPECT_EQ(base::readFile((applications / "Painter.app/binary").string()).value_or(""), "new build");
    auto calls = hdiutilCalls();
    EXPECT_NE(calls.find("-nobrowse -noverify -plist\n"), std::string::npos) << calls;
    // Only the start of the download's name is checked; what follows the prefix isn't fixed by
    // this test.
    EXPECT_TRUE(calls.starts_with("attach " + temp.path() + "/painter-install-")) << calls;
    // Detaching uses the mount point read from the property list, not the path of the image.
    EXPECT_NE(calls.find("detach " + volume.string() + " -quiet\n"), std::string::npos) << calls;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_NE(entry.path().extension(), ".dmg") << "the disk image is removed";
}

TEST_F(CreativeProviderInstallerTest, UnverifiableDownloadsInstallNothing)
{
    // An empty path selects the provider with a plain http address; the other cases download from
    // the local server.
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string path;
        std::string reasonStart;
    };
    // serve pins the matching hash, so the cases that spoil the pin do so after calling it; in the
    // other order serve would overwrite their change. In the 404 case the pin fits the body, which
    // leaves the status alone to stop the install.
    std::vector<Case> cases {
        { "mismatch", [&] { serve("real bytes"); options.pinnedSHA256["painter"] = sha256Hex("other bytes"); }, "/Painter.dmg",
            "Download failed: SHA-256 mismatch" },
        { "no pin", [&] { serve("real bytes"); options.pinnedSHA256.clear(); }, "/Painter.dmg", "Download failed: no pinned SHA-256" },
        { "not found", [&] { serve("missing", 404); }, "/Painter.dmg", "Download failed: the server answered HTTP 404" },
        { "plain http", [&] { serve("real bytes"); }, "", "Bad URL: http://" },
    };
    fs::create_directories(applications / "Painter.app");
    for (const auto& [name, arrange, path, reasonStart] : cases) {
        SCOPED_TRACE(name);
        seen.clear();
        arrange();
        auto provider = path.empty() ? providerWith({ CreativeInstallMethod::DmgDownload { "http://example.com/Painter.dmg", "Painter" } })
                                     : diskImageProvider(path);
        auto phase = installAndWait(provider);
        EXPECT_EQ(phase.kind, Kind::failed);
        EXPECT_TRUE(phase.reason.starts_with(reasonStart)) << phase.reason;
        // An empty log shows that the install ended before the image was handed to the disk-image
        // tool.
        EXPECT_EQ(hdiutilCalls(), "");
        EXPECT_TRUE(fs::exists(applications / "Painter.app"));
    }
}

TEST_F(CreativeProviderInstallerTest, AFailedCopyKeepsTheInstalledAppAndAMissingMountFailsToMount)
{
    serve("image bytes");
    fs::create_directories(applications / "Painter.app");
    // This program ignores its arguments and exits with 1, so the mount succeeds and the copy is
    // the step that fails.
    options.copyTool = "/bin/false";

    auto phase = installAndWait(diskImageProvider());
    EXPECT_EQ(phase.reason, "Couldn't copy .app to " + applications.string());
    EXPECT_TRUE(fs::exists(applications / "Painter.app"));
    // A single entry means that the failed copy left no partial bundle beside the installed app.
    EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 1);

    // The tool still exits with 0 here, but both entities now have an empty mount point, so
    // success of the command alone doesn't count as a mount.
    base::writeFileAtomically(temp.file("plist"), mountPlist(""));
    EXPECT_EQ(installAndWait(diskImageProvider()).reason, "Failed to mount DMG");

    // This system has no disk-image tool at all.
    options.diskImageTool = temp.file("no-hdiutil");
    EXPECT_EQ(installAndWait(diskImageProvider()).reason, "Failed to mount DMG");
}

TEST_F(CreativeProviderInstallerTest, HomebrewFallsBackToEnvAndShowsTheStartOfItsError)
{
    std::vector<std::vector<std::string>> runs;
    // The first candidate doesn't exist and the second is a plain data file. Being present isn't
    // enough to be taken for brew, so the install falls back to looking it up through env.
    options.brewCandidates = { temp.file("no-brew"), temp.file("plist") };
    options.runTool = [&](const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> run { program };
        run.insert(run.end(), arguments.begin(), arguments.end());
        runs.push_back(run);
        return InstallToolResult { 1, "", std::string(300, 'e') };
    };

    auto phase = installAndWait(providerWith({ CreativeInstallMethod::HomebrewCask { "painter-cask" } }));

    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string> { "/usr/bin/env", "brew", "install", "--cask", "painter-cask" }));
    // The tool returned 300 characters of error text, and the reason keeps the first 280 after its
    // prefix.
    EXPECT_EQ(phase.reason, "brew install failed: " + std::string(280, 'e'));
    EXPECT_EQ(kinds(), (std::vector<Kind> { Kind::idle, Kind::downloading, Kind::failed }));
}

TEST_F(CreativeProviderInstallerTest, ABusyProviderIgnoresRequestsAndAFinishedOneStartsOver)
{
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    int runs = 0;
    // Holds the first run until the test opens the gate, so the second request surely arrives
    // while the provider is busy. Waiting releases gateMutex, which lets the test set the flag.
    // The flag stays true afterwards, so a later run passes straight through.
    options.runTool = [&](const std::string&, const std::vector<std::string>&) {
        std::unique_lock lock(gateMutex);
        ++runs;
        gate.wait(lock, [&] { return open; });
        return InstallToolResult {};
    };
    // One installer serves the whole test, because the busy state lives in it. It is declared
    // after the gate and the counter that runTool captures by reference, so it is destroyed before
    // them.
    CreativeProviderInstaller installer(options);
    auto provider = providerWith({ CreativeInstallMethod::HomebrewCask { "painter-cask" } });

    installer.install(provider);
    installer.install(provider);
    {
        std::lock_guard lock(gateMutex);
        // Set under the mutex, so the job can't find the flag false and then miss the notification
        // just before it begins to wait.
        open = true;
    }
    gate.notify_all();
    installer.waitForJobs();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(installer.phases().at("painter").kind, Kind::completed);

    installer.install(provider);
    installer.waitForJobs();
    EXPECT_EQ(runs, 2);

    auto later = providerWith({ CreativeInstallMethod::ComingSoon { "Install Pinokio first, then MusicGen from its catalog." } });
    later.id = "musicgen";
    installer.install(later);
    // Read without waiting for jobs: a provider that can't be installed yet has its failed phase
    // by the time install returns.
    EXPECT_EQ(installer.phases().at("musicgen"), ProviderInstallPhase::failed("Install Pinokio first, then MusicGen from its catalog."));
}

TEST(ProviderInstallPhaseTest, CodesAsOneKeyedObject)
{
    for (const auto& phase : { ProviderInstallPhase {}, ProviderInstallPhase::downloading(0.25), ProviderInstallPhase::failed("nope"),
             ProviderInstallPhase { Kind::verifying, 0, {} } }) {
        auto decoded = providerInstallPhaseFromJson(toJson(phase));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, phase);
    }
    EXPECT_EQ(toJson(ProviderInstallPhase::downloading(0.25)).dump(), R"({"downloading":{"percent":0.25}})");
    // The phase's name is the object's only key, so an object with no key or with two can't be
    // read as one phase.
    for (auto bad : { R"({})", R"({"idle":{},"completed":{}})" })
        EXPECT_EQ(providerInstallPhaseFromJson(nlohmann::json::parse(bad)).error().message, "Invalid number of keys found, expected one.");
}

TEST(MountPointTest, ReadsTheFirstEntityWithAMountPoint)
{
    // The empty mount point of the first entity is passed over, and "&amp;" comes back as a plain
    // ampersand.
    EXPECT_EQ(CreativeProviderInstaller::parseMountPoint(mountPlist("/Volumes/A &amp; B")), "/Volumes/A & B");
    // When no entity has a mount point the answer is nullopt, not an empty string. Valid markup
    // without entities and text that isn't markup end the same way.
    EXPECT_EQ(CreativeProviderInstaller::parseMountPoint(mountPlist("")), std::nullopt);
    EXPECT_EQ(CreativeProviderInstaller::parseMountPoint("<plist><dict><key>other</key><array/></dict></plist>"), std::nullopt);
    EXPECT_EQ(CreativeProviderInstaller::parseMountPoint("not a plist"), std::nullopt);
}

} // namespace
} // namespace kiv::brain
