/*
 * Polls the mesh's devices and runtime while a view shows, and turns the answers into the node
 * list, globe markers, table rows and short texts that QML binds to. One read() copies the port
 * answers into members, rebuilds the nodes and emits meshChanged; the row and text getters then
 * compute from those copies without asking the mesh again. The globe comes up in timed stages, and
 * markers are rebuilt only once the last stage is reached and the node signature has changed.
 * Switch actions store two settings and then start or stop the runtime, whose completion leads
 * back to read(). Callbacks that may arrive late hold a weak pointer to m_alive and do nothing
 * once the model is gone.
 */
#include "KivWorld/WorldViewModel.h"

#include "KivBase/KIVLog.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWorldCore/GlobeMaths.h"
#include "KivWorldCore/PanelFigures.h"

#include <QVector3D>

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace kiv::world {

namespace {

constexpr std::size_t kShownNodeIDCharacters = 12;
constexpr std::size_t kShownServiceCharacters = 12;
constexpr std::size_t kShortIDCharacters = 8;
constexpr int kMostPeerRows = 50;
constexpr std::size_t kMostCapabilities = 20;
constexpr std::size_t kMostComputePeers = 5;

// Goes through shownLabel, as buildMarkers does for its labels, so a peer's label reads the same
// in a row and on the globe.
QString shown(const std::string& peerText) { return QString::fromStdString(shownLabel(peerText)); }

QString shortID(const std::string& id) { return QString::fromStdString(text::characterPrefix(id, kShortIDCharacters)); }

// A new kind in the settings enum needs a case here, and stats() and activitySymbol() see only the
// mapped value.
ActivityKind kindOf(settings::MeshActivity::Kind kind)
{
    using From = settings::MeshActivity::Kind;
    switch (kind) {
    case From::connection:
        return ActivityKind::connection;
    case From::disconnection:
        return ActivityKind::disconnection;
    case From::linkRequest:
        return ActivityKind::linkRequest;
    case From::linkAccepted:
        return ActivityKind::linkAccepted;
    case From::linkRejected:
        return ActivityKind::linkRejected;
    case From::task:
        return ActivityKind::task;
    case From::knowledge:
        return ActivityKind::knowledge;
    }
    // Reached only by a value outside the cases above. With no default label, compilers that check
    // enum switches can still warn about a missing kind.
    return ActivityKind::connection;
}

// Carries over just the id, label and online flag, which is what peerNodes() is given to build the
// globe's peers.
std::vector<PeerEntry> peerEntries(const settings::MeshDevices& devices)
{
    std::vector<PeerEntry> peers;
    for (const auto& peer : devices.peers)
        peers.push_back({ .id = peer.id, .label = peer.label, .online = peer.online });
    return peers;
}

QVariantList points(const std::vector<Vec3>& vertices)
{
    QVariantList list;
    for (const auto& v : vertices)
        list.push_back(QVector3D(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)));
    return list;
}

int processorCount()
{
    // sysconf answers -1 when it cannot tell, so a failed query counts as one processor and the
    // compute figures never start from zero.
    auto count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// Gives the physical memory in units of 2^30 bytes, or 0 when either query fails.
double memoryGigabytes()
{
    auto pages = sysconf(_SC_PHYS_PAGES);
    auto pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors become double before the product, so it cannot overflow an integer. For
    // example, 4194304 pages of 4096 bytes are 2^34 bytes, which gives 16.
    return static_cast<double>(pages) * static_cast<double>(pageSize) / static_cast<double>(1ULL << 30);
}

} // namespace

// The settings, scheduler, devices and runtime ports are used without a null check and must be
// set. The function ports may be empty: now gets a default here, the others are tested where they
// are called.
WorldViewModel::WorldViewModel(WorldPorts ports, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_cpuCount(processorCount())
    , m_memoryGB(memoryGigabytes())
{
    if (!m_ports.now)
        m_ports.now = [] { return std::chrono::system_clock::now(); };
    // Another writer, such as a settings page, can change these keys, so the nodes are rebuilt
    // here and not only in the setters. kRuntimeEnabledKey is not watched because no getter here
    // reads it.
    m_settingsWatch = m_ports.settings->observeChanges([this](const std::string& key) {
        if (key == kMeshEnabledKey || key == kShowDiscoveredKey || key == kDataPanelKey) {
            rebuildNodes();
            Q_EMIT settingsChanged();
        }
    });
    // Gives the sun and the node list valid values before any view shows. The globe is not ready
    // yet, so refreshSun() sets no timer, and the list holds the local node from an empty fix.
    refreshSun();
    rebuildNodes();
}

WorldViewModel::~WorldViewModel() { *m_alive = false; }

// Reads a switch that defaults to on: a missing value or one that is not a boolean counts as true,
// and only a stored false turns it off.
bool WorldViewModel::settingOn(std::string_view key) const
{
    auto stored = m_ports.settings->objectForKey(key);
    return !stored || !stored->is_boolean() || stored->get<bool>();
}

bool WorldViewModel::meshEnabled() const { return settingOn(kMeshEnabledKey); }
bool WorldViewModel::showDiscoveredPeers() const { return settingOn(kShowDiscoveredKey); }
bool WorldViewModel::showDataPanel() const { return settingOn(kDataPanelKey); }

// The one writer of the mesh switch, as the Settings' Mesh section writes
// it: both settings together, so the two switches never disagree.
void WorldViewModel::setMeshEnabled(bool on)
{
    // An unchanged value ends here, with nothing stored and the runtime left alone. toggleMesh()
    // handles by itself the case where the runtime disagrees with an equal stored value.
    if (on == meshEnabled())
        return;
    // A failed store is logged and the loop goes on, so the runtime still follows the request for
    // this session.
    for (auto key : { kMeshEnabledKey, kRuntimeEnabledKey })
        if (auto stored = m_ports.settings->setBool(key, on); !stored)
            base::KIVLog::warn("could not store " + std::string(key) + ": " + stored.error().message, "World");
    startOrStopRuntime(on);
}

void WorldViewModel::toggleMesh()
{
    // Decided by the runtime's status as last read, not by the setting. With the setting on but
    // the runtime stopped, on becomes true and equals meshEnabled(), so setMeshEnabled() would
    // return early; the code below starts the runtime instead. While starting or in error, a click
    // switches off.
    const bool on = m_status == settings::MeshRuntimeApi::Status::stopped;
    if (on != meshEnabled())
        return setMeshEnabled(on);
    // The stored switch already says so (unset reads as on): the runtime is
    // brought to it, and the switch stored as the person left it.
    for (auto key : { kMeshEnabledKey, kRuntimeEnabledKey })
        if (auto stored = m_ports.settings->setBool(key, on); !stored)
            base::KIVLog::warn("could not store " + std::string(key) + ": " + stored.error().message, "World");
    startOrStopRuntime(on);
}

void WorldViewModel::setShowDiscoveredPeers(bool on)
{
    if (on != showDiscoveredPeers())
        (void)m_ports.settings->setBool(kShowDiscoveredKey, on);
}

void WorldViewModel::setShowDataPanel(bool on)
{
    if (on != showDataPanel())
        (void)m_ports.settings->setBool(kDataPanelKey, on);
}

void WorldViewModel::startOrStopRuntime(bool on)
{
    // The runtime may finish after the model is destroyed. The weak pointer does not keep m_alive
    // alive, so lock() then fails and this is not touched; otherwise read() picks up the new
    // status at once.
    auto done = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            read();
    };
    if (on)
        m_ports.runtime->start(done);
    else
        m_ports.runtime->stop(done);
}

void WorldViewModel::setShowing(bool showing)
{
    // Repeated calls with the same value must stop here, or each would restart the globe's delay
    // and the runtime.
    if (showing == m_showing)
        return;
    m_showing = showing;
    Q_EMIT showingChanged();
    // Hiding ends the reads and the globe but leaves the runtime running, so the mesh does not
    // depend on the view being open.
    if (!showing) {
        m_nextRead.cancel();
        tearDownGlobe();
        return;
    }
    // Set on the first showing and never reset, so the location is asked for no earlier than the
    // view is first opened, and signalled once.
    if (!m_locationWanted) {
        m_locationWanted = true;
        Q_EMIT locationWantedChanged();
    }
    m_globeTimer = m_ports.scheduler->schedule(kGlobeDelay, [this] { makeGlobe(); });
    // A mesh switched on in the settings is started whenever the view comes up. The read below
    // does not wait for it: it fills the overlay now, and the start's completion reads again.
    if (meshEnabled())
        startOrStopRuntime(true);
    read();
}

void WorldViewModel::setViewShowing(QObject* view, bool shown)
{
    // A view taken down without a word no longer counts.
    std::erase_if(m_showingViews, [](const QPointer<QObject>& held) { return held.isNull(); });
    // A null view adds and removes nothing; it only recomputes the state after the dead entries
    // were dropped.
    if (!view)
        return setShowing(!m_showingViews.empty());
    // Searching first keeps each view in the list at most once, so a view that reports shown twice
    // still needs only one hidden report to stop counting.
    const auto at = std::ranges::find_if(m_showingViews, [view](const QPointer<QObject>& held) { return held.data() == view; });
    if (shown && at == m_showingViews.end())
        m_showingViews.emplace_back(view);
    else if (!shown && at != m_showingViews.end())
        m_showingViews.erase(at);
    setShowing(!m_showingViews.empty());
}

void WorldViewModel::refresh() { read(); }

// Each read plans the next one, and the chain ends when the view is hidden. A refresh() while
// hidden therefore reads once and starts no polling.
void WorldViewModel::scheduleRead()
{
    if (m_showing)
        m_nextRead = m_ports.scheduler->schedule(kReadInterval, [this] { read(); });
}

void WorldViewModel::read()
{
    // Devices and id are replaced first because the destroy check below compares the fresh id, and
    // rebuildNodes() uses both.
    m_devices = m_ports.devices->devices();
    m_myNodeID = m_ports.devices->myNodeID();
    // The line about a destroyed identity is history once another is made.
    if (!m_destroyResult.isEmpty() && !m_myNodeID.empty() && m_myNodeID != m_destroyedNodeID) {
        // While the runtime still reports the old id, or none, the line stays. If "a1" was
        // destroyed, it goes once the id reads "b2".
        m_destroyResult.clear();
        Q_EMIT destroyResultChanged();
    }
    m_localNetworkLine = m_ports.devices->localNetworkBanner();
    m_activity = m_ports.devices->activityEvents();
    m_status = m_ports.runtime->status();
    // The list is rebuilt before meshChanged is sent, so a handler that reads the nodes finds them
    // matching the counters.
    rebuildNodes();
    Q_EMIT meshChanged();
    scheduleRead();
}

void WorldViewModel::rebuildNodes()
{
    std::vector<DiscoveryEntry> discovered;
    // With the setting off, discovered services are left out of the list, but m_devices keeps
    // them, so switching it on brings them back without a new read.
    if (showDiscoveredPeers())
        for (const auto& found : m_devices.discovered)
            discovered.push_back({ found.serviceName });
    auto nodes = peerNodes(peerEntries(m_devices), discovered, m_myNodeID);
    // The local node goes in front because the cut to kMostMarkers in buildMarkers() drops from
    // the end, which keeps it on the globe.
    nodes.insert(nodes.begin(), localNode(m_fix));
    m_nodes.setNodes(std::move(nodes), m_myNodeID);
    // Runs on every read, about once a second, so the signature check spares rebuilding markers
    // that have not changed. Before the last stage nothing is built here, as showLattice() does
    // the first build.
    if (m_markersShown && nodeSignature(globeNodes()) != m_markerSignature)
        buildMarkers();
}

// An empty list while the switch is off changes the signature, and so clears the markers and arcs
// on the next rebuildNodes().
std::vector<MeshNode> WorldViewModel::globeNodes() const
{
    if (!meshEnabled())
        return {};
    return m_nodes.nodes();
}

void WorldViewModel::setDeviceLocation(double latitude, double longitude, const QString& city, const QString& state, const QString& country)
{
    // The whole fix is replaced, so no city or country from an earlier position remains beside new
    // coordinates.
    m_fix = { .latitude = latitude, .longitude = longitude, .city = city.toStdString(), .state = state.toStdString(), .country = country.toStdString() };
    rebuildNodes();
}

// The Earth first, the lattice a moment later, the markers after that, so
// opening the view does not stall.
void WorldViewModel::makeGlobe()
{
    // Counted from the view showing, the Earth comes after 1000 ms, the lattice at 1050 ms and the
    // markers at 1300 ms.
    m_globeReady = true;
    Q_EMIT globeChanged();
    m_sunTimer = m_ports.scheduler->schedule(kSunInterval, [this] { refreshSun(); });
    m_stageTimer = m_ports.scheduler->schedule(kLatticeDelay, [this] { showLattice(); });
}

void WorldViewModel::showLattice()
{
    m_latticeShown = true;
    Q_EMIT globeChanged();
    // The same timer member serves both stages, so tearDownGlobe() cancels whichever one is
    // waiting.
    m_stageTimer = m_ports.scheduler->schedule(kMarkersDelay, [this] {
        // Markers are built before the flag is set, so a view reacting to markersShown already
        // finds them in place.
        buildMarkers();
        m_markersShown = true;
        Q_EMIT globeChanged();
    });
}

void WorldViewModel::tearDownGlobe()
{
    // All three timers are cancelled first, or a waiting stage could mark a hidden globe as made
    // again.
    m_globeTimer.cancel();
    m_stageTimer.cancel();
    m_sunTimer.cancel();
    // Hiding within the first second means no globe was made, so no change is signalled.
    bool wasMade = m_globeReady;
    m_globeReady = m_latticeShown = m_markersShown = false;
    m_markerSignature.clear();
    if (wasMade)
        Q_EMIT globeChanged();
}

void WorldViewModel::buildMarkers()
{
    auto nodes = globeNodes();
    // The signature covers the full list, before the cut below, because rebuildNodes() compares it
    // with the full globeNodes(). Taken after the cut, it would not match a list over the limit
    // and could force a rebuild on every read.
    m_markerSignature = nodeSignature(nodes);
    // The size is compared before subtracting because the sizes are unsigned. Three nodes above
    // the limit give 3, and a list within it gives 0.
    m_markersLeftOut = nodes.size() > kMostMarkers ? static_cast<int>(nodes.size() - kMostMarkers) : 0;
    if (nodes.size() > kMostMarkers)
        nodes.resize(kMostMarkers);
    m_markers.clear();
    for (const auto& node : nodes) {
        auto at = pointOnSphere(node.latitude, node.longitude, radius::marker);
        m_markers.push_back(QVariantMap { { "name", QString::fromStdString("node_" + node.id) },
            { "label", QString::fromStdString(shownLabel(node.label)) },
            { "position", QVector3D(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)) },
            { "isLocal", node.isLocal },
            { "isOnline", node.isOnline },
            { "hue", markerHue(node.id) },
            { "tooltip", QString::fromStdString(tooltip(node)) } });
    }
    m_arcs.clear();
    // Arcs run from the local node to each online peer among the nodes kept above, so no arc ends
    // where a marker was cut. Without a local node, as with the mesh off, there are none.
    auto local = std::ranges::find_if(nodes, &MeshNode::isLocal);
    if (local != nodes.end()) {
        // Holds pointers into nodes, which must not be resized or reordered from here on.
        // Collecting the targets first also gives arcHue() the total it needs.
        std::vector<const MeshNode*> targets;
        for (const auto& node : nodes)
            if (!node.isLocal && node.isOnline)
                targets.push_back(&node);
        for (std::size_t i = 0; i < targets.size(); ++i)
            m_arcs.push_back(QVariantMap { { "name", QString::fromStdString("conn_" + std::to_string(i)) },
                { "hue", arcHue(i, targets.size()) },
                { "points",
                    points(arcPoints({ local->latitude, local->longitude }, { targets[i]->latitude, targets[i]->longitude })) } });
    }
    ++m_markerBuilds;
    Q_EMIT markersChanged();
}

