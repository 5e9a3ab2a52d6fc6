/*
 * Tests the installing of Ollama, the pulling and deleting of its models, and the choice of a
 * model for the machine. The installer tests run a real installer and HTTP client against a
 * scripted local server, while a recording backend takes the place of finding, downloading and
 * starting the program. Waits hang on a manual clock, so an install that has to wait must run on
 * another thread while the test moves the time. The later tests use the Linux classes themselves,
 * with temporary folders, real child processes, tar and a TLS server.
 */
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivHttp/HttpClient.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/SetupConcierge.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

namespace kiv::onboarding {
namespace {

using InstallPhase = OllamaInstaller::Phase;
using PullPhase = OllamaInstaller::PullPhase;

// Finds what it was given, unpacks the program it was given, and records
// each start.
class RecordingBackend final : public OllamaInstallBackend {
public:
    std::optional<std::string> findServer() override { return installed; }
    bool hasArchive() const override { return unpacked.has_value(); }
    // Reports one fixed fraction before it fails or succeeds, so progress can be checked exactly.
    // Nothing is written at the path it returns.
    Expected<std::string> downloadArchive(const std::function<void(double)>& onProgress) override
    {
        onProgress(0.375);
        if (!downloadFailure.empty())
            return fail(downloadFailure);
        return std::string("/tmp/ollama.tgz");
    }
    // Ignores the path and needs `unpacked` to be set, which `hasArchive` tells the installer
    // beforehand.
    Expected<std::string> unpackArchive(const std::string&) override { return *unpacked; }
    Expected<void> startServer(const std::string& program) override
    {
        // The start is recorded before `onStart` runs, and `onStart` runs before the call returns,
        // so a test can bring the fake server up as part of the start.
        started.push_back(program);
        if (onStart)
            onStart();
        return {};
    }
    void stopServer() override { ++stops; }

    std::optional<std::string> installed;
    // Three cases: no value means no archive is configured, a held error means the archive won't
    // unpack, and a held string is the unpacked program's path.
    std::optional<Expected<std::string>> unpacked;
    std::string downloadFailure;
    std::function<void()> onStart;
    std::vector<std::string> started;
    int stops { 0 };
};

// An installer over a fake Ollama on 127.0.0.1, its waits on a hand-driven clock.
struct InstallerPlace {
    // Only the first entry counts as an installed chat model: the second is an embedding model and
    // the third has no "name".
    static constexpr std::string_view kTags = R"({"models":[{"name":"qwen2.5:7b"},{"name":"nomic-embed-text:latest"},{"model":"nameless"}]})";

    // The server answers its model list, which is how it is seen to run.
    void serverUp() { ollama.reply("GET", "/api/tags", { .body = std::string(kTags) }); }

    // Runs a whole install and returns the phases it went through. `ensureInstalled` blocks in its
    // pauses, so it runs on its own thread while this one moves the clock.
    std::vector<InstallPhase> phasesOfInstall()
    {
        auto run = std::async(std::launch::async, [&] { installer.ensureInstalled(); });
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (run.wait_for(std::chrono::seconds(0)) != std::future_status::ready && std::chrono::steady_clock::now() < giveUp) {
            // Time moves only while a wait is pending, one pause at a time, so the clock doesn't
            // run ahead while a probe is still being answered.
            if (clock.pending() > 0)
                clock.advance(OllamaInstaller::kDaemonPause);
            std::this_thread::yield();
        }
        run.get();
        return phases;
    }

    // Probing and listing use the same route, so the count also includes the reading of the model
    // list once the server is up.
    int livenessProbes() const
    {
        auto requests = ollama.requests();
        return static_cast<int>(std::ranges::count_if(requests, [](const auto& request) { return request.method == "GET" && request.target == "/api/tags"; }));
    }

