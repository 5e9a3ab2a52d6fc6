// The Kiv program, opened and started by its launcher (KivLauncher.cpp),
// which reads the command line. Its migrate entry imports the earlier
// product's memory databases and exits, without Qt or a display. Without a display, or with
// KIV_HEADLESS set, it runs the brain alone on its port until SIGINT or
// SIGTERM. Otherwise it is the desktop application: the main window with the
// brain and its gateway inside.

#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivBase/DataFolderLock.h"
#include "KivBase/DataLayout.h"
#include "KivBase/DebugTrace.h"
#include "KivBase/KIVLog.h"
#include "KivNet/ConnectionBudget.h"
#include "KivBase/MainQueue.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivConfig/AppConfig.h"
#include "KivKeychain/FileKeychain.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/Migrations/QuorlBaseMigrator.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"
#ifdef KIV_WITH_DESKTOP
#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivDesktop/Core/GraphicsDrivers.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Program/KivDesktopApp.h"
#include "KivDesktop/Program/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>
#endif

#include <charconv>
#include <filesystem>
#include <fstream>
#include <vector>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

// The sanitized program's leak check, at exit, scans each thread's dynamic
// TLS blocks as gcc 12's runtime recorded them. A block that starts 16 bytes
// into a page it takes for one with glibc 2.19's header in front, so it reads
// the allocator's chunk header as that block's start and size, and the scan
// dies on an unmapped address ("Tracer caught signal 11"): the program then
// exits with 1. glibc 2.36 makes these blocks with malloc, and the leak check
// reaches them as heap chunks; the runtime records every other block as
// empty, so without the interception the check loses nothing.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

// The quit's one line, written as the process's last step: every thread
// the program started has ended by then. It goes where the brain's lines go.
// The names of the process's threads other than the calling one: at the
// last step, every thread the program started should have been joined, so
// the sanitizers' leak check, which stops each thread, finds one.
std::vector<std::string> otherThreads()
{
    std::vector<std::string> names;
    const auto self = std::to_string(static_cast<long>(::gettid()));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == self)
            continue;
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name.empty() ? task.path().filename().string() : name);
    }
    return names;
}

// Without a window every thread is the program's own, and one left running is
// a fault worth a warning; the toolkit's own threads may outlive the window,
// which a developer reads at debug.
enum class LeftThreads { aFault, theToolkits };

void writeQuitLine(std::chrono::steady_clock::time_point askedAt, LeftThreads left)
{
    auto& log = kiv::brain::BrainLog::shared();
    if (const auto running = otherThreads(); !running.empty())
        log.emit(left == LeftThreads::aFault ? kiv::brain::Severity::warn : kiv::brain::Severity::debug,
            fmt::format("[Shutdown] {} thread(s) still run at the quit's last step: {}", running.size(), fmt::join(running, ", ")));
    log.emit(kiv::brain::Severity::info, "[Shutdown] " + kiv::autonomy::ShutdownCoordinator::quitLine(askedAt));
    log.emitDebug([] { return "[Shutdown] " + std::string(kiv::autonomy::ShutdownCoordinator::farewell(kiv::autonomy::ShutdownCoordinator::bootUptimeSeconds())); });
}

// Blocked before any thread exists, so every thread inherits the mask and
// the signals wait for sigwait instead of killing the process mid-request.
sigset_t blockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

struct ChosenPort {
    std::uint16_t port { 0 };
    kiv::brain::PortSource source { kiv::brain::PortSource::byDefault };
};

// The port the Settings stored for the gateway; the usual one until then.
// Reading it needs no secret, so the file store stands in for the keychain.
ChosenPort configuredPort()
{
    auto layout = kiv::base::DataLayout::resolve();
    kiv::defaults::UserDefaults settings(layout.settingsFile());
    kiv::keychain::FileKeychain keychain(layout.data);
    kiv::notify::NotificationCenter center;
    const kiv::config::AppConfig config(settings, keychain, center);
    const auto port = config.serverPort();
    const bool chosen = port != kiv::config::AppConfig::kDefaultServerPort;
    return { port, chosen ? kiv::brain::PortSource::settings : kiv::brain::PortSource::byDefault };
}

// KIV_PORT moves the gateway off the configured port (0 takes any free
// one), so a second copy or a test can run beside the user's own.
kiv::Expected<ChosenPort> portFromEnvironment()
{
    auto text = kiv::base::environmentValue("KIV_PORT");
    if (!text)
        return configuredPort();
    unsigned value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || error != std::errc() || end != text->data() + text->size() || value > std::numeric_limits<std::uint16_t>::max())
        return kiv::fail("KIV_PORT is \"" + *text + "\", not a port number; set it to a number from 0 to 65535 or unset it");
    return ChosenPort { static_cast<std::uint16_t>(value), kiv::brain::PortSource::variable };
}