void WorldViewModel::refreshSun()
{
    auto sun = sunSubPoint(std::chrono::system_clock::now());
    m_sunLatitude = sun.latitudeDegrees;
    m_sunLongitude = sun.longitudeDegrees;
    Q_EMIT sunChanged();
    // Renews itself only while the globe exists; after tearDownGlobe() the chain does not
    // continue.
    if (m_globeReady)
        m_sunTimer = m_ports.scheduler->schedule(kSunInterval, [this] { refreshSun(); });
}

int WorldViewModel::connectedCount() const
{
    return static_cast<int>(std::ranges::count_if(m_devices.peers, &settings::MeshPeer::online));
}

// Counts task events in the activity last read, so the figure covers that list and is not a
// running total.
int WorldViewModel::taskCount() const
{
    std::vector<ActivityKind> kinds;
    for (const auto& event : m_activity)
        kinds.push_back(kindOf(event.kind));
    return static_cast<int>(stats(kinds).taskEventCount);
}

int WorldViewModel::sharedCount() const
{
    std::vector<ActivityKind> kinds;
    for (const auto& event : m_activity)
        kinds.push_back(kindOf(event.kind));
    return static_cast<int>(stats(kinds).knowledgeEventCount);
}

QString WorldViewModel::switchState() const
{
    using Status = settings::MeshRuntimeApi::Status;
    if (m_status == Status::stopped)
        return QStringLiteral("off");
    // Starting and error both read as degraded here; statusWord() is the one that tells them
    // apart.
    return m_status == Status::running ? QStringLiteral("on") : QStringLiteral("degraded");
}

