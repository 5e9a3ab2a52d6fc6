#pragma once

// A stand-in for tmux, first on PATH for the brain's children: a script in
// the test's own folder that records each run's arguments (one line, "tmux"
// and its arguments) and what it read on standard input, and answers as
// the flag files beside it say.

#include "KivBase/Files.h"
#include "KivBase/Scheduler.h"
#include "KivTestSupport/TempDir.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::brain::test {

class FakeTmux {
public:
    // `HOME` is where the session side writes its reply files.
    explicit FakeTmux(const std::string& home)
        : m_path("PATH", folder.file("bin") + ":" + originalPath())
    {
        std::filesystem::create_directories(folder.file("bin"));
        auto script = folder.file("bin/tmux");
        std::ofstream(script) << R"sh(#!/bin/sh
here="$(dirname "$0")/.."
echo "tmux $*" >> "$here/calls"
case "$1" in
  has-session) [ -e "$here/session-dead" ] && exit 1 ;;
  load-buffer) cat >> "$here/stdin" ;;
  paste-buffer) [ -e "$here/paste-fails" ] && exit 1 ;;
  send-keys)
    if [ -e "$here/reply" ]; then
      folder=")sh" + home + R"sh(/.claude/kiv-cc-outbox/$(cat "$here/reply-folder")"
      mkdir -p "$folder"
      cp "$here/reply" "$folder/answer.out"
      # A second ahead, so the coarse file clock never dates it before the paste.
      touch -d "@$(($(date +%s) + 1))" "$folder/answer.out"
    fi ;;
esac
exit 0
)sh";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // The session side answers the next Enter with `text` in the pane's folder.
    void replyOnEnter(const std::string& paneFolder, const std::string& text)
    {
        std::ofstream(folder.file("reply-folder")) << paneFolder;
        std::ofstream(folder.file("reply")) << text;
    }
    void killSession() { std::ofstream(folder.file("session-dead")) << ""; }
    void failPaste() { std::ofstream(folder.file("paste-fails")) << ""; }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(folder.file("calls"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string input() const { return base::readFile(folder.file("stdin")).value_or(""); }
    void forget()
    {
        std::filesystem::remove(folder.file("calls"));
        std::filesystem::remove(folder.file("stdin"));
    }

    kiv::test::TempDir folder;

private:
    static std::string originalPath()
    {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/bin:/bin";
    }

    kiv::test::ScopedEnv m_path;
};

// The brain's timing seam, moved by the test, which can wait until a call of
// a given delay has been scheduled (a route pausing on it) before moving it.
class WatchedScheduler final : public kiv::Scheduler {
public:
    TimePoint now() const override { return m_manual.now(); }

    [[nodiscard]] kiv::ScheduledCall schedule(Delay delay, Task task) override
    {
        // Counted once it is in place, so an advance the count lets through finds it.
        auto call = m_manual.schedule(delay, std::move(task));
        {
            std::lock_guard lock(m_mutex);
            ++m_counts[delay];
        }
        m_scheduled.notify_all();
        return call;
    }

    // Waits, at most a while, until `count` calls of `delay` were scheduled in all.
    bool waitForScheduled(Delay delay, int count)
    {
        std::unique_lock lock(m_mutex);
        return m_scheduled.wait_for(lock, std::chrono::seconds(20), [&] { return m_counts[delay] >= count; });
    }

    int advance(Delay step) { return m_manual.advance(step); }

private:
    kiv::ManualScheduler m_manual;
    std::mutex m_mutex;
    std::condition_variable m_scheduled;
    std::map<Delay, int> m_counts;
};

} // namespace kiv::brain::test
