/*
 * Keeps a main-queue list of coding tasks, each with its shortened prompt and the last lines of
 * its output, and tells observers after a change. registerTask adds an entry and subscribes to the
 * hub; the stream's wakeup posts consume to the main queue, which drains the waiting lines into
 * the tail until an end line or the end of the stream leads to markFinished. That call schedules
 * remove, which takes the entry off after the grace period. Posted and scheduled work holds only
 * weak pointers, so none of it keeps the center alive.
 */
#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"

#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

// Line feed, vertical tab, form feed, carriage return (alone or before a
// line feed), next line, line separator and paragraph separator.
constexpr std::array<std::string_view, 7> lineBreaks { "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9" };

// The first piece of the text that is not empty between line breaks; none
// when there is no such piece.
std::optional<std::string_view> firstNonEmptyLine(std::string_view text)
{
    // `start` is where the current piece begins and `at` scans ahead. The loop runs up to and
    // including text.size() so that the end of the text closes the last piece like a break. For
    // "\r\nfix", the breaks at 0 and 1 close empty pieces, then the end at 5 returns the three
    // bytes from 2.
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t breakLength = 0;
        if (at < text.size()) {
            for (auto lineBreak : lineBreaks) {
                if (text.substr(at).starts_with(lineBreak)) {
                    breakLength = lineBreak.size();
                    break;
                }
            }
        }
        if (at == text.size() || breakLength > 0) {
            if (at > start)
                return text.substr(start, at - start);
            if (at == text.size())
                return std::nullopt;
            at += breakLength;
            start = at;
            continue;
        }
        ++at;
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<HarnessActivityCenter> HarnessActivityCenter::create(std::shared_ptr<MainQueue> mainQueue,
    std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ZuraziruStreamHub> hub)
{
    // The constructor is private, so std::make_shared could not reach it. Ownership by a
    // shared_ptr is needed: without it weak_from_this() would be empty and every wakeup and
    // removal would be dropped.
    return std::shared_ptr<HarnessActivityCenter>(new HarnessActivityCenter(std::move(mainQueue), std::move(scheduler), std::move(hub)));
}

HarnessActivityCenter::HarnessActivityCenter(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<Scheduler> scheduler,
    std::shared_ptr<ZuraziruStreamHub> hub)
    : m_mainQueue(std::move(mainQueue))
    , m_scheduler(std::move(scheduler))
    , m_wallTime(*m_scheduler)
    , m_hub(std::move(hub))
{
}

HarnessActivityCenter::~HarnessActivityCenter()
{
    stop();
}

std::string HarnessActivityCenter::displayPrompt(std::string_view prompt)
{
    auto line = firstNonEmptyLine(prompt);
    // With no piece between breaks the prompt is empty or all line breaks, and it is shown as it
    // is. A line of 80 characters stays whole; one of 81 becomes its first 80 and an ellipsis.
    std::string shown = line ? std::string(text::trimmed(*line, text::kSpacesAndTabs)) : std::string(prompt);
    if (text::characterCount(shown) <= promptCharacterLimit)
        return shown;
    return text::characterPrefix(shown, promptCharacterLimit) + std::string(text::kEllipsis);
}

void HarnessActivityCenter::registerTask(std::string_view taskID, std::string_view prompt, std::string_view callerAgentID)
{
    // Only tasks being followed are in m_subscribers. markFinished takes the id out, so a finished
    // task's id can be registered again.
    if (m_subscribers.contains(taskID))
        return;
    m_activities.push_back({ std::string(taskID), displayPrompt(prompt), std::string(callerAgentID), m_wallTime.now(), {}, true, std::nullopt });
    auto consumerID = m_nextConsumerID++;
    m_subscribers.emplace(std::string(taskID), consumerID);
    auto& consumer = m_consumers[consumerID];
    consumer.taskID = std::string(taskID);
    consumer.lines = m_hub->subscribe(taskID);
    publish();
    // Runs on the publisher's thread inside the hub: only hand the news on.
    std::weak_ptr<HarnessActivityCenter> weak = weak_from_this();
    consumer.lines->setWakeup([weak, queue = m_mainQueue, consumerID] {
        queue->post([weak, consumerID] {
            if (auto center = weak.lock())
                center->consume(consumerID);
        });
    });
}

// One call drains every line that is waiting, so a later posted call may find nothing to read, or
// no consumer at all, and then does nothing.
void HarnessActivityCenter::consume(std::uint64_t consumerID)
{
    auto found = m_consumers.find(consumerID);
    if (found == m_consumers.end())
        return;
    // A copy, because erasing the consumer below destroys the original while markFinished still
    // needs the id.
    const std::string taskID = found->second.taskID;
    auto& lines = *found->second.lines;
    while (auto line = lines.tryNext()) {
        if (line->starts_with(ZuraziruStreamHub::endLinePrefix)) {
            auto rest = text::trimmed(std::string_view(*line).substr(ZuraziruStreamHub::endLinePrefix.size()), text::kSpacesAndTabs);
            m_consumers.erase(found);
            markFinished(taskID, rest.empty() ? std::nullopt : std::optional<std::string>(rest));
            return;
        }
        appendLine(taskID, std::move(*line));
    }
    // The stream ended without an end line, so the task is finished with no summary.
    if (lines.isFinished()) {
        m_consumers.erase(found);
        markFinished(taskID, std::nullopt);
    }
}

HarnessActivityCenter::Activity* HarnessActivityCenter::find(std::string_view taskID)
{
    // The pointer is good only until m_activities grows or loses an entry, so callers use it at
    // once and don't keep it.
    auto found = std::ranges::find(m_activities, taskID, &Activity::id);
    return found == m_activities.end() ? nullptr : &*found;
}

void HarnessActivityCenter::appendLine(const std::string& taskID, std::string line)
{
    auto* activity = find(taskID);
    if (!activity)
        return;
    activity->tail.push_back(std::move(line));
    // Drops from the front, so the newest lines stay: with a cap of 16, a 17th line pushes out the
    // oldest one.
    if (activity->tail.size() > tailCap)
        activity->tail.erase(activity->tail.begin(), activity->tail.end() - tailCap);
    publish();
}

bool HarnessActivityCenter::isLive(std::string_view taskID) const
{
    return std::ranges::any_of(m_activities, [taskID](const Activity& activity) { return activity.id == taskID && activity.isLive; });
}

void HarnessActivityCenter::markFinished(std::string_view taskID, std::optional<std::string> summary)
{
    auto* activity = find(taskID);
    if (!activity)
        return;
    activity->isLive = false;
    activity->summary = std::move(summary);
    if (auto followed = m_subscribers.find(taskID); followed != m_subscribers.end())
        m_subscribers.erase(followed);
    std::weak_ptr<HarnessActivityCenter> weak = weak_from_this();
    auto removal = m_nextRemovalID++;
    // The handle is kept under its own number, not the task's id, so finishing a task twice keeps
    // two separate calls. The later one finds no entry to remove and publishes nothing.
    m_removals.emplace(removal,
        m_scheduler->schedule(std::chrono::duration_cast<Scheduler::Delay>(postFinishGrace),
            [weak, queue = m_mainQueue, key = std::string(taskID), removal] {
                queue->post([weak, key, removal] {
                    if (auto center = weak.lock())
                        center->remove(key, removal);
                });
            }));
    publish();
}

void HarnessActivityCenter::remove(const std::string& taskID, std::uint64_t removal)
{
    m_removals.erase(removal);
    auto removed = std::erase_if(m_activities, [&taskID](const Activity& activity) { return activity.id == taskID; });
    if (removed > 0)
        publish();
}

Subscription HarnessActivityCenter::addObserver(Observer observer)
{
    auto id = m_nextObserverID++;
    m_observers.emplace(id, std::move(observer));
    // Holds the center weakly, so a handle dropped after the center is gone does nothing.
    return Subscription([center = weak_from_this(), id] {
        if (auto self = center.lock())
            self->m_observers.erase(id);
    });
}

void HarnessActivityCenter::publish() const
{
    // A copy: an observer may add or remove observers.
    auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer(m_activities);
}

void HarnessActivityCenter::stop()
{
    // Only the following, the observers and the pending removals go; m_activities keeps its
    // entries and activities() still returns them.
    m_consumers.clear();
    m_subscribers.clear();
    m_observers.clear();
    m_removals.clear();
}

} // namespace kiv::brain