// Follows what the runtime does, not the switch alone: a switched-on mesh
// that is not running does not claim to be on.
QString WorldViewModel::switchWord() const
{
    using Status = settings::MeshRuntimeApi::Status;
    switch (m_status) {
    case Status::running:
        return QStringLiteral("MESH ON");
    case Status::starting:
    case Status::error:
        return QStringLiteral("DEGRADED");
    case Status::stopped:
        break;
    }
    return QStringLiteral("MESH OFF");
}

QString WorldViewModel::statusWord() const
{
    using Status = settings::MeshRuntimeApi::Status;
    switch (m_status) {
    case Status::running:
        return QStringLiteral("online");
    case Status::starting:
        return QStringLiteral("starting");
    case Status::error:
        return QStringLiteral("degraded");
    case Status::stopped:
        break;
    }
    return QStringLiteral("offline");
}

QString WorldViewModel::nodeIDText() const
{
    if (m_myNodeID.empty())
        return QStringLiteral("---");
    // The dots are added whatever the length: an id of 16 characters shows its first 12 and then
    // three dots.
    return QString::fromStdString(text::characterPrefix(m_myNodeID, kShownNodeIDCharacters) + "...");
}

QString WorldViewModel::connectionText() const
{
    auto n = connectedCount();
    auto m = discoveredCount();
    // With 2 online and 3 discovered this reads "2 connected, 3 discovered"; with discovery hidden
    // or empty it reads "2 peers", and one online peer gives "1 peer".
    if (showDiscoveredPeers() && m > 0)
        return QStringLiteral("%1 connected, %2 discovered").arg(n).arg(m);
    return n == 1 ? QStringLiteral("1 peer") : QStringLiteral("%1 peers").arg(n);
}

