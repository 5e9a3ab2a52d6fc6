#pragma once

// A whole brain for a benchmark: the composition root the program runs
// (Brain::create, then start), with the program's settings except where it
// lives: a temporary home that HOME, the XDG folders and KIV_DATA_DIR point
// at, 127.0.0.1 and a free port, and the model servers: the local one the
// caller names (none answers by default), no cloud one. Its log goes to
// standard error.

#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainLog.h"
#include "KivTestSupport/TempDir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kiv::bench {

class BenchBrain {
public:
    struct Setup {
        // The local model server; nothing listens there by default.
        std::string ollamaBaseURL { "http://127.0.0.1:1" };
        // Called with the empty data folder before the brain exists, to
        // place files the program would find there.
        std::function<void(const std::string& dataDirectory)> seed {};
    };

    // Exits the process with a message when the brain cannot start: a
    // benchmark without its subject has nothing to measure.
    explicit BenchBrain(Setup setup);
    ~BenchBrain();
    BenchBrain(const BenchBrain&) = delete;
    BenchBrain& operator=(const BenchBrain&) = delete;

    brain::Brain& brain() { return *m_brain; }
    std::uint16_t port() const { return m_port; }
    const std::string& dataDirectory() const { return m_dataDirectory; }

private:
    test::TempDir m_home;
    std::unique_ptr<test::ScopedEnv> m_environment[5];
    std::string m_dataDirectory;
    brain::ActivityFeed m_feed;
    brain::BrainLog m_log;
    std::unique_ptr<brain::Brain> m_brain;
    std::uint16_t m_port { 0 };
};

} // namespace kiv::bench
