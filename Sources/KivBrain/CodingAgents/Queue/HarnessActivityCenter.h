#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivBrain/CodingAgents/Queue/WallTime.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class TaskOutputStream;
class ZuraziruStreamHub;

// The coding tasks running now and those finished in the last half minute,
// each with the last lines of its output, for the desktop's views. It
// follows each task's output channel by itself until the end line. Lives on
// the main queue: every call, and every observer, runs there.
class HarnessActivityCenter : public std::enable_shared_from_this<HarnessActivityCenter> {
public:
    static constexpr std::size_t tailCap = 16;
    static constexpr std::chrono::seconds postFinishGrace { 30 };
    static constexpr std::size_t promptCharacterLimit = 80;

    struct Activity {
        std::string id;
        // The prompt's first line, at most 80 characters and an ellipsis.
        std::string prompt;
        std::string caller;
        std::chrono::system_clock::time_point startedAt {};
        std::vector<std::string> tail;
        bool isLive { true };
        std::optional<std::string> summary;

        friend bool operator==(const Activity&, const Activity&) = default;
    };

    using Observer = std::function<void(const std::vector<Activity>&)>;

    static std::shared_ptr<HarnessActivityCenter> create(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<Scheduler> scheduler,
        std::shared_ptr<ZuraziruStreamHub> hub);
    ~HarnessActivityCenter();
    HarnessActivityCenter(const HarnessActivityCenter&) = delete;
    HarnessActivityCenter& operator=(const HarnessActivityCenter&) = delete;

    // Lists the task and starts following its output; a task followed
    // already is left alone.
    void registerTask(std::string_view taskID, std::string_view prompt, std::string_view callerAgentID);
    // Marks the task finished and removes it 30 seconds after; an id not
    // listed changes nothing.
    void markFinished(std::string_view taskID, std::optional<std::string> summary);

    const std::vector<Activity>& activities() const { return m_activities; }
    // Listed and not yet finished.
    bool isLive(std::string_view taskID) const;

    // Called with the whole list after each change, until the handle is
    // dropped (on the main queue, like every other call).
    [[nodiscard]] Subscription addObserver(Observer observer);

    // Stops following every task and drops the pending removals.
    void stop();

    static std::string displayPrompt(std::string_view prompt);

private:
    struct Consumer {
        std::string taskID;
        std::unique_ptr<TaskOutputStream> lines;
    };

    HarnessActivityCenter(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ZuraziruStreamHub> hub);
    void consume(std::uint64_t consumerID);
    void appendLine(const std::string& taskID, std::string line);
    void remove(const std::string& taskID, std::uint64_t removal);
    Activity* find(std::string_view taskID);
    void publish() const;

    const std::shared_ptr<MainQueue> m_mainQueue;
    const std::shared_ptr<Scheduler> m_scheduler;
    const WallTime m_wallTime;
    const std::shared_ptr<ZuraziruStreamHub> m_hub;

    std::vector<Activity> m_activities;
    // The tasks being followed, by id, and every reader still running: a
    // reader goes on after its task was finished by someone else.
    std::map<std::string, std::uint64_t, std::less<>> m_subscribers;
    std::map<std::uint64_t, Consumer> m_consumers;
    std::uint64_t m_nextConsumerID { 1 };
    std::map<std::uint64_t, ScheduledCall> m_removals;
    std::uint64_t m_nextRemovalID { 1 };
    std::map<std::uint64_t, Observer> m_observers;
    std::uint64_t m_nextObserverID { 1 };
};

} // namespace kiv::brain