// Why this run may not serve its data folder: another Kiv holds it, which
// this has said; nothing when it may. A lock file that cannot be made only
// warns: the stores then say why the folder cannot be written.
std::optional<std::string> refusedDataFolder(std::optional<kiv::base::DataFolderLock>& held)
{
    auto taken = kiv::base::DataFolderLock::take(kiv::base::DataLayout::resolve());
    if (taken) {
        held.emplace(std::move(*taken));
        return std::nullopt;
    }
    if (taken.error().kind == kiv::base::DataFolderLock::Refusal::Kind::heldElsewhere) {
        kiv::base::KIVLog::error(taken.error().message, "Kiv");
        return taken.error().message;
    }
    kiv::base::KIVLog::warn("The data folder could not be held for this run (" + taken.error().message + "); a second Kiv on it would not be stopped", "Kiv");
    return std::nullopt;
}

int serve(ChosenPort port)
{
    // Two programs on one folder would each keep their own picture of the
    // stores and disagree; the second ends before it opens any.
    std::optional<kiv::base::DataFolderLock> folder;
    if (refusedDataFolder(folder))
        return 1;
    auto stopSignals = blockStopSignals();
    // The program's one log: the brain's lines and those of the pieces that
    // still log through the process-wide log land in the same place.
    kiv::brain::BrainOptions options;
    options.log = &kiv::brain::BrainLog::shared();
    options.port = port.port;
    options.portSource = port.source;
    // Without a window there is no event loop to lend: the program's main
    // queue, where the canvas lives, gets a thread of its own.
    options.mainQueue = std::make_shared<kiv::ThreadMainQueue>();
    options.headless = true;
    auto brain = kiv::brain::Brain::create(std::move(options));
    if (!brain) {
        kiv::base::KIVLog::error(brain.error().message, "Kiv");
        return 1;
    }
    if (auto started = (*brain)->start(); !started) {
        // The gateway names a port in use itself, with what to do.
        if (started.error().kind != kiv::brain::BrainError::Kind::portInUse)
            kiv::base::KIVLog::error(started.error().cause(), kiv::brain::BrainError::logArea);
        return 1;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    const auto askedAt = std::chrono::steady_clock::now();
    (*brain)->stop(askedAt, kiv::autonomy::QuitLine::atTheProcessEnd);
    // Every part the brain started ends with it, before the quit's line.
    brain->reset();
    writeQuitLine(askedAt, LeftThreads::aFault);
    return 0;
}

// Exit status 0 when there was nothing to import or everything went in, 1
// when the import failed or any error was recorded.
int migrate()
{
    namespace memory = kiv::memory;
    std::fputs("Importing the earlier product's memory into Kiv...\n", stdout);
    auto layout = kiv::base::DataLayout::resolve();
    // A fresh install has nothing to bring over, and gets no stores made for it.
    if (memory::QuorlBaseMigrator source(layout.legacyMemoryDirectory(), {}); !source.hasSourceDatabases()) {
        std::fprintf(stdout, "Nothing to import: none of the earlier product's memory databases (%s) is in %s.\n", memory::QuorlBaseMigrator::kSourceFiles,
            source.sourceDirectory().c_str());
        return 0;
    }
    // A running Kiv keeps its own picture of the stores, which an import
    // beside it would change unseen: the import holds the folder as a start does.
    auto held = kiv::base::DataFolderLock::take(layout);
    if (!held && held.error().kind == kiv::base::DataFolderLock::Refusal::Kind::heldElsewhere) {
        std::fprintf(stdout, "Nothing was imported: %s\n", held.error().message.c_str());
        return 1;
    }
    memory::RoDIzuduzUverur zuz(memory::RoDIzuduzUverur::Options { layout.zuzDatabase(), {} });
    memory::EntityGraph graph(memory::EntityGraph::Options { layout.entityGraphDatabase() });
    auto vectors = memory::VectorMemory::make({ layout.data, layout.support, std::string(kiv::brain::OllamaManager::kDefaultBaseURL) });
    vectors->initialize();
    memory::MemoryIndexPorts index(*vectors->index);
    memory::QuorlBaseMigrator migrator(layout.legacyMemoryDirectory(), { &index, &zuz, &graph });
    auto report = migrator.migrate();
    if (!report) {
        std::fprintf(stdout, "Migration failed: %s\n", report.error().message.c_str());
        return 1;
    }
    std::fputs(report->printed().c_str(), stdout);
    return report->errors.empty() ? 0 : 1;
}

// Where this run keeps its stores and its settings.
void logDataFolder()
{
    const auto layout = kiv::base::DataLayout::resolve();
    kiv::base::KIVLog::info("Data folder: " + layout.data + "; settings in " + layout.config, "Kiv");
}

// Why the program runs without a window, or nothing when it has a display.
[[maybe_unused]] std::optional<std::string_view> headlessReason()
{
    auto headless = kiv::base::environmentValue("KIV_HEADLESS");
    if (headless && !headless->empty() && *headless != "0")
        return "KIV_HEADLESS is set; running the brain without a window.";
    for (const char* display : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        if (auto value = kiv::base::environmentValue(display); value && !value->empty())
            return std::nullopt;
    return "no display; running the brain without a window.";
}

#ifdef KIV_WITH_DESKTOP
// Kiv itself writes nothing through Qt's logging: what arrives there is the
// toolkit's own chatter (GL probes, type registrations, the sound server's
// absence), kept in the debug trace. Only what stops Qt reaches the log.
void keepToolkitMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        kiv::base::KIVLog::error(message.toStdString(), "Qt");
        return;
    }
    static const kiv::base::DebugTrace trace(kiv::base::DebugTrace::defaultPath());
    trace.append(context.category ? context.category : "qt", message.toStdString());
}

