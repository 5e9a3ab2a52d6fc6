/*
 * Keeps the orb's style and colour in step with the selected agent by polling the shared agent
 * state on a timer. Each tick compares the current look with the last one announced and signals a
 * difference. When the agent has no stored style, a worker thread fetches its profile and posts
 * the body back to the main queue, where it is decoded, written into the shared state and compared
 * again. The shared state therefore stays the source of the look, and this model remembers only
 * what it last announced.
 */
#include "KivDesktop/Canvas/ActiveAgentAvatarModel.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivAgents/AgentConfig.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivNet/SafeFetch.h"
#include "KivText/PercentEncoding.h"
#include "KivTheme/AgentOrbView.h"

#include <QPointer>

#include <fmt/format.h>

namespace kiv::desktop {
namespace {

constexpr int kHttpOK = 200;

} // namespace

// The drawn style and colour are computed from m_state and m_agentID, so those members must stay
// declared before them.
ActiveAgentAvatarModel::ActiveAgentAvatarModel(
    agents::ActiveAgentState& state, GatewayURL gatewayBaseURL, MainQueue& mainQueue, std::optional<std::string> bearer, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_baseURL(std::move(gatewayBaseURL))
    , m_mainQueue(mainQueue)
    , m_bearer(std::move(bearer))
    , m_agentID(state.selectedAgentID())
    , m_drawnStyle(styleID())
    , m_drawnColor(color())
{
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &ActiveAgentAvatarModel::checkSelectedAgent);
}

// Lowering the flag first stops a fetch still under way from posting. The members go next, and
// destroying m_fetches joins its threads, so this can wait for a running request to end.
ActiveAgentAvatarModel::~ActiveAgentAvatarModel()
{
    *m_alive = false;
}

std::string ActiveAgentAvatarModel::profileURL(std::string_view baseURL, std::string_view agentID)
{
    return fmt::format("{}/v1/agents/{}", baseURL, text::percentEncodedSegment(agentID));
}

QString ActiveAgentAvatarModel::styleID() const
{
    if (const auto& stored = m_state.selectedOrbAvatar())
        return QString::fromStdString(*stored);
    return theme::defaultStyle(QString::fromStdString(m_agentID));
}

// The stored colour counts only when all three parts are present. With hue and saturation stored
// but no brightness, the whole colour is derived from the id, never a mix of both.
QColor ActiveAgentAvatarModel::color() const
{
    auto hue = m_state.selectedOrbHue();
    auto saturation = m_state.selectedOrbSaturation();
    auto brightness = m_state.selectedOrbBrightness();
    if (hue && saturation && brightness)
        return QColor::fromHsvF(static_cast<float>(*hue), static_cast<float>(*saturation), static_cast<float>(*brightness), 1.0F);
    auto derived = agents::colorForAgentID(m_agentID);
    return QColor::fromHsvF(static_cast<float>(derived.hue), static_cast<float>(derived.saturation),
        static_cast<float>(derived.brightness), 1.0F);
}

void ActiveAgentAvatarModel::startPolling()
{
    m_poll.start();
    Q_EMIT pollingChanged();
    checkSelectedAgent();
    seedIfNeeded();
}

void ActiveAgentAvatarModel::stopPolling()
{
    m_poll.stop();
    Q_EMIT pollingChanged();
}

void ActiveAgentAvatarModel::checkSelectedAgent()
{
    // The stored look can change without the agent changing (the Agents
    // app, a finished fetch): every tick compares what is drawn.
    if (m_state.selectedAgentID() == m_agentID) {
        announceLook();
        return;
    }
    m_agentID = m_state.selectedAgentID();
    // agentID is also notified through lookChanged. Clearing the drawn style makes the comparison
    // differ for any non-empty style, so the new id is announced even when both agents look alike.
    m_drawnStyle.clear();
    announceLook();
    seedIfNeeded();
}

void ActiveAgentAvatarModel::announceLook()
{
    auto style = styleID();
    auto drawn = color();
    if (style == m_drawnStyle && drawn == m_drawnColor)
        return;
    m_drawnStyle = style;
    m_drawnColor = drawn;
    Q_EMIT lookChanged();
}

// Erasing a fetch joins its thread. Since done is set as the thread's last step, that join is
// brief and does not hold up the main thread.
void ActiveAgentAvatarModel::pruneFinishedFetches()
{
    std::erase_if(m_fetches, [](const Fetch& fetch) { return fetch.done->load(); });
}

void ActiveAgentAvatarModel::seedIfNeeded()
{
    if (m_state.selectedOrbAvatar())
        return;
    seedFromBrain(m_agentID);
}

void ActiveAgentAvatarModel::seedFromBrain(std::string agentID)
{
    pruneFinishedFetches();
    ++m_fetchCount;
    auto url = profileURL(m_baseURL.text(), agentID);
    QPointer<ActiveAgentAvatarModel> self(this);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([url = std::move(url), self, done, alive = m_alive, &mainQueue = m_mainQueue, bearer = m_bearer] {
        auto answer = net::safefetch::dataAllowingNonSuccess(url, "GET", std::nullopt, {}, bearer, kProfileMaxBytes,
            kProfileIdleTimeout, kProfileAbsoluteTimeout, net::FetchSession {});
        // A failed request and any status but 200 both end as an error, so an error page's body is
        // never parsed as a profile.
        auto profile = answer && answer->statusCode() == kHttpOK ? std::move(*answer).body() : std::unexpected(net::NonSuccessAnswer {});
        if (profile && *alive) {
            mainQueue.post([self, body = std::move(*profile)] {
                // The model may be destroyed between the post and this call; the pointer is then
                // null and the body is dropped.
                if (self)
                    self->applyProfile(body);
            });
        }
        *done = true;
    });
    m_fetches.push_back({ std::move(done), std::move(thread) });
}

void ActiveAgentAvatarModel::applyProfile(const std::string& body)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return;
    auto profile = agents::decodeAgentConfig(*parsed);
    if (!profile)
        return;
    m_state.applyAppearanceIfActive(profile->id, profile->orbAvatar, profile->orbColorHue, profile->orbColorSaturation,
        profile->orbColorBrightness);
    announceLook();
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_ActiveAgentAvatarModel.cpp"
