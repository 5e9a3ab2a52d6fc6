#include "KivDesktop/Forging/ForgingState.h"

#include "KivBase/Json.h"
#include "KivText/TextLimits.h"

#include <algorithm>

namespace kiv::desktop::forging {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr auto kStartWatchdog = 150s;
constexpr auto kActivityWatchdog = 240s;
constexpr auto kInstallWatchdog = 300s;
constexpr auto kResolveWatchdog = 10s;
constexpr auto kAwaitAppWatchdog = 12s;
constexpr auto kCanvasWindow = 600s;
constexpr auto kInstallToResolve = 350ms;
constexpr auto kSurfacedToReset = 500ms;
constexpr auto kClearAfterFade = 350ms;

std::string textOr(const nlohmann::json& userInfo, std::string_view key, std::string_view fallback)
{
    return json::stringIfPresent(userInfo, key).value_or(std::string(fallback));
}

// The posters write "targetAppID"; older ones wrote "targetAppId".
std::string targetOf(const nlohmann::json& userInfo)
{
    if (auto id = json::stringIfPresent(userInfo, forgenotices::kTargetAppIDKey))
        return *id;
    return textOr(userInfo, forgenotices::kTargetAppIdKey, "");
}

template <typename Chunks>
void keepNewest(Chunks& chunks)
{
    while (chunks.size() > ForgingState::kMaxChunks)
        chunks.pop_front();
}

std::string bounded(const std::string& text) { return std::string(text::cutToLimit(text, ForgingState::kMaxChunkBytes)); }

} // namespace

const char* rawValue(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return "idle";
    case Phase::starting:
        return "starting";
    case Phase::writing:
        return "writing";
    case Phase::installing:
        return "installing";
    case Phase::resolving:
        return "resolving";
    case Phase::completed:
        return "complete";
    }
    return "idle";
}

std::optional<Phase> phaseFromRaw(std::string_view raw)
{
    for (auto phase : { Phase::idle, Phase::starting, Phase::writing, Phase::installing, Phase::resolving, Phase::completed })
        if (raw == rawValue(phase))
            return phase;
    return std::nullopt;
}

ForgingState::ForgingState(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.wallClock)
        m_deps.wallClock = [] { return std::chrono::system_clock::now(); };
    installNotificationBridge();
}

Subscription ForgingState::observe(std::function<void(const Change&)> observer)
{
    auto key = m_nextObserver++;
    m_observers.emplace_back(key, std::move(observer));
    return Subscription([this, key] { std::erase_if(m_observers, [key](const auto& entry) { return entry.first == key; }); });
}

void ForgingState::changed(Property property, milliseconds animation)
{
    auto observers = m_observers;
    for (const auto& [key, observer] : observers)
        observer({ property, animation });
}

void ForgingState::setPhase(Phase phase, milliseconds animation)
{
    m_phase = phase;
    changed(Property::phase, animation);
}

void ForgingState::armWatchdog(milliseconds period)
{
    m_watchdog = m_deps.scheduler.schedule(period, [this] {
        if (m_phase != Phase::idle)
            reset();
    });
}

void ForgingState::start(const std::string& intent, bool overlay)
{
    // Every start notice arrives twice, from the bridge and from the shell.
    if (m_intent == intent && m_phase != Phase::idle)
        return;
    m_delayedClear.cancel();
    m_resolveStep.cancel();
    m_surfacedStep.cancel();
    m_intent = intent;
    changed(Property::intent);
    if (overlay) {
        m_overlayMode = true;
        changed(Property::overlayMode);
    }
    m_dismissed = false;
    m_files.clear();
    m_thinking.clear();
    m_targetAppID.reset();
    m_targetDockRect.reset();
    m_pendingSurfaceAppID.reset();
    m_lastForgeStartAt = m_deps.scheduler.now();
    for (auto property : { Property::dismissed, Property::files, Property::thinking, Property::targetAppID, Property::targetDockRect })
        changed(property);
    setPhase(Phase::starting, 250ms);
    armWatchdog(kStartWatchdog);
}

void ForgingState::appendFile(const std::string& path, const std::string& content)
{
    FileChunk chunk { Uuid::random(), path, bounded(content), m_deps.wallClock() };
    if (m_phase == Phase::idle) {
        m_delayedClear.cancel();
        if (!m_intent)
            m_intent = kDefaultIntent;
        changed(Property::intent);
    }
    armWatchdog(kActivityWatchdog);
    m_files.push_back(std::move(chunk));
    keepNewest(m_files);
    changed(Property::files, 200ms);
    setPhase(Phase::writing, 200ms);
}