// Chromium's renderer and GPU processes print their own log lines to the
// terminal; only its fatal ones are worth a person's eye.
void quietenWebEngine()
{
    kiv::canvas::views::addChromiumFlag("--log-level=3");
}

int runDesktop(int argc, char** argv, ChosenPort port)
{
    qInstallMessageHandler(keepToolkitMessages);
    quietenWebEngine();
    kiv::desktop::KivDesktopApp::prepareProcess();
    kiv::desktop::capSoftwareRasteriserThreads();
    // The widgets application, for the tray and the system beep.
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kiv"));
    QApplication::setOrganizationDomain(QStringLiteral("ai.qavo"));
    // A desktop already running on this data folder shows its window; this
    // start ends there, where it would otherwise fail on the port.
    if (kiv::desktop::SingleInstance::askRunningToShow(kiv::desktop::SingleInstance::socketPath(kiv::base::DataLayout::resolve()))) {
        kiv::base::KIVLog::info("Kiv is already running; its window is in front now.", "Kiv");
        return 0;
    }
    // No desktop answered, but a Kiv without a window may serve the folder.
    std::optional<kiv::base::DataFolderLock> folder;
    if (auto refused = refusedDataFolder(folder)) {
        // A person who started a window is told in one why none comes.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Kiv"), QString());
        // A button of words alone: the style's icon beside "OK" is a glyph
        // more to read past.
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(*refused));
        box.exec();
        return 1;
    }
    kiv::desktop::chooseRenderLoop();
    // The process's one notification centre, handed down to everything the
    // desktop and its brain make.
    auto desktop = std::make_unique<kiv::desktop::KivDesktopApp>(
        kiv::desktop::DesktopOptions::fromEnvironment(port.port, port.source, kiv::notify::NotificationCenter::defaultCenter()));
    desktop->launch();
    int status = application->exec();
    const auto askedAt = desktop->brainHost().quitAskedAt().value_or(std::chrono::steady_clock::now());
    // The quit waited its limit for the brain; a brain still stopping (a
    // model call that ignores the stop) does not hold the process longer.
    if (!desktop->brainHost().waitUntilIdle(std::chrono::milliseconds(0))) {
        writeQuitLine(askedAt, LeftThreads::theToolkits);
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // The window, its hosts and the brain end before the quit's line.
    desktop.reset();
    application.reset();
    writeQuitLine(askedAt, LeftThreads::theToolkits);
    return status;
}
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) int kivProgramMigrate()
{
    return migrate();
}

extern "C" __attribute__((visibility("default"))) int kivProgramMain([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    // Every connection of both ports holds a descriptor, and the pool is
    // sized from the limit: a desktop's usual soft limit of 1,024 is raised
    // to what the system allows, before anything sizes itself from it.
    if (auto kept = kiv::net::raiseDescriptorLimit())
        kiv::base::KIVLog::warn("The limit on open files could not be raised: " + *kept + "; fewer callers can connect at once", "Kiv");
    auto port = portFromEnvironment();
    if (!port) {
        kiv::base::KIVLog::error(port.error().message, "Kiv");
        return 2;
    }
#ifdef KIV_WITH_DESKTOP
    if (auto reason = headlessReason()) {
        kiv::base::KIVLog::info(*reason, "Kiv");
        logDataFolder();
        return serve(*port);
    }
    logDataFolder();
    return runDesktop(argc, argv, *port);
#else
    kiv::base::KIVLog::info("built without the desktop; running the brain without a window.", "Kiv");
    logDataFolder();
    return serve(*port);
#endif
}
