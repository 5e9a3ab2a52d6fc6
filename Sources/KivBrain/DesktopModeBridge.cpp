/*
 * Holds the desktop's callbacks and mirrored modes behind one mutex and runs a thread that clears
 * the microphone and audio flags when nobody renews them. A setter changes the state and raises
 * the version under the lock, then frees it before the observers run. The watchdog does the same
 * and afterwards calls the apply slots. The mutex is not recursive, so code holding it must not
 * call a method that locks it.
 */
#include "KivBrain/DesktopModeBridge.h"

#include "KivText/Text.h"

namespace kiv::brain {

namespace {

} // namespace

DesktopModeBridge::DesktopModeBridge(AudioWatchdogTiming timing)
    : m_timing(timing)
{
}

// The join waits for a callback the watchdog is still running, so the bridge must not be destroyed
// from an observer or slot on that thread.
DesktopModeBridge::~DesktopModeBridge()
{
    // Stop the watchdog before the members it reads are destroyed; jthread's
    // own destructor would do it too late for m_wake.
    m_audioWatchdog.request_stop();
    if (m_audioWatchdog.joinable())
        m_audioWatchdog.join();
}

DesktopModeSlots DesktopModeBridge::slots() const
{
    std::lock_guard lock(m_mutex);
    return m_slots;
}

// `edit` runs with m_mutex held: it must not call the bridge's locking methods, or it would
// deadlock.
void DesktopModeBridge::updateSlots(const std::function<void(DesktopModeSlots&)>& edit)
{
    std::lock_guard lock(m_mutex);
    edit(m_slots);
}

bool DesktopModeBridge::isWalkieTalkieVisible() const
{
    std::lock_guard lock(m_mutex);
    return m_walkieTalkieVisible;
}

bool DesktopModeBridge::isZuraziruActive() const
{
    std::lock_guard lock(m_mutex);
    return m_zuraziruActive;
}

bool DesktopModeBridge::isIOSMirrorActive() const
{
    std::lock_guard lock(m_mutex);
    return m_iosMirrorActive;
}

std::string DesktopModeBridge::currentLocalModel() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLocalModel;
}

std::int64_t DesktopModeBridge::companionModesVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_companionModesVersion;
}

std::string DesktopModeBridge::currentThreadID() const
{
    std::lock_guard lock(m_mutex);
    return m_currentThreadID;
}

bool DesktopModeBridge::muteDesktopMic() const
{
    std::lock_guard lock(m_mutex);
    return m_muteDesktopMic;
}

bool DesktopModeBridge::iosMirrorOwnsAudio() const
{
    std::lock_guard lock(m_mutex);
    return m_iosMirrorOwnsAudio;
}

// `field` must be a member guarded by m_mutex, and is first read once the lock is held. Setting
// the value it already has raises no version and calls no observer.
void DesktopModeBridge::setFlag(bool& field, bool value)
{
    {
        std::lock_guard lock(m_mutex);
        if (field == value)
            return;
        field = value;
        ++m_companionModesVersion;
    }
    notifyModesChanged();
}

std::uint64_t DesktopModeBridge::addModesObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    auto id = m_nextObserverID++;
    m_modesObservers.emplace_back(id, std::move(observer));
    return id;
}

// A notification that copied the list earlier may still call the observer after this returns.
void DesktopModeBridge::removeModesObserver(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_modesObservers, [id](const auto& entry) { return entry.first == id; });
}

// Called without m_mutex held: an observer may read the bridge.
void DesktopModeBridge::notifyModesChanged() const
{
    // Working on a copy lets an observer add or remove observers; the change counts from the next
    // notification.
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_modesObservers)
            observers.push_back(entry.second);
    }
    for (const auto& observer : observers)
        observer();
}

void DesktopModeBridge::setWalkieTalkieVisible(bool value) { setFlag(m_walkieTalkieVisible, value); }
void DesktopModeBridge::setZuraziruActive(bool value) { setFlag(m_zuraziruActive, value); }
void DesktopModeBridge::setIOSMirrorActiveMirror(bool value) { setFlag(m_iosMirrorActive, value); }
void DesktopModeBridge::setMuteDesktopMicMirror(bool value) { setFlag(m_muteDesktopMic, value); }
void DesktopModeBridge::setIOSMirrorOwnsAudioMirror(bool value) { setFlag(m_iosMirrorOwnsAudio, value); }