void ForgingState::appendThinking(const std::string& text)
{
    if (m_phase == Phase::idle)
        return;
    armWatchdog(kActivityWatchdog);
    m_thinking.push_back({ Uuid::random(), bounded(text) });
    keepNewest(m_thinking);
    changed(Property::thinking);
}

void ForgingState::markInstalling(const std::string& targetAppID)
{
    m_targetAppID = targetAppID;
    changed(Property::targetAppID);
    armWatchdog(kInstallWatchdog);
    setPhase(Phase::installing, 200ms);
}

void ForgingState::markResolving() { enterResolving(); }

void ForgingState::enterResolving()
{
    armWatchdog(kResolveWatchdog);
    setPhase(Phase::resolving, 350ms);
}

void ForgingState::finishBurst()
{
    if (m_pendingSurfaceAppID)
        armWatchdog(kAwaitAppWatchdog);
    else
        reset();
}

void ForgingState::dismiss()
{
    if (m_phase == Phase::idle)
        return;
    m_dismissed = true;
    changed(Property::dismissed, 300ms);
}

void ForgingState::setTargetDockRect(std::optional<DockRect> rect)
{
    m_targetDockRect = rect;
    changed(Property::targetDockRect);
}

void ForgingState::reset()
{
    m_watchdog.cancel();
    m_resolveStep.cancel();
    m_surfacedStep.cancel();
    m_pendingSurfaceAppID.reset();
    setPhase(Phase::idle, 300ms);
    // The content goes only once the views' fade-out has played with it.
    m_delayedClear = m_deps.scheduler.schedule(kClearAfterFade, [this] { clearContent(); });
}

void ForgingState::clearContent()
{
    m_files.clear();
    m_thinking.clear();
    m_intent.reset();
    m_targetAppID.reset();
    m_targetDockRect.reset();
    m_overlayMode = false;
    m_dismissed = false;
    for (auto property : { Property::files, Property::thinking, Property::intent, Property::targetAppID, Property::targetDockRect,
             Property::overlayMode, Property::dismissed })
        changed(property);
}

void ForgingState::installNotificationBridge()
{
    auto& center = m_deps.center;
    auto& queue = m_deps.mainQueue;
    m_bridge.push_back(center.addObserver(
        forgenotices::kStarted,
        [this](const notify::Notification& n) {
            start(textOr(n.userInfo, "intent", kDefaultIntent), json::booleanIfPresent(n.userInfo, "overlay").value_or(false));
        },
        queue));
    m_bridge.push_back(center.addObserver(notify::forge::kFileWrote, [this](const notify::Notification& n) { onFileWrote(n.userInfo); }, queue));
    m_bridge.push_back(center.addObserver(
        notify::forge::kThinking,
        [this](const notify::Notification& n) {
            if (auto text = textOr(n.userInfo, "text", ""); !text.empty())
                appendThinking(text);
        },
        queue));
    m_bridge.push_back(center.addObserver(forgenotices::kCompleted, [this](const notify::Notification& n) { onCompleted(n.userInfo); }, queue));
    m_bridge.push_back(center.addObserver(forgenotices::kSurfaced, [this](const notify::Notification& n) { onSurfaced(n.userInfo); }, queue));
}

// A canvas write shows only while a forge runs or within the window after
// the last start; every other write is shown, and opens the display.
void ForgingState::onFileWrote(const nlohmann::json& userInfo)
{
    if (textOr(userInfo, "source", "") == "canvas" && m_phase == Phase::idle) {
        bool recent = m_lastForgeStartAt && m_deps.scheduler.now() - *m_lastForgeStartAt < kCanvasWindow;
        if (!recent)
            return;
    }
    appendFile(textOr(userInfo, "path", "(file)"), textOr(userInfo, "content", ""));
}

void ForgingState::onCompleted(const nlohmann::json& userInfo)
{
    auto target = targetOf(userInfo);
    auto caller = textOr(userInfo, "caller", "");
    if (target.empty() && caller.empty())
        return;
    if (target.empty()) {
        enterResolving();
        return;
    }
    if (!m_overlayMode)
        m_pendingSurfaceAppID = target;
    markInstalling(target);
    m_resolveStep = m_deps.scheduler.schedule(kInstallToResolve, [this] { enterResolving(); });
}

void ForgingState::onSurfaced(const nlohmann::json& userInfo)
{
    if (!m_pendingSurfaceAppID || *m_pendingSurfaceAppID != textOr(userInfo, "appId", ""))
        return;
    m_pendingSurfaceAppID.reset();
    m_surfacedStep = m_deps.scheduler.schedule(kSurfacedToReset, [this] { reset(); });
}

} // namespace kiv::desktop::forging