void WorldViewModel::requestLink(const QString& nodeID)
{
    // The devices port is asked here, on the caller's thread, and only the returned call goes to
    // the background. The closure holds no pointer to the model, so it may outlive it.
    auto send = m_ports.devices->linkRequestTo(nodeID.toStdString());
    auto run = [send = std::move(send)] {
        if (auto sent = send(); !sent)
            base::KIVLog::warn("the link request was not sent: " + sent.error().message, "World");
    };
    if (m_ports.inBackground)
        m_ports.inBackground(std::move(run));
    else
        run();
}

void WorldViewModel::acceptLinkRequest(const QString& requesterNodeID)
{
    if (auto accepted = m_ports.devices->acceptLinkRequest(requesterNodeID.toStdString()); !accepted)
        base::KIVLog::warn(accepted.error().message, "World");
    // Read again even after a failure, so the row shows what the mesh now holds rather than what
    // the click intended.
    read();
}

void WorldViewModel::rejectLinkRequest(const QString& requesterNodeID)
{
    if (auto rejected = m_ports.devices->rejectLinkRequest(requesterNodeID.toStdString()); !rejected)
        base::KIVLog::warn(rejected.error().message, "World");
    read();
}

void WorldViewModel::destroyIdentity()
{
    // Kept before anything changes, so that read() can tell the old identity, which may still be
    // reported for a while, from a new one.
    m_destroyedNodeID = m_myNodeID;
    for (auto key : { kMeshEnabledKey, kRuntimeEnabledKey })
        if (auto stored = m_ports.settings->setBool(key, false); !stored)
            base::KIVLog::warn("could not store " + std::string(key) + ": " + stored.error().message, "World");
    // An empty list means everything went. Otherwise the names are joined, so "a" and "b" give
    // "Not removed: a, b".
    auto answer = [this, alive = std::weak_ptr<bool>(m_alive)](std::vector<std::string> left) {
        if (!alive.lock())
            return;
        if (left.empty()) {
            m_destroyResult = QStringLiteral("Mesh identity destroyed.");
        } else {
            QStringList names;
            for (const auto& name : left)
                names << QString::fromStdString(name);
            m_destroyResult = QStringLiteral("Not removed: ") + names.join(QStringLiteral(", "));
        }
        // Signalled before read(), which may clear the line again if a new identity is already
        // there.
        Q_EMIT destroyResultChanged();
        read();
    };
    if (!m_ports.destroyIdentity) {
        // Without the port the same answer runs at once, so the person still gets a result line
        // and the switches stored above are still read back.
        answer({ "the mesh identity (no mesh runtime in this program)" });
        return;
    }
    m_ports.destroyIdentity(std::move(answer));
}

