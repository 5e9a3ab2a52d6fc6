#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kiv::autonomy {

// A fixed number of execution slots, each named by the task holding it. A
// work runs on a thread of its own while its slot is held; its end, or a
// cancel, frees the slot. A cancel only asks the work to stop (through its
// stop token). Dropping the executor asks every work to stop and joins them.
class ParallelExecutor {
public:
    using Work = std::function<void(std::stop_token)>;
    static constexpr int kDefaultSlots = 3;

    explicit ParallelExecutor(int maxSlots = kDefaultSlots);
    ~ParallelExecutor();
    ParallelExecutor(const ParallelExecutor&) = delete;
    ParallelExecutor& operator=(const ParallelExecutor&) = delete;

    bool canAcceptTask() const;
    int activeCount() const;
    std::vector<std::string> activeTaskIDs() const;
    bool isExecuting(const std::string& taskID) const;
    int maxSlots() const;

    // With every slot taken the work is dropped, and only the log says so.
    void execute(const std::string& taskID, Work work);
    void cancel(const std::string& taskID);
    void cancelAll();
    // Clamped to 1..10; running works are never stopped by a lower limit.
    void updateMaxSlots(int slots);

private:
    struct Worker {
        std::stop_source stop;
        std::shared_ptr<std::atomic<bool>> done { std::make_shared<std::atomic<bool>>(false) };
        std::thread thread;
    };

    void onTaskComplete(const std::string& taskID);
    void reapFinishedLocked();

    mutable std::mutex m_mutex;
    std::map<std::string, std::stop_source> m_activeSlots;
    int m_maxSlots;
    std::list<Worker> m_workers;
};

} // namespace kiv::autonomy
