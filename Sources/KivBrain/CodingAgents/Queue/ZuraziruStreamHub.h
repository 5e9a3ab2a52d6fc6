#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

class ZuraziruStreamHub;

// One line of a task's output with its place in the channel: the channel's
// lines are numbered from 1 as they are published, the end line included.
// The hub's own note of lines a reader lost has number 0.
struct TaskOutputLine {
    std::uint64_t number { 0 };
    std::string text;
    // On the end line of a task that failed: its failure text.
    std::optional<std::string> failure {};
};

// One reader's view of a task's output channel: the lines the hub kept for
// the task, then every new line, until the hub closes it. Dropping it
// detaches the reader from the hub.
class TaskOutputStream {
public:
    // Lines held for a reader that does not keep up; beyond it the oldest
    // go, and the reader is told how many with one line of its own.
    static constexpr std::size_t bufferCap = 1000;

    // The next line without waiting.
    std::optional<std::string> tryNext();
    // The same with its number.
    std::optional<TaskOutputLine> tryNextLine();
    // Closed by the hub and drained: no line will ever come again.
    bool isFinished() const;
    // Called whenever a line arrives or the stream closes, on the
    // publisher's thread while the hub is busy: it must only hand the news on
    // and never call back into the hub. Also called once at once, so lines
    // that arrived before it was set are not missed.
    void setWakeup(std::function<void()> wakeup);

    struct Queue;

private:
    friend class ZuraziruStreamHub;
    TaskOutputStream(std::shared_ptr<Queue> queue, Subscription registration);

    std::shared_ptr<Queue> m_queue;
    Subscription m_registration;
};

// The live output of coding tasks, one channel per task: whoever runs a task
// publishes its output line by line and finishes the channel with a summary;
// readers get the newest lines the channel kept, then every new one. A
// finished channel is kept a while for late readers, then dropped.
class ZuraziruStreamHub : public std::enable_shared_from_this<ZuraziruStreamHub> {
public:
    static constexpr std::size_t recentCap = 200;
    static constexpr std::chrono::seconds finishedChannelLifetime { 30 };
    // Readers recognise the end of a task by a line with this prefix.
    static constexpr std::string_view endLinePrefix = "[done]";

    static std::shared_ptr<ZuraziruStreamHub> create(std::shared_ptr<Scheduler> scheduler);
    ~ZuraziruStreamHub();
    ZuraziruStreamHub(const ZuraziruStreamHub&) = delete;
    ZuraziruStreamHub& operator=(const ZuraziruStreamHub&) = delete;

    // Appends one line, trimmed, and hands it to the task's readers; a blank
    // line is dropped and makes no channel.
    void publish(std::string_view taskID, std::string_view line);

    // Hands every reader the end line "[done] <summary>", carrying
    // `failure` for a task that failed, and closes them; nothing happens for
    // a task without a channel or one finished already.
    void finish(std::string_view taskID, std::string_view summary, std::optional<std::string> failure = std::nullopt);

    // A reader of the task's channel, with the kept lines already queued in
    // it, in one step, so it misses no line and gets none twice.
    std::unique_ptr<TaskOutputStream> subscribe(std::string_view taskID);

    // A reader that saw the channel up to line `seen`: the kept lines after
    // it (a note of how many it missed first, when the channel no longer
    // holds them all), then every new one. Nothing when there is nothing
    // more to read: the task ended and the reader saw its end line, or the
    // hub holds no channel for the task, which it then dropped after its end.
    std::unique_ptr<TaskOutputStream> resume(std::string_view taskID, std::uint64_t seen);
    // Whether `resume` would answer a reader, without making one.
    bool holdsMoreAfter(std::string_view taskID, std::uint64_t seen) const;

    // Closes every reader and drops every channel; no removal runs later.
    void stop();

private:
    struct Channel {
        std::deque<std::string> recent;
        // Lines published so far; the last of `recent` has this number.
        std::uint64_t published { 0 };
        std::map<std::uint64_t, std::shared_ptr<TaskOutputStream::Queue>> subscribers;
        bool finished { false };
        std::optional<std::string> failure;

        bool endSeenBy(std::uint64_t seen) const { return finished && seen >= published; }
    };

    explicit ZuraziruStreamHub(std::shared_ptr<Scheduler> scheduler);
    void detach(const std::string& taskID, std::uint64_t id);
    // Under the lock: a reader of `channel` given its kept lines after `seen`.
    std::unique_ptr<TaskOutputStream> attach(const std::string& taskID, Channel& channel, std::uint64_t seen);
    void removeFinished(const std::string& taskID, std::uint64_t removal);

    const std::shared_ptr<Scheduler> m_scheduler;
    mutable std::mutex m_mutex;
    std::map<std::string, Channel, std::less<>> m_channels;
    std::map<std::uint64_t, ScheduledCall> m_removals;
    std::uint64_t m_nextSubscriberID { 1 };
    std::uint64_t m_nextRemovalID { 1 };
};

} // namespace kiv::brain
