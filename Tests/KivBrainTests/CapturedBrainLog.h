#pragma once

#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::test {

// A brain log over an in-memory stream and a feed of its own, so a test can
// read back both the printed lines and the events.
class CapturedBrainLog {
public:
    explicit CapturedBrainLog(Verbosity verbosity = Verbosity::quiet)
        : m_stream(open_memstream(&m_buffer, &m_size))
        , m_log(m_feed, m_stream, verbosity)
    {
    }
    ~CapturedBrainLog()
    {
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    CapturedBrainLog(const CapturedBrainLog&) = delete;
    CapturedBrainLog& operator=(const CapturedBrainLog&) = delete;

    BrainLog& log() { return m_log; }
    ActivityFeed& feed() { return m_feed; }

    // Everything printed so far.
    std::string output()
    {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }
    std::size_t occurrences(const std::string& text)
    {
        const std::string all = output();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    // Severity and message of every event, as "warn message".
    std::vector<std::string> lines() const
    {
        std::vector<std::string> lines;
        for (const auto& event : m_feed.snapshot())
            lines.push_back(std::string(severityRawValue(event.severity)) + " " + event.message);
        return lines;
    }
    // Whether any of those lines holds `text`.
    bool contains(std::string_view text) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    char* m_buffer { nullptr };
    std::size_t m_size { 0 };
    std::FILE* m_stream;
    ActivityFeed m_feed;
    BrainLog m_log;
};

} // namespace kiv::brain::test
