/*
 * Gives the engine tests a complete AudioEngine without sound hardware or real waiting. A test
 * feeds buffers or ends playback on the fake backend, drains the main queue by hand to let posted
 * results arrive, and then reads the engine's state and the captured log lines. Until that drain,
 * posted work has no effect.
 */
#pragma once

#include "FakeAudioBackend.h"

#include "KivBase/KIVLog.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVoice/AudioEngine.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::voice::testing {

// Keeps every log line written while it lives.
class LogLines {
public:
    LogLines()
        : m_scope([this](base::LogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(fmt(level, subsystem, message));
        })
    {
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int count(const std::string& text) const
    {
        // Counts the lines holding the text, not how often it occurs; a part of a line is enough.
        auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    bool contains(const std::string& text) const { return count(text) > 0; }

private:
    static std::string fmt(base::LogLevel level, std::string_view subsystem, std::string_view message)
    {
        std::string line("[");
        line.append(base::logLevelText(level)).append("] [").append(subsystem).append("] ").append(message);
        return line;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last, so that the mutex and the lines exist before the first line arrives and
    // outlive the last one.
    base::KIVLog::SinkScope m_scope;
};

// One engine over the fake device, with a hand-drained main queue, a
// hand-advanced clock and settings in a temporary folder.
struct EngineFixture {
    kiv::test::TempDir folder;
    defaults::UserDefaults settings { folder.file("settings.json") };
    FakeAudioBackend backend;
    ManualMainQueue mainQueue;
    ManualScheduler scheduler;
    // Stands before the engine, so lines written while the engine is built are caught too.
    LogLines log;
    AudioEngine engine { { backend, mainQueue, scheduler, settings } };
};

} // namespace kiv::voice::testing
