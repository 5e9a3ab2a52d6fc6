/*
 * Carries the output lines of running tasks to their readers. publish and finish number a line,
 * keep it in the task's channel and push it into the readers' queues; a TaskOutputStream drains
 * its own queue without waiting, and its wakeup tells it when to look. The hub's m_mutex covers
 * channels and removals, a queue's mutex covers its lines, and where both are held the hub's is
 * taken first. After finish a channel stays open to late readers until its scheduled removal runs.
 */
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <vector>

namespace kiv::brain {

// Shared by the stream and the hub's channel, so it lives as long as either holds it. Once closed
// is set, push does nothing, so the last line must go in before close.
struct TaskOutputStream::Queue {
    std::mutex mutex;
    std::deque<TaskOutputLine> lines;
    std::size_t dropped { 0 };
    bool closed { false };
    std::function<void()> wakeup;

    // The wakeup is copied under the lock and called after it is released, so it may itself call
    // tryNext, which takes the same mutex.
    void push(TaskOutputLine line)
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            if (lines.size() >= bufferCap) {
                lines.pop_front();
                ++dropped;
            }
            lines.push_back(std::move(line));
            wake = wakeup;
        }
        if (wake)
            wake();
    }

    void close()
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            closed = true;
            wake = wakeup;
        }
        if (wake)
            wake();
    }
};

TaskOutputStream::TaskOutputStream(std::shared_ptr<Queue> queue, Subscription registration)
    : m_queue(std::move(queue))
    , m_registration(std::move(registration))
{
}

std::optional<std::string> TaskOutputStream::tryNext()
{
    auto line = tryNextLine();
    if (!line)
        return std::nullopt;
    return std::move(line->text);
}

// exchange sets the count back to 0, so one gap is reported once. A nullopt only means nothing is
// waiting now; isFinished tells whether more can come.
std::optional<TaskOutputLine> TaskOutputStream::tryNextLine()
{
    std::lock_guard lock(m_queue->mutex);
    // The dropped lines were older than every line still held.
    if (m_queue->dropped > 0)
        return TaskOutputLine { 0, fmt::format("[… {} lines dropped]", std::exchange(m_queue->dropped, 0)) };
    if (m_queue->lines.empty())
        return std::nullopt;
    auto line = std::move(m_queue->lines.front());
    m_queue->lines.pop_front();
    return line;
}

bool TaskOutputStream::isFinished() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->closed && m_queue->lines.empty() && m_queue->dropped == 0;
}

// Stored first, called second: a line pushed before the store is caught by the call here, a later
// one by push. An empty function removes the wakeup.
void TaskOutputStream::setWakeup(std::function<void()> wakeup)
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->wakeup = wakeup;
    }
    if (wakeup)
        wakeup();
}

// make_shared cannot reach the private constructor. The hub has to be owned by a shared_ptr, since
// finish and attach use weak_from_this().
std::shared_ptr<ZuraziruStreamHub> ZuraziruStreamHub::create(std::shared_ptr<Scheduler> scheduler)
{
    return std::shared_ptr<ZuraziruStreamHub>(new ZuraziruStreamHub(std::move(scheduler)));
}

ZuraziruStreamHub::ZuraziruStreamHub(std::shared_ptr<Scheduler> scheduler)
    : m_scheduler(std::move(scheduler))
{
}

ZuraziruStreamHub::~ZuraziruStreamHub()
{
    stop();
}

void ZuraziruStreamHub::publish(std::string_view taskID, std::string_view line)
{
    auto trimmed = text::trimmedWhitespace(line);
    if (trimmed.empty())
        return;
    // Numbering and delivery share one lock, so readers get lines in number order and attach
    // cannot slip in between.
    std::lock_guard lock(m_mutex);
    auto& channel = m_channels[std::string(taskID)];
    channel.recent.push_back(trimmed);
    const auto number = ++channel.published;
    while (channel.recent.size() > recentCap)
        channel.recent.pop_front();
    for (auto& [id, reader] : channel.subscribers)
        reader->push({ number, trimmed });
}