    // Members are built in this order and destroyed in reverse. `endpoints` needs the server's
    // address and the client, and `installer` refers to most of what stands above it, so it has to
    // come last.
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    ThreadMainQueue mainQueue;
    http::HttpClient http;
    OllamaEndpoints endpoints { { .baseURL = ollama.baseUrl(), .http = http, .maxTagsBytes = 4 * 1024 * 1024 } };
    RecordingBackend backend;
    SchedulerPause pause { clock, mainQueue };
    std::vector<InstallPhase> phases;
    // Repeated reports of the same phase, such as download progress, are kept as one entry. The
    // callback holds `this`, so a place must stay where it was built.
    OllamaInstaller installer { { .endpoints = endpoints, .backend = backend, .pause = pause, .onChange = [this] {
                                     if (phases.empty() || phases.back() != installer.phase().phase)
                                         phases.push_back(installer.phase().phase);
                                 } } };
};

TEST(OllamaInstallerTest, ARunningServerIsReadyWithItsChatModels)
{
    InstallerPlace place;
    place.serverUp();
    // The first probe is answered, so the install goes straight to ready and the backend is never
    // asked to start anything.
    EXPECT_EQ(place.phasesOfInstall(), (std::vector<InstallPhase> { InstallPhase::checking, InstallPhase::alreadyInstalled, InstallPhase::ready }));
    EXPECT_TRUE(place.backend.started.empty());
    EXPECT_EQ(place.installer.installedModels(), std::vector<std::string> { "qwen2.5:7b" });
    // A name without a tag matches any tag of that model, while a name with a tag must match in
    // full. "qwen2" is only a prefix of "qwen2.5" and doesn't count, and the embedding model is
    // left out although the server lists it.
    for (auto [model, installed] : std::vector<std::pair<const char*, bool>> {
             { "qwen2.5", true }, { "qwen2.5:7b", true }, { "qwen2.5:14b", false }, { "qwen2", false }, { "nomic-embed-text", false } })
        EXPECT_EQ(place.installer.isModelInstalled(model), installed) << model;
}

TEST(OllamaInstallerTest, AnInstalledServerIsStartedAndWaitedFor)
{
    InstallerPlace place;
    place.backend.installed = "/opt/ollama/bin/ollama";
    // The server answers from its third probe on.
    place.ollama.handle("GET", "/api/tags", [count = std::make_shared<std::atomic<int>>(0)](const kiv::test::ReceivedRequest&) {
        // Counted before the comparison: requests 1 and 2 get 503, and request 3 and later ones
        // get the list. The first probe falls in the checking phase, before the start, so two are
        // left for the waiting phase.
        const bool up = ++*count >= 3;
        return kiv::test::ScriptedReply { .status = up ? 200 : 503, .body = up ? std::string(InstallerPlace::kTags) : "" };
    });
    EXPECT_EQ(place.phasesOfInstall(), (std::vector<InstallPhase> { InstallPhase::checking, InstallPhase::launching, InstallPhase::waitingForDaemon, InstallPhase::ready }));
    EXPECT_EQ(place.backend.started, std::vector<std::string> { "/opt/ollama/bin/ollama" });
    EXPECT_EQ(place.livenessProbes(), 3 + 1) << "three probes, then the list of the server that answered";
    EXPECT_EQ(place.installer.installedModels(), std::vector<std::string> { "qwen2.5:7b" });
}

TEST(OllamaInstallerTest, AServerThatNeverComesUpIsGivenUpAfterSixtyProbes)
{
    InstallerPlace place;
    place.backend.installed = "/opt/ollama/bin/ollama";
    // Nothing is scripted for /api/tags, so no probe finds a running server, although the backend
    // reports a successful start.
    EXPECT_EQ(place.phasesOfInstall().back(), InstallPhase::failed);
    EXPECT_EQ(place.installer.phase().failure, OllamaInstaller::kDaemonTimeout);
    // One probe while checking, then the full number while waiting. No list is read, since the
    // server never came up.
    EXPECT_EQ(place.livenessProbes(), 1 + OllamaInstaller::kDaemonProbes);

    // With neither an installed program nor an archive the install fails right after checking,
    // without launching or waiting.
    InstallerPlace nowhere;
    EXPECT_EQ(nowhere.phasesOfInstall(), (std::vector<InstallPhase> { InstallPhase::checking, InstallPhase::failed }));
    EXPECT_EQ(nowhere.installer.phase().failure, OllamaInstaller::kNotInstalled);
    EXPECT_TRUE(nowhere.backend.started.empty());
}

TEST(OllamaInstallerTest, WithoutAnOllamaAConfiguredArchiveIsDownloadedAndUnpacked)
{
    InstallerPlace place;
    place.backend.unpacked = std::string("/data/Kiv/ollama/bin/ollama");
    // The server comes up inside `startServer`, so the first probe after it is answered. That is
    // why `ensureInstalled` can be called on this thread below, where nothing moves the clock.
    place.backend.onStart = [&] { place.serverUp(); };
    std::vector<double> progress;
    // A second installer over the same parts, because the place's own callback keeps phases but
    // not progress.
    OllamaInstaller installer({ .endpoints = place.endpoints, .backend = place.backend, .pause = place.pause, .onChange = [&] {
                                   if (installer.phase().phase == InstallPhase::downloading)
                                       progress.push_back(installer.phase().progress);
                               } });
    installer.ensureInstalled();
    EXPECT_EQ(installer.phase().phase, InstallPhase::ready) << installer.phase().failure;
    EXPECT_EQ(place.backend.started, std::vector<std::string> { "/data/Kiv/ollama/bin/ollama" });
    // 0 is reported on entering the phase, 0.375 by the recording backend.
    EXPECT_EQ(progress, (std::vector<double> { 0, 0.375 }));

    InstallerPlace broken;
    // The optional is set but holds an error, so `hasArchive` is still true and the failure
    // appears only at unpacking, with its message passed on unchanged.
    broken.backend.unpacked = std::unexpected(Error { "Unzip failed: tar exit 2" });
    EXPECT_EQ(broken.phasesOfInstall(), (std::vector<InstallPhase> { InstallPhase::checking, InstallPhase::downloading, InstallPhase::unzipping, InstallPhase::failed }));
    EXPECT_EQ(broken.installer.phase().failure, "Unzip failed: tar exit 2");
    EXPECT_TRUE(broken.backend.started.empty());
}

TEST(OllamaInstallerTest, APullReportsEachLineAndEndsComplete)
{
    InstallerPlace place;
    std::vector<OllamaInstaller::PullState> seen;
    // The chunks don't follow the lines: the second ends inside "writing manifest", so its bytes
    // must be kept and joined with the third. The line that isn't JSON is skipped, and the last
    // one has to be read although no newline ends it.
    place.ollama.reply("POST", "/api/pull",
        { .chunks = { { .bytes = "{\"status\":\"pulling manifest\",\"completed\":50,\"total\":200}\nnot json\n" },
              { .bytes = "{\"status\":\"verifying sha256 digest\"}\n{\"status\":\"writing man" },
              { .bytes = "ifest\",\"completed\":7}" } } });
    OllamaInstaller installer({ .endpoints = place.endpoints, .backend = place.backend, .pause = place.pause,
        .onChange = [&] { seen.push_back(installer.modelPhase()); } });
    installer.pullModel("qwen2.5:14b");

    std::vector<std::string> details;
    for (const auto& state : seen)
        if (state.phase == PullPhase::pulling)
            details.push_back(pullDetail(state.status, state.percent));
    // "Starting…" is reported before any line arrives. 50 of 200 gives 25%; the last line has 7
    // completed but no total, so it stays at 0%.
    EXPECT_EQ(details, (std::vector<std::string> { "Starting… 0%", "Pulling Manifest 25%", "Verifying Sha256 Digest 0%", "Writing Manifest 0%" }));
    EXPECT_EQ(installer.modelPhase().phase, PullPhase::complete) << "a stream without \"success\" ends complete";
    auto requests = place.ollama.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({ { "name", "qwen2.5:14b" }, { "stream", true } }));
    EXPECT_EQ(requests[1].target, "/api/tags") << "the list is read again";
}

TEST(OllamaInstallerTest, APullFailsOnABadNameOrAnEndlessLine)
{
    InstallerPlace place;
    // A space, and below a length of 201, make a name invalid. Both are refused before anything is
    // sent, which the empty request list shows.
    place.installer.pullModel("qwen 2.5");
    EXPECT_EQ(place.installer.modelPhase().failure, "Invalid model name.");
    place.installer.pullModel(std::string(201, 'q'));
    EXPECT_EQ(place.installer.modelPhase().failure, "Invalid model name.");
    EXPECT_TRUE(place.ollama.requests().empty());

    // 70 KiB without a newline. The line is given up once it passes the limit, so a server that
    // never ends a line can't make the buffer grow without bound.
    place.ollama.reply("POST", "/api/pull", { .chunks = { { .bytes = "{\"status\":\"" + std::string(70 * 1024, 'x') } } });
    place.installer.pullModel("qwen2.5:14b");
    EXPECT_EQ(place.installer.modelPhase().phase, PullPhase::failed);
    EXPECT_EQ(place.installer.modelPhase().failure, "The local model server sent a progress line of over 64 KiB; the pull was stopped.");
}

TEST(OllamaInstallerTest, ADeleteRefusedLeavesTheList)
{
    InstallerPlace place;
    place.serverUp();
    // The list has to be loaded first, or there would be nothing for the refused delete to leave
    // in place. DELETE has no scripted reply yet, which makes it fail.
    place.installer.refreshInstalledModels();
    EXPECT_FALSE(place.installer.deleteModel("qwen2.5:7b"));
    EXPECT_EQ(place.installer.installedModels(), std::vector<std::string> { "qwen2.5:7b" });
    place.ollama.reply("DELETE", "/api/delete", { .body = "" });
    // The server's list is emptied too, so reading it again after the delete no longer finds the
    // model.
    place.ollama.reply("GET", "/api/tags", { .body = R"({"models":[]})" });
    EXPECT_TRUE(place.installer.deleteModel("qwen2.5:7b"));
    EXPECT_TRUE(place.installer.installedModels().empty());
}

TEST(OllamaInstallerTest, AnOversizedListIsRefusedAndListsNothing)
{
    InstallerPlace place;
    std::string names;
    // Entries take 21 or 22 bytes, such as {"name":"qwen2.5:0b"}. With commas and the wrapping the
    // reply is 2302 bytes: over the limit of 1024 set below, far under the place's 4 MiB.
    for (int index = 0; index < 100; ++index)
        names += (index ? "," : "") + std::string(R"({"name":"qwen2.5:)") + std::to_string(index) + R"(b"})";
    place.ollama.reply("GET", "/api/tags", { .body = R"({"models":[)" + names + "]}" });
    OllamaEndpoints small({ .baseURL = place.ollama.baseUrl(), .http = place.http, .maxTagsBytes = 1024 });
    auto listed = small.tags();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message.rfind("Couldn't list the local models: ", 0), 0u) << listed.error().message;
    OllamaInstaller installer({ .endpoints = small, .backend = place.backend, .pause = place.pause });
    installer.refreshInstalledModels();
    EXPECT_TRUE(installer.installedModels().empty());
    // The same reply is listed in full under the larger limit, so its size alone caused the
    // refusal.
    EXPECT_EQ(place.endpoints.tags().value_or(std::vector<std::string> {}).size(), 100u);
}

TEST(SetupConciergeTest, TheRecommendedModelFollowsMemory)
{
    struct Case {
        int ramGB;
        bool appleSilicon;
        const char* model;
    };
    // The rows sit on both sides of the steps: with Apple silicon 32 and 31, or 16 and 15, give
    // different models. Without it memory only decides between 3b below 8 GiB and 7b from there
    // on, so even 64 GiB gets the 7b model.
    for (const auto& [ram, apple, model] : std::vector<Case> {
             { 32, true, "qwen2.5:32b" }, { 31, true, "mistral-small:24b" }, { 24, true, "mistral-small:24b" }, { 16, true, "qwen2.5:14b" },
             { 15, true, "qwen2.5:7b" }, { 7, true, "qwen2.5:3b" }, { 31, false, "qwen2.5:7b" }, { 8, false, "qwen2.5:7b" },
             { 7, false, "qwen2.5:3b" }, { 64, false, "qwen2.5:7b" } })
        EXPECT_EQ(recommendedModel(ram, apple), model) << ram << " GiB " << apple;
}

TEST(SetupConciergeTest, MemoryIsRoundedUpAndAFailedReadCountsAsSixtyFour)
{
    kiv::test::TempDir home;
    // MemTotal stands second, so it must be found by name. 16318480 kB divided by 1048576 is about
    // 15.56 GiB, which rounds up to 16.
    ASSERT_TRUE(base::writeFileAtomically(home.file("meminfo"), "MemFree:         1000 kB\nMemTotal:       16318480 kB\n"));
    EXPECT_EQ(LinuxMachineInfo(home.path(), home.file("meminfo")).ramGB(), 16);
    // Exactly 8 × 1048576 kB, so rounding up must not turn it into 9.
    ASSERT_TRUE(base::writeFileAtomically(home.file("exact"), "MemTotal: 8388608 kB\n"));
    EXPECT_EQ(LinuxMachineInfo(home.path(), home.file("exact")).ramGB(), 8);
    EXPECT_EQ(LinuxMachineInfo(home.path(), home.file("absent")).ramGB(), 64);
    // A home folder that doesn't exist has no file system to measure, and counts as no free space.
    EXPECT_EQ(LinuxMachineInfo(home.file("absent"), home.file("exact")).availableDiskGB(), 0);
    EXPECT_GE(LinuxMachineInfo(home.path()).availableDiskGB(), 0);
    EXPECT_FALSE(LinuxMachineInfo(home.path()).architecture().empty()) << "uname names the processor";
}

TEST(SetupConciergeTest, TheLinuxBackendStartsAnInstalledOllamaAndStopsIt)
{
    kiv::test::TempDir home;
    std::filesystem::create_directories(home.file(".local/bin"));
    // The script writes its process id to a temporary name and renames it, so the test never reads
    // a half-written file. `exec` keeps that id for the sleep, so the id in the file is the
    // process that must be stopped.
    ASSERT_TRUE(base::writeFileAtomically(home.file(".local/bin/ollama"),
        "#!/bin/sh\necho $$ > '" + home.file("serving") + ".tmp' && mv '" + home.file("serving") + ".tmp' '" + home.file("serving") + "'\nexec sleep 600\n",
        0755));
    LinuxOllamaInstallBackend nowhere({ .candidates = { home.file("empty") } });
    EXPECT_FALSE(nowhere.findServer());

    LinuxOllamaInstallBackend backend({ .candidates = LinuxOllamaInstallBackend::candidatesFor(home.path(), {}) });
    auto program = backend.findServer();
    ASSERT_EQ(program, home.file(".local/bin/ollama"));
    ASSERT_TRUE(backend.startServer(*program));
    // A successful start doesn't mean the script has got as far as writing its id, so the file is
    // waited for, up to 30 seconds.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!base::fileExists(home.file("serving")) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    auto serving = base::readFile(home.file("serving"));
    ASSERT_TRUE(serving);
    auto pid = static_cast<pid_t>(std::stol(*serving));
    backend.stopServer();
    // Signal 0 only asks whether the process exists. A child that ended but was not reaped would
    // still be found, so ESRCH shows that `stopServer` also waited for it.
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "no ollama serve may outlive its backend";
}

// A gzip'd tar holding bin/ollama, as Ollama's Linux archives do.
std::string ollamaArchive(const kiv::test::TempDir& place)
{
    std::filesystem::create_directories(place.file("tree/bin"));
    EXPECT_TRUE(base::writeFileAtomically(place.file("tree/bin/ollama"), "#!/bin/sh\nexec sleep 600\n", 0755));
    // With -C the entries are named from "bin" on, so unpacking puts bin/ollama directly under the
    // install folder.
    auto made = process::run({ .program = "tar", .arguments = { "-c", "-z", "-f", place.file("ollama.tgz"), "-C", place.file("tree"), "bin" },
        .pathSearch = process::PathSearch::Yes });
    EXPECT_TRUE(made && made->status.success());
    return base::readFile(place.file("ollama.tgz")).value_or("");
}

TEST(SetupConciergeTest, TheLinuxBackendInstallsOnlyAVerifiedArchive)
{
    kiv::test::TempDir home;
    // The backend takes archives over HTTPS only, so the site speaks TLS, and its `caFile` is
    // handed to the backend to verify the certificate.
    kiv::test::TestHttpServer site(kiv::test::Transport::tls);
    http::HttpClient http;
    auto archive = ollamaArchive(home);
    site.reply("GET", "/ollama.tgz", { .body = archive });
    site.reply("GET", "/garbage.tgz", { .body = "not a tar archive at all" });
    // Each call builds a fresh backend over the same install folder, so a later one sees what an
    // earlier one unpacked. With no candidates, that folder is the only place where a program can
    // be found.
    auto backendFor = [&](std::string url, std::string digest) {
        return std::make_unique<LinuxOllamaInstallBackend>(LinuxOllamaInstallBackend::Options { .candidates = {},
            .archive = OllamaArchive { .url = std::move(url), .sha256 = std::move(digest) },
            .installDirectory = home.file("Kiv/ollama"),
            .http = &http,
            .caFile = site.caFile() });
    };

    struct Refusal {
        std::string url;
        std::string digest;
        std::string failure;
    };
    // In turn: a good download whose digest is for other bytes, a missing file, and a plain http
    // address, which is refused for its scheme.
    for (const auto& [url, digest, failure] : std::vector<Refusal> {
             { site.url("/ollama.tgz"), base::sha256Hex("something else"), std::string(LinuxOllamaInstallBackend::kArchiveMismatch) },
             { site.url("/missing.tgz"), base::sha256Hex(archive), "Download failed: HTTP 404" },
             { "http://127.0.0.1:9/ollama.tgz", base::sha256Hex(archive), std::string(LinuxOllamaInstallBackend::kArchiveNotHTTPS) } }) {
        auto backend = backendFor(url, digest);
        // An empty function is passed, so the download has to work without a progress callback.
        auto downloaded = backend->downloadArchive({});
        ASSERT_FALSE(downloaded) << url;
        EXPECT_EQ(downloaded.error().message, failure);
        EXPECT_FALSE(std::filesystem::exists(home.file("Kiv/ollama.download"))) << "a refused download is not kept";
    }

    // The digest is that of the garbage itself, so the download passes verification and the
    // failure comes from tar.
    auto garbage = backendFor(site.url("/garbage.tgz"), base::sha256Hex("not a tar archive at all"));
    auto fetched = garbage->downloadArchive({});
    ASSERT_TRUE(fetched) << fetched.error().message;
    auto unpacked = garbage->unpackArchive(*fetched);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().message, "Unzip failed: tar exit 2");
    EXPECT_FALSE(std::filesystem::exists(home.file("Kiv/ollama"))) << "a broken archive leaves no install";

    auto backend = backendFor(site.url("/ollama.tgz"), base::sha256Hex(archive));
    EXPECT_TRUE(backend->hasArchive());
    EXPECT_FALSE(backend->findServer());
    std::vector<double> progress;
    auto downloaded = backend->downloadArchive([&](double fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    auto program = backend->unpackArchive(*downloaded);
    ASSERT_TRUE(program) << program.error().message;
    EXPECT_EQ(*program, home.file("Kiv/ollama/bin/ollama"));
    // An empty digest is enough here: finding an unpacked program doesn't verify the archive
    // again.
    EXPECT_EQ(backendFor(site.url("/ollama.tgz"), "")->findServer(), *program) << "the unpacked ollama is found at the next launch";
}

} // namespace
} // namespace kiv::onboarding