void DesktopModeBridge::setCurrentLocalModelMirror(std::string_view model)
{
    // On a new bridge " gemma4:26b" trims to the initial model, so nothing changes. As blanks are
    // refused, the stored model is never empty.
    auto trimmed = text::trimmed(model, text::kSpacesAndTabs);
    if (trimmed.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_currentLocalModel == trimmed)
            return;
        m_currentLocalModel = std::string(trimmed);
        ++m_companionModesVersion;
    }
    notifyModesChanged();
}

void DesktopModeBridge::setCurrentThreadIDMirror(std::string_view threadID)
{
    auto trimmed = text::trimmed(threadID, text::kSpacesAndTabs);
    {
        std::lock_guard lock(m_mutex);
        if (m_currentThreadID == trimmed)
            return;
        m_currentThreadID = std::string(trimmed);
        ++m_companionModesVersion;
    }
    notifyModesChanged();
}

// Setting a flag starts no watchdog; this call does, and renews the time it measures from.
void DesktopModeBridge::noteAudioFlagsAsserted()
{
    std::lock_guard lock(m_mutex);
    m_audioFlagsLastAssertedAt = std::chrono::steady_clock::now();
    ensureAudioWatchdogRunning();
}

bool DesktopModeBridge::isAudioWatchdogRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_audioWatchdogRunning;
}

// Called with m_mutex held.
void DesktopModeBridge::ensureAudioWatchdogRunning()
{
    if (m_audioWatchdogRunning)
        return;
    // A finished watchdog no longer touches the mutex, so joining it here
    // cannot deadlock.
    if (m_audioWatchdog.joinable())
        m_audioWatchdog.join();
    m_audioWatchdogRunning = true;
    m_audioWatchdog = std::jthread([this](std::stop_token stopToken) { runAudioWatchdog(stopToken); });
}

// Called with m_mutex held. Answers false when the watchdog has nothing left
// to guard and should end.
bool DesktopModeBridge::releaseExpiredAudioFlags(bool& releasedMic, bool& releasedAudio)
{
    if (!m_muteDesktopMic && !m_iosMirrorOwnsAudio)
        return false;
    auto now = std::chrono::steady_clock::now();
    // With the default timing, an assertion made 2 s after the watchdog started is 58 s old at the
    // 60 s check and holds; at 65 s it is 63 s old and the flags are released.
    bool expired = !m_audioFlagsLastAssertedAt || now - *m_audioFlagsLastAssertedAt >= m_timing.assertionLifetime;
    if (!expired)
        return true;
    // The mutex is already held, so setFlag cannot be used here. Releasing both flags raises the
    // version by two, with one notification from the caller.
    if (m_muteDesktopMic) {
        m_muteDesktopMic = false;
        ++m_companionModesVersion;
        releasedMic = true;
    }
    if (m_iosMirrorOwnsAudio) {
        m_iosMirrorOwnsAudio = false;
        ++m_companionModesVersion;
        releasedAudio = true;
    }
    return true;
}

void DesktopModeBridge::runAudioWatchdog(std::stop_token stopToken)
{
    std::unique_lock lock(m_mutex);
    while (!stopToken.stop_requested()) {
        // The predicate is never true, so only the interval's end or a stop request ends the wait;
        // the mutex is free meanwhile.
        m_wake.wait_for(lock, stopToken, m_timing.checkInterval, [] { return false; });
        if (stopToken.stop_requested())
            break;
        bool releasedMic = false;
        bool releasedAudio = false;
        if (!releaseExpiredAudioFlags(releasedMic, releasedAudio))
            break;
        if (!releasedMic && !releasedAudio)
            continue;
        auto applyMute = m_slots.applyMuteDesktopMic;
        auto applyOwnsAudio = m_slots.applyIOSMirrorOwnsAudio;
        // m_audioWatchdogRunning stays true while unlocked, so a callback that asserts again does
        // not make this thread join itself.
        lock.unlock();
        notifyModesChanged();
        if (releasedMic && applyMute)
            applyMute(false);
        if (releasedAudio && applyOwnsAudio)
            applyOwnsAudio(false);
        lock.lock();
    }
    // The lock is held from the last check to this write, so a later assertion sees false and
    // starts a new watchdog.
    m_audioWatchdogRunning = false;
}

} // namespace kiv::brain
