// The Kiv program. Without a window yet, it starts the brain on its port the
// way the desktop's start-up does and serves until SIGINT or SIGTERM. With
// "--migrate" it imports the earlier product's memory databases and exits.

#include "KivBase/Environment.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/Migrations/QuorlBaseMigrator.h"
#include "KivMemory/Vector/VectorMemory.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <pthread.h>

namespace {

// Blocked before any thread exists, so every thread inherits the mask and
// the signals wait for sigwait instead of killing the process mid-request.
sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// KIV_PORT moves the gateway off its usual port (0 takes any free one), so
// a second copy or a test can run beside the user's own.
kiv::Expected<std::uint16_t> portFromEnvironment()
{
    auto text = kiv::base::environmentValue("KIV_PORT");
    if (!text)
        return kiv::brain::BrainConfig::port;
    unsigned value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || error != std::errc() || end != text->data() + text->size() || value > std::numeric_limits<std::uint16_t>::max())
        return kiv::fail("KIV_PORT is \"" + *text + "\", not a port number; set it to a number from 0 to 65535 or unset it");
    return static_cast<std::uint16_t>(value);
}

int serve()
{
    auto signals = blockStopSignals();
    auto port = portFromEnvironment();
    if (!port) {
        std::fprintf(stderr, "Kiv: %s\n", port.error().message.c_str());
        return 2;
    }
    // The program's one log: the brain's lines and those of the pieces that
    // still log through the process-wide log land in the same place.
    kiv::brain::BrainOptions options;
    options.log = &kiv::brain::BrainLog::shared();
    options.port = *port;
    auto brain = kiv::brain::Brain::create(std::move(options));
    if (!brain) {
        std::fprintf(stderr, "Kiv: %s\n", brain.error().message.c_str());
        return 1;
    }
    if (auto started = (*brain)->start(); !started) {
        std::fprintf(stderr, "Kiv: %s\n", started.error().description().c_str());
        return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    (*brain)->stop();
    return 0;
}

// Exit status 1 when nothing could be imported or any error was recorded.
int migrate()
{
    namespace memory = kiv::memory;
    std::string dataDirectory = kiv::base::kivDataDirectory();
    memory::RoDIzuduzUverur zuz(memory::RoDIzuduzUverur::Options { dataDirectory + "/zuz.db", {} });
    memory::EntityGraph graph(memory::EntityGraph::Options { dataDirectory + "/memory/entity_graph.db" });
    auto vectors = memory::VectorMemory::make(
        { dataDirectory, kiv::base::kivSupportDirectory(), std::string(kiv::brain::OllamaManager::kDefaultBaseURL) });
    vectors->initialize();
    memory::MemoryIndexPorts index(*vectors->index);
    memory::QuorlBaseMigrator migrator(memory::QuorlBaseMigrator::defaultSourceDirectory(), { &index, &zuz, &graph });
    auto report = migrator.migrate();
    if (!report) {
        std::fprintf(stderr, "Kiv: %s\n", report.error().message.c_str());
        return 1;
    }
    std::fputs(report->printed().c_str(), stdout);
    return report->errors.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--migrate")
        return migrate();
    if (argc > 1) {
        std::fprintf(stderr, "Kiv: unknown argument \"%s\"; run it without arguments, or with --migrate.\n", argv[1]);
        return 2;
    }
    return serve();
}
