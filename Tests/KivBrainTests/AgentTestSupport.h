#pragma once

#include "KivBase/Files.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainLog.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace kiv::brain::test {

// A brain log over an in-memory stream and a feed of its own.
class CapturedLog {
public:
    CapturedLog()
        : m_stream(open_memstream(&m_buffer, &m_size))
        , m_log(m_feed, m_stream, Verbosity::quiet)
    {
    }
    ~CapturedLog()
    {
        std::fclose(m_stream);
        std::free(m_buffer);
    }

    BrainLog& log() { return m_log; }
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

private:
    char* m_buffer { nullptr };
    std::size_t m_size { 0 };
    std::FILE* m_stream;
    ActivityFeed m_feed;
    BrainLog m_log;
};

// A registry on a temporary agents folder, with its own settings file.
struct AgentsFolder {
    kiv::test::TempDir temp;
    CapturedLog log;
    std::string folder { temp.file("agents") };
    defaults::UserDefaults settings { temp.file("settings.json") };

    std::unique_ptr<AgentRegistry> registry(std::optional<std::string> directory)
    {
        return std::make_unique<AgentRegistry>(std::move(directory), settings, log.log());
    }
    std::unique_ptr<AgentRegistry> registry() { return registry(folder); }

    std::string agentFile(const std::string& name) const { return folder + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const
    {
        (void)base::createDirectories(folder);
        (void)base::writeFileAtomically(agentFile(name), bytes);
    }
    std::string read(const std::string& name) const { return base::readFile(agentFile(name)).value_or("<missing>"); }
    bool exists(const std::string& name) const { return base::fileExists(agentFile(name)); }
};

} // namespace kiv::brain::test
