/*
 * Shared helpers that connect the song clients to fakes: a log that collects lines, waits that
 * return at once, and settings that point at a local fake service.
 */
#pragma once

#include "KivFlux/ComfyClient.h"
#include "KivMusicGen/MusicGenEngine.h"
#include "KivMusicGen/MusicGenLog.h"
#include "KivTestSupport/FakeSunoService.h"

#include <mutex>
#include <string>
#include <vector>

namespace kiv::musicgen::test {

// The lines a song client sent, with their levels.
class SongLog {
public:
    // The returned function points back to this log, so the log must outlive every client that
    // holds it. The lock allows lines to arrive from other threads.
    MusicGenLog sink()
    {
        return [this](MusicGenLogLevel level, const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(level, line);
        };
    }

    std::vector<std::string> lines(MusicGenLogLevel level) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& [lineLevel, line] : m_lines) {
            if (lineLevel == level)
                found.push_back(line);
        }
        return found;
    }

    std::string all() const
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const auto& entry : m_lines)
            text += entry.second + "\n";
        return text;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<MusicGenLogLevel, std::string>> m_lines;
};

// Waits that pass at once, counted.
struct CountedWaits {
    // Shared, so that copies of this struct and the sleepers made from it all add to one list the
    // test can still read.
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> waits { std::make_shared<std::vector<std::chrono::nanoseconds>>() };
    flux::Sleeper sleeper()
    {
        return [waits = waits](std::chrono::nanoseconds duration, std::stop_token) { waits->push_back(duration); };
    }
};

inline flux::ComfyConnection comfyAt(const std::string& baseURL)
{
    // The sleeper does nothing, so polling runs at full speed.
    return { .baseURL = baseURL, .healthCacheDuration = 60, .sleeper = [](std::chrono::nanoseconds, std::stop_token) {} };
}

// When no waits are passed, a temporary counter is used; its list lives on inside the sleeper.
inline MusicGenEngine::Settings sunoSettings(const std::string& baseDir, kiv::test::FakeSunoService& service, SongLog& log, CountedWaits waits = {})
{
    return { .baseDir = baseDir, .serviceBaseURL = service.baseUrl(), .log = log.sink(), .caFile = service.caFile(),
        .audioScreen = service.screen(), .sleeper = waits.sleeper() };
}

} // namespace kiv::musicgen::test