void WorldViewModel::readLibrary()
{
    if (!m_ports.libraryTotal)
        return;
    m_ports.libraryTotal([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<long long> total) {
        // When no total is known, the previous figure stays instead of falling to 0.
        if (alive.lock() && total)
            setLibraryEntries(*total);
    });
}

QVariantList WorldViewModel::peerRows() const
{
    QVariantList rows;
    for (const auto& peer : m_devices.peers) {
        if (rows.size() == kMostPeerRows)
            break;
        QString lastMessage;
        // A peer without any message keeps an empty text, so the view can tell it from an age of
        // zero.
        if (peer.lastMessageAt)
            lastMessage = QString::fromStdString(
                relativeTime(std::chrono::duration_cast<std::chrono::seconds>(m_ports.now() - *peer.lastMessageAt).count()));
        rows.push_back(QVariantMap { { "id", QString::fromStdString(peer.id) },
            { "shortID", shortID(peer.id) },
            { "label", shown(peer.label) },
            { "online", peer.online },
            { "endpoint", peer.endpoint ? shown(*peer.endpoint) : QString() },
            { "lastMessage", lastMessage } });
    }
    return rows;
}

// The size becomes an int before the subtraction, so a short list goes negative and is raised to
// 0: 53 peers give 3, and 20 give 0.
int WorldViewModel::peerRowsLeftOut() const { return std::max(0, static_cast<int>(m_devices.peers.size()) - kMostPeerRows); }

