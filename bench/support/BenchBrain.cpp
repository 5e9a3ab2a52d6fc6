/*
 * Sets up a running brain in a temporary home for a benchmark and stops it at the end. The
 * constructor redirects the environment, seeds the data folder, then creates and starts the brain,
 * in that order; a failure to create or start it ends the process with status 1.
 */
#include "KivBenchSupport/BenchBrain.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kiv::bench {

namespace {

[[noreturn]] void giveUp(const std::string& why)
{
    std::fprintf(stderr, "benchmark brain: %s\n", why.c_str());
    std::exit(1);
}

} // namespace

BenchBrain::BenchBrain(Setup setup)
    : m_dataDirectory(m_home.file("data/ai.qavo.Kiv"))
    , m_log(m_feed, stderr, brain::Verbosity::quiet)
{
    // Nothing the brain reads or writes may reach the real user's files or
    // secret store.
    m_environment[0] = std::make_unique<test::ScopedEnv>("HOME", m_home.path());
    m_environment[1] = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", m_home.file("data"));
    m_environment[2] = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", m_home.file("config"));
    m_environment[3] = std::make_unique<test::ScopedEnv>("KIV_DATA_DIR", m_dataDirectory);
    m_environment[4] = std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // The folder has to exist before the seed callback places files in it.
    std::filesystem::create_directories(m_dataDirectory);
    if (setup.seed)
        setup.seed(m_dataDirectory);

    brain::BrainOptions options;
    options.directory = m_dataDirectory;
    options.settingsDirectory = m_home.file("config/ai.qavo.Kiv");
    options.continuityDirectory = m_home.file("continuity");
    // Port 0 lets the system pick a free one; the number is known only after start().
    options.port = 0;
    options.bindHost = "127.0.0.1";
    // The brain gets a pointer to this member, which is declared before m_brain and so destroyed
    // after it.
    options.log = &m_log;
    options.endpoints.ollamaBaseURL = setup.ollamaBaseURL;
    // No cloud model: nothing the benchmark times may leave the machine.
    options.endpoints.messagesAPI = brain::AnthropicClientOptions { "https://127.0.0.1:1/v1/messages", {} };
    auto created = brain::Brain::create(std::move(options));
    if (!created)
        giveUp(created.error().message);
    m_brain = std::move(*created);
    if (auto started = m_brain->start(); !started)
        giveUp(started.error().description());
    // Stays 0 when the gateway reports no bound port.
    m_port = m_brain->gateway().boundPort().value_or(0);
}

BenchBrain::~BenchBrain()
{
    // Runs before any member is destroyed, so the log, the environment overrides and the home
    // still exist while the brain stops.
    if (m_brain)
        m_brain->stop();
}

} // namespace kiv::bench