void ZuraziruStreamHub::finish(std::string_view taskID, std::string_view summary, std::optional<std::string> failure)
{
    std::vector<std::shared_ptr<TaskOutputStream::Queue>> readers;
    std::string key(taskID);
    {
        std::lock_guard lock(m_mutex);
        auto found = m_channels.find(key);
        // A channel ends once: the first summary stands.
        if (found == m_channels.end() || found->second.finished)
            return;
        auto& channel = found->second;
        std::string endLine = std::string(endLinePrefix) + " " + std::string(summary);
        // Not trimmed to recentCap: a full channel ends with 201 lines, and attach counts from the
        // actual size.
        channel.recent.push_back(endLine);
        const auto number = ++channel.published;
        for (auto& [id, reader] : channel.subscribers) {
            reader->push({ number, endLine, failure });
            reader->close();
        }
        channel.subscribers.clear();
        channel.finished = true;
        channel.failure = std::move(failure);
    }
    // Weak, so a waiting removal does not keep the hub alive.
    std::weak_ptr<ZuraziruStreamHub> weak = weak_from_this();
    std::lock_guard lock(m_mutex);
    auto removal = m_nextRemovalID++;
    m_removals.emplace(removal, m_scheduler->schedule(std::chrono::duration_cast<Scheduler::Delay>(finishedChannelLifetime), [weak, key, removal] {
        if (auto hub = weak.lock())
            hub->removeFinished(key, removal);
    }));
}

void ZuraziruStreamHub::removeFinished(const std::string& taskID, std::uint64_t removal)
{
    // Let go of once the lock is: this very call runs it.
    ScheduledCall running;
    std::lock_guard lock(m_mutex);
    if (auto found = m_removals.find(removal); found != m_removals.end()) {
        running = std::move(found->second);
        m_removals.erase(found);
    }
    // A channel made again after an earlier removal is not this one's to drop.
    auto found = m_channels.find(taskID);
    if (found != m_channels.end() && found->second.finished)
        m_channels.erase(found);
}

// Indexing makes a channel for a task without output yet, so a reader may come before the first
// line.
std::unique_ptr<TaskOutputStream> ZuraziruStreamHub::subscribe(std::string_view taskID)
{
    std::lock_guard lock(m_mutex);
    std::string key(taskID);
    return attach(key, m_channels[key], 0);
}

// Looks up and never creates. A reader level with a live channel gets a stream that is empty at
// first.
std::unique_ptr<TaskOutputStream> ZuraziruStreamHub::resume(std::string_view taskID, std::uint64_t seen)
{
    std::lock_guard lock(m_mutex);
    auto found = m_channels.find(taskID);
    if (found == m_channels.end() || found->second.endSeenBy(seen))
        return nullptr;
    return attach(found->first, found->second, seen);
}

bool ZuraziruStreamHub::holdsMoreAfter(std::string_view taskID, std::uint64_t seen) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_channels.find(taskID);
    return found != m_channels.end() && !found->second.endSeenBy(seen);
}

std::unique_ptr<TaskOutputStream> ZuraziruStreamHub::attach(const std::string& taskID, Channel& channel, std::uint64_t seen)
{
    auto queue = std::make_shared<TaskOutputStream::Queue>();
    // With 250 lines published and 200 kept, firstKept is 51. A reader that saw 40 missed 41 to
    // 50, so dropped becomes 51 - 40 - 1 = 10; one that saw 50 missed none. The comparison also
    // keeps the unsigned subtraction from wrapping.
    const auto firstKept = channel.published - channel.recent.size() + 1;
    if (seen > 0 && firstKept > seen + 1)
        queue->dropped = firstKept - seen - 1;
    auto number = firstKept;
    for (const auto& line : channel.recent) {
        // The failure is stored with the channel, so it is put back on the last line only, as
        // finish sent it to live readers.
        if (number > seen)
            queue->push({ number, line, channel.finished && number == channel.published ? channel.failure : std::nullopt });
        ++number;
    }
    auto id = m_nextSubscriberID++;
    if (channel.finished)
        queue->close();
    else
        channel.subscribers.emplace(id, queue);
    // detach takes m_mutex, so a stream must not be dropped inside its wakeup, which may run while
    // publish or finish holds that lock.
    Subscription registration([hub = weak_from_this(), key = taskID, id] {
        if (auto self = hub.lock())
            self->detach(key, id);
    });
    return std::unique_ptr<TaskOutputStream>(new TaskOutputStream(queue, std::move(registration)));
}

void ZuraziruStreamHub::detach(const std::string& taskID, std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_channels.find(taskID);
    if (found == m_channels.end())
        return;
    auto& channel = found->second;
    channel.subscribers.erase(id);
    // A reader of a task nothing has written to leaves no channel behind, or
    // every request for a made-up id would keep one for good.
    if (channel.recent.empty() && channel.subscribers.empty() && !channel.finished)
        m_channels.erase(found);
}

// Readers are closed without an end line but can still take what is queued.
void ZuraziruStreamHub::stop()
{
    std::map<std::uint64_t, ScheduledCall> removals;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [taskID, channel] : m_channels) {
            for (auto& [id, reader] : channel.subscribers)
                reader->close();
        }
        m_channels.clear();
        removals.swap(m_removals);
    }
    // Outside the lock: cancelling waits for a removal that is running.
    removals.clear();
}

} // namespace kiv::brain
