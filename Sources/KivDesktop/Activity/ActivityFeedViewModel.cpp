/*
 * Turns the polled brain feed and the mesh ports into what the Activity view binds to. Each answer
 * of the feed runs `refresh`, which rebuilds the figures and the event rows and signals what
 * differs from before. A change of filter or search takes the shorter path through `refreshRows`,
 * as the figures are built from the unfiltered events. The mesh has no timer of its own here and
 * is read whenever figures are built.
 */
#include "ActivityFeedViewModel.h"

#include "KivActivityCore/ActivityPanels.h"
#include "KivSettingsCore/DeviceSources.h"
#include "KivSettingsCore/MeshRuntimeApi.h"

#include <QVariantMap>

#include <algorithm>

namespace kiv::activity {

namespace {

// These limit the rows built, not the counts shown beside them.
constexpr std::size_t kMeshPeerRows = 12;
constexpr std::size_t kMeshEventRows = 5;
constexpr std::size_t kPeerIDShown = 12;

// A view need not end in a null character, so its length is passed along.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantList rowsOf(const std::vector<ServiceRow>& rows)
{
    QVariantList list;
    for (const auto& row : rows)
        list.push_back(QVariantMap { { "title", qs(row.title) }, { "status", qs(statusWord(row.status)) }, { "detail", qs(row.detail) } });
    return list;
}

// Missing values become empty strings, so QML finds the same keys in each map. Of the output tail,
// just the newest line is passed on.
QVariantMap agentOf(const HarnessActivity& activity, time::TimePoint now)
{
    return { { "id", qs(activity.id) }, { "caller", qs(activity.caller) }, { "prompt", qs(activity.prompt) },
        { "age", qs(relativeAge(activity.startedAt, now)) }, { "isLive", activity.isLive },
        { "summary", activity.summary ? qs(*activity.summary) : QString() },
        { "lastLine", activity.tail.empty() ? QString() : qs(activity.tail.back()) } };
}

} // namespace

// `m_ports` is declared before `m_feed`, so it is already filled when the feed's arguments are
// read from it. The queue and scheduler are dereferenced here and must not be null.
ActivityFeedViewModel::ActivityFeedViewModel(ActivityPorts ports, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_feed(m_ports.gateway, *m_ports.mainQueue, *m_ports.scheduler)
{
    if (!m_ports.now)
        m_ports.now = [] { return std::chrono::system_clock::now(); };
    // The mesh is read on the same beat; what is unchanged is not announced.
    m_feed.answered = [this](bool) { refresh(); };
    // Filled without a signal, so the properties have their values for an empty feed before
    // polling starts. This has to come after the clock has got its fallback.
    m_figures = figures(m_ports.now());
}

ActivityFeedViewModel::~ActivityFeedViewModel() = default;

// The state is read before starting, so a second call while polling does not announce a change
// again.
void ActivityFeedViewModel::start()
{
    bool was = m_feed.polling();
    m_feed.start();
    if (!was)
        Q_EMIT pollingChanged();
}

void ActivityFeedViewModel::stop()
{
    if (!m_feed.polling())
        return;
    m_feed.stop();
    Q_EMIT pollingChanged();
}

QStringList ActivityFeedViewModel::filterLabels() const
{
    QStringList labels;
    for (auto filter : kSeverityFilters)
        labels.push_back(qs(filterLabel(filter)));
    return labels;
}

QString ActivityFeedViewModel::filter() const
{
    return qs(filterLabel(m_filter));
}

void ActivityFeedViewModel::setFilter(const QString& label)
{
    // A label that is not in the filter table is ignored, and the current filter stays.
    auto filter = filterFromLabel(label.toStdString());
    if (!filter || *filter == m_filter)
        return;
    m_filter = *filter;
    Q_EMIT filterChanged();
    refreshRows();
}

void ActivityFeedViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    refreshRows();
}

// The count covers all matches while the list is cut: with 600 matching events, 250 rows are shown
// and the count reads 600.
void ActivityFeedViewModel::refreshRows()
{
    auto filtered = filteredEvents(m_feed.buffer().events(), m_filter, m_searchText.toStdString());
    std::vector<ActivityEventListModel::Row> rows;
    for (const auto* event : shownRows(filtered))
        rows.push_back(ActivityEventListModel::rowOf(*event));
    m_rows.setRows(std::move(rows));
    auto count = static_cast<int>(filtered.size());
    // The list model was updated just above and announces its own rows, so returning here
    // withholds nothing but the signal for the count.
    if (count == m_brainCount)
        return;
    m_brainCount = count;
    Q_EMIT rowsChanged();
}

// Builds a complete new set without touching the held one, so `refresh` can compare the two. A
// single `now` serves the whole pass, so all ages in it are measured from the same moment.
ActivityFeedViewModel::Figures ActivityFeedViewModel::figures(std::chrono::system_clock::time_point now) const
{
    Figures next;
    auto events = m_feed.buffer().events();
    const auto& harness = m_feed.harness();
    next.reachable = m_feed.reachable();
    next.memories = qs(countOrDash(m_feed.memoryCount()));
    next.facts = qs(countOrDash(m_feed.factCount()));
    auto mesh = meshSummary();
    next.services = rowsOf(servicesPanel(events, harness, mesh, now));
    next.meshRows = rowsOf(meshStatusRows(mesh));
    next.connectors = rowsOf(connectorsPanel(events, harness, now));
    next.streams = qs(metricValue(events, "StreamStore:").value_or("\u2014"));
    for (const auto* event : zuzEvents(events))
        next.zuzRows.push_back(QVariantMap { { "id", qs(event->id) }, { "severity", qs(pillText(event->severity)) },
            { "message", qs(event->message) }, { "age", qs(relativeAge(event->timestamp, now)) } });
    auto decisions = routerDecisions(events);
    // Taken before the cut below, so the number may exceed the lines listed.
    next.routerCount = static_cast<int>(decisions.size());
    for (std::size_t at = 0; at < std::min(decisions.size(), kRouterRows); ++at)
        next.routerLines.push_back(qs(cleanedRoutingLine(decisions[at])));
    for (const auto& activity : harness)
        next.agents.push_back(agentOf(activity, now));
    addMesh(next, now);
    return next;
}

// The rows are refreshed before the comparison, since new events can change the list while the
// figures stay equal. Ages are part of the figures as text, so one that moves on with the clock
// counts as a change even when no event came.
void ActivityFeedViewModel::refresh()
{
    auto next = figures(m_ports.now());
    refreshRows();
    if (next == m_figures)
        return;
    m_figures = std::move(next);
    Q_EMIT changed();
}

// Without a runtime, or with a stopped one, the default summary is returned. Peers are counted in
// the running state alone; while starting or after an error the state is set and the counts keep
// their defaults.
MeshSummary ActivityFeedViewModel::meshSummary() const
{
    using Status = settings::MeshRuntimeApi::Status;
    MeshSummary summary;
    if (!m_ports.meshRuntime)
        return summary;
    switch (m_ports.meshRuntime->status()) {
    case Status::running:
        summary.state = MeshSummary::State::running;
        break;
    case Status::starting:
        summary.state = MeshSummary::State::starting;
        break;
    case Status::error:
        summary.state = MeshSummary::State::failed;
        break;
    case Status::stopped:
        return summary;
    }
    if (summary.state == MeshSummary::State::running && m_ports.meshDevices) {
        auto peers = m_ports.meshDevices->devices().peers;
        summary.known = static_cast<int>(peers.size());
        summary.online = static_cast<int>(std::ranges::count_if(peers, &settings::MeshPeer::online));
    }
    return summary;
}

// Leaves the mesh figures at zero and empty unless the mesh is running, which also hides the
// panel. With 15 peers of which 6 are online, it reports 6 and 15 but lists the first 12.
void ActivityFeedViewModel::addMesh(Figures& next, std::chrono::system_clock::time_point now) const
{
    bool running = m_ports.meshRuntime && m_ports.meshRuntime->status() == settings::MeshRuntimeApi::Status::running;
    if (!running || !m_ports.meshDevices)
        return;
    auto peers = m_ports.meshDevices->devices().peers;
    next.meshOnline = static_cast<int>(std::ranges::count_if(peers, &settings::MeshPeer::online));
    next.meshKnown = static_cast<int>(peers.size());
    for (std::size_t at = 0; at < std::min(peers.size(), kMeshPeerRows); ++at) {
        const auto& peer = peers[at];
        next.meshPeers.push_back(QVariantMap { { "id", qs(peer.id) }, { "label", qs(peer.label) },
            { "shortID", qs(peer.id.substr(0, kPeerIDShown)) + "..." }, { "isOnline", peer.online } });
    }
    auto events = m_ports.meshDevices->activityEvents();
    next.meshEventCount = static_cast<int>(events.size());
    for (std::size_t at = 0; at < std::min(events.size(), kMeshEventRows); ++at)
        next.meshEvents.push_back(QVariantMap {
            { "id", qs(events[at].id) }, { "message", qs(events[at].message) }, { "age", qs(relativeAge(events[at].at, now)) } });
}

} // namespace kiv::activity