QVariantList WorldViewModel::seenRows() const
{
    QVariantList rows;
    // Follows the same setting as rebuildNodes(), so the table and the globe agree on whether
    // discovered services appear.
    if (!showDiscoveredPeers())
        return rows;
    for (const auto& found : m_devices.discovered)
        rows.push_back(QVariantMap { { "id", QString::fromStdString(found.id) },
            { "name", QString::fromStdString(text::characterPrefix(found.serviceName, kShownServiceCharacters) + "...") } });
    return rows;
}

QVariantList WorldViewModel::linkRequestRows() const
{
    QVariantList rows;
    for (const auto& request : m_devices.pending)
        rows.push_back(QVariantMap { { "requesterNodeID", QString::fromStdString(request.requesterNodeID) },
            { "shortID", shortID(request.requesterNodeID) },
            { "label", shown(request.requesterLabel) } });
    return rows;
}

QVariantList WorldViewModel::activityRows() const
{
    QVariantList rows;
    // The clock is read once, so all the ages in one list are measured from the same moment.
    auto now = m_ports.now();
    for (const auto& event : m_activity) {
        // Keeps the first events in the order the mesh gave them; nothing is sorted here.
        if (static_cast<std::size_t>(rows.size()) == kShownActivityEvents)
            break;
        auto age = std::chrono::duration_cast<std::chrono::seconds>(now - event.at).count();
        rows.push_back(QVariantMap { { "id", QString::fromStdString(event.id) },
            { "symbol", QString::fromStdString(activitySymbol(kindOf(event.kind))) },
            { "peer", event.peerLabel ? shown(*event.peerLabel) + ":" : QString() },
            { "message", QString::fromStdString(event.message) },
            { "age", QString::fromStdString(relativeTime(age)) } });
    }
    return rows;
}

void WorldViewModel::setLibraryEntries(qint64 entries)
{
    // Setting an equal value sends no signal, which keeps a two-way QML binding from going round.
    // Both entry setters share knowledgeChanged because the percentage and the ratio depend on
    // both figures.
    if (entries == m_libraryEntries)
        return;
    m_libraryEntries = entries;
    Q_EMIT knowledgeChanged();
}

void WorldViewModel::setMeshEntries(qint64 entries)
{
    if (entries == m_meshEntries)
        return;
    m_meshEntries = entries;
    Q_EMIT knowledgeChanged();
}

QString WorldViewModel::fromMeshText() const
{
    // The last percent sign has no digit after it, so Qt leaves it as it is: 30 entries at 25
    // percent read "30 entries (25%)".
    return QStringLiteral("%1 entries (%2%)").arg(m_meshEntries).arg(meshPercentage(m_libraryEntries, m_meshEntries));
}

double WorldViewModel::meshShare() const { return meshRatio(m_libraryEntries, m_meshEntries); }

// The world:: prefix is needed: inside the class the plain name finds this member, which takes no
// arguments, and hides the free function.
QString WorldViewModel::localComputeText() const { return QString::fromStdString(world::localComputeText(m_cpuCount, m_memoryGB)); }

// No peer says what it offers yet: each online peer counts as a node
// without capabilities.
QVariantList WorldViewModel::computePeers() const
{
    PeerCapabilities peers;
    // Naming the key is enough to create an entry with an empty capability list. Two peers with
    // the same id share one entry here, while connectedCount() counts both.
    for (const auto& peer : m_devices.peers)
        if (peer.online)
            peers[peer.id];
    QVariantList rows;
    for (const auto& [id, names] : peers) {
        if (static_cast<std::size_t>(rows.size()) == kMostComputePeers)
            break;
        QVariantList icons;
        for (std::size_t i = 0; i < names.size() && i < kMostCapabilities; ++i)
            icons.push_back(QVariantMap { { "icon", QString::fromStdString(capabilityIcon(names[i])) }, { "name", shown(names[i]) } });
        rows.push_back(QVariantMap { { "id", shortID(id) }, { "capabilities", icons } });
    }
    return rows;
}

QString WorldViewModel::meshComputeText() const
{
    return QString::fromStdString(world::meshComputeText(static_cast<std::size_t>(connectedCount()), 0));
}

// The peer count leaves out this device, whose share enters through its processor count.
double WorldViewModel::multiplier() const { return computeMultiplier(m_cpuCount, static_cast<std::size_t>(connectedCount())); }

QString WorldViewModel::scaleText() const { return QString::fromStdString(world::scaleText(multiplier())); }

} // namespace kiv::world
