#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivSettingsCore/DeviceSources.h"
#include "KivSettingsCore/MeshRuntimeApi.h"
#include "KivWorld/WorldNodesModel.h"
#include "KivWorldCore/MeshNode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::world {

// What one World view reads and asks: the mesh's devices and runtime, the
// program's settings and its scheduler, and where the Earth's images are.
struct WorldPorts {
    std::shared_ptr<settings::MeshDevicesApi> devices {};
    std::shared_ptr<settings::MeshRuntimeApi> runtime {};
    defaults::UserDefaults* settings { nullptr };
    Scheduler* scheduler { nullptr };
    // A folder with earth_day.jpg and earth_night.jpg in place of the ones
    // the globe's module carries; empty for those.
    QString earthImageFolder {};
    // Stops the runtime, then removes the node identity's key items and the
    // trust files; answers what remains (nothing when all went).
    std::function<void(std::function<void(std::vector<std::string>)>)> destroyIdentity {};
    // The library's entry count, once; none when the brain cannot say.
    std::function<void(std::function<void(std::optional<long long>)>)> libraryTotal {};
    // Runs blocking work (a link request dials the node) off the main thread.
    std::function<void(std::function<void()>)> inBackground {};
    // The wall clock the activity's ages are measured on.
    std::function<std::chrono::system_clock::time_point()> now {};
};

// The World view's state: the nodes from the mesh (read once a second while
// the view shows) and the device location, the globe's staged build (made a
// second after the view shows; lattice, then markers), the mesh switch and
// the overlay's counters and words. Main thread.
class WorldViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's World app makes it.")
    Q_PROPERTY(kiv::world::WorldNodesModel* nodes READ nodes CONSTANT)
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    Q_PROPERTY(bool locationWanted READ locationWanted NOTIFY locationWantedChanged)
    Q_PROPERTY(QString myNodeID READ myNodeID NOTIFY meshChanged)
    Q_PROPERTY(bool globeReady READ globeReady NOTIFY globeChanged)
    Q_PROPERTY(bool latticeShown READ latticeShown NOTIFY globeChanged)
    Q_PROPERTY(bool markersShown READ markersShown NOTIFY globeChanged)
    Q_PROPERTY(int markerBuilds READ markerBuilds NOTIFY markersChanged)
    Q_PROPERTY(QVariantList markers READ markers NOTIFY markersChanged)
    Q_PROPERTY(QVariantList arcs READ arcs NOTIFY markersChanged)
    Q_PROPERTY(int markersLeftOut READ markersLeftOut NOTIFY markersChanged)
    Q_PROPERTY(double sunLatitude READ sunLatitude NOTIFY sunChanged)
    Q_PROPERTY(double sunLongitude READ sunLongitude NOTIFY sunChanged)
    Q_PROPERTY(QString earthImageFolder READ earthImageFolder CONSTANT)
    Q_PROPERTY(bool meshEnabled READ meshEnabled WRITE setMeshEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool showDiscoveredPeers READ showDiscoveredPeers WRITE setShowDiscoveredPeers NOTIFY settingsChanged)
    Q_PROPERTY(bool showDataPanel READ showDataPanel WRITE setShowDataPanel NOTIFY settingsChanged)
    Q_PROPERTY(QString switchWord READ switchWord NOTIFY meshChanged)
    Q_PROPERTY(QString switchState READ switchState NOTIFY meshChanged)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY meshChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY meshChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY meshChanged)
    Q_PROPERTY(int discoveredCount READ discoveredCount NOTIFY meshChanged)
    Q_PROPERTY(int taskCount READ taskCount NOTIFY meshChanged)
    Q_PROPERTY(int sharedCount READ sharedCount NOTIFY meshChanged)
    Q_PROPERTY(QString nodeIDText READ nodeIDText NOTIFY meshChanged)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY meshChanged)
    Q_PROPERTY(bool discoveryHintShown READ discoveryHintShown NOTIFY meshChanged)
    Q_PROPERTY(QString localNetworkLine READ localNetworkLine NOTIFY meshChanged)
    Q_PROPERTY(int localCPUCount READ localCPUCount CONSTANT)
    Q_PROPERTY(double localMemoryGB READ localMemoryGB CONSTANT)
    Q_PROPERTY(QVariantList peerRows READ peerRows NOTIFY meshChanged)
    Q_PROPERTY(int peerRowsLeftOut READ peerRowsLeftOut NOTIFY meshChanged)
    Q_PROPERTY(QVariantList seenRows READ seenRows NOTIFY meshChanged)
    Q_PROPERTY(QVariantList linkRequestRows READ linkRequestRows NOTIFY meshChanged)
    Q_PROPERTY(QVariantList activityRows READ activityRows NOTIFY meshChanged)
    Q_PROPERTY(int delegatedCount READ taskCount NOTIFY meshChanged)
    Q_PROPERTY(int receivedCount READ receivedCount CONSTANT)
    Q_PROPERTY(int syncedCount READ syncedCount CONSTANT)
    Q_PROPERTY(qint64 libraryEntries READ libraryEntries WRITE setLibraryEntries NOTIFY knowledgeChanged)
    Q_PROPERTY(qint64 meshEntries READ meshEntries WRITE setMeshEntries NOTIFY knowledgeChanged)
    Q_PROPERTY(QString fromMeshText READ fromMeshText NOTIFY knowledgeChanged)
    Q_PROPERTY(double meshRatio READ meshShare NOTIFY knowledgeChanged)
    Q_PROPERTY(QString localComputeText READ localComputeText CONSTANT)
    Q_PROPERTY(QString meshComputeText READ meshComputeText NOTIFY meshChanged)
    Q_PROPERTY(QString scaleText READ scaleText NOTIFY meshChanged)
    Q_PROPERTY(double multiplier READ multiplier NOTIFY meshChanged)
    Q_PROPERTY(QVariantList computePeers READ computePeers NOTIFY meshChanged)
    Q_PROPERTY(QString destroyResult READ destroyResult NOTIFY destroyResultChanged)

public:
    static constexpr std::chrono::milliseconds kReadInterval { 1000 };
    static constexpr std::chrono::milliseconds kGlobeDelay { 1000 };
    static constexpr std::chrono::milliseconds kLatticeDelay { 50 };
    static constexpr std::chrono::milliseconds kMarkersDelay { 250 };
    static constexpr std::chrono::milliseconds kSunInterval { 60000 };
    static constexpr std::string_view kMeshEnabledKey = "kiv.mesh.autostart";
    static constexpr std::string_view kRuntimeEnabledKey = "kiv.mesh.runtimeEnabled";
    static constexpr std::string_view kShowDiscoveredKey = "showDiscoveredPeers";
    static constexpr std::string_view kDataPanelKey = "meshDataPanelOpen";

    explicit WorldViewModel(WorldPorts ports, QObject* parent = nullptr);
    ~WorldViewModel() override;

    WorldNodesModel* nodes() { return &m_nodes; }
    bool showing() const { return m_showing; }
    void setShowing(bool showing);
    // Each main window's World view says whether it shows; the model, which
    // they share, shows while any of them does.
    Q_INVOKABLE void setViewShowing(QObject* view, bool shown);
    bool locationWanted() const { return m_locationWanted; }
    QString myNodeID() const { return QString::fromStdString(m_myNodeID); }

    bool globeReady() const { return m_globeReady; }
    bool latticeShown() const { return m_latticeShown; }
    bool markersShown() const { return m_markersShown; }
    int markerBuilds() const { return m_markerBuilds; }
    QVariantList markers() const { return m_markers; }
    QVariantList arcs() const { return m_arcs; }
    int markersLeftOut() const { return m_markersLeftOut; }
    double sunLatitude() const { return m_sunLatitude; }
    double sunLongitude() const { return m_sunLongitude; }
    QString earthImageFolder() const { return m_ports.earthImageFolder; }

    bool meshEnabled() const;
    void setMeshEnabled(bool on);
    bool showDiscoveredPeers() const;
    void setShowDiscoveredPeers(bool on);
    bool showDataPanel() const;
    void setShowDataPanel(bool on);

    QString switchWord() const;
    // "on", "degraded" or "off".
    QString switchState() const;
    // The badge's word: "offline", "starting", "online" or "degraded".
    QString statusWord() const;
    int activeCount() const { return connectedCount() + 1; }
    int connectedCount() const;
    int discoveredCount() const { return static_cast<int>(m_devices.discovered.size()); }
    int taskCount() const;
    int sharedCount() const;
    QString nodeIDText() const;
    QString connectionText() const;
    bool discoveryHintShown() const { return connectedCount() == 0 && discoveredCount() > 0; }
    // Why the mesh sees no one, while the local network is denied or suspected.
    QString localNetworkLine() const { return QString::fromStdString(m_localNetworkLine.value_or("")); }
    int localCPUCount() const { return m_cpuCount; }
    double localMemoryGB() const { return m_memoryGB; }

    // The first fix of the device location and the names found for it.
    Q_INVOKABLE void setDeviceLocation(double latitude, double longitude, const QString& city, const QString& state, const QString& country);
    // Reads the mesh again now.
    Q_INVOKABLE void refresh();
    // Flips what the switch shows: a mesh that does not run shows off,
    // whatever the stored switch says, and a click turns it on.
    Q_INVOKABLE void toggleMesh();
    // The owner's link actions, by the node id of the row.
    Q_INVOKABLE void requestLink(const QString& nodeID);
    Q_INVOKABLE void acceptLinkRequest(const QString& requesterNodeID);
    Q_INVOKABLE void rejectLinkRequest(const QString& requesterNodeID);
    // Switches the mesh off (both settings false first), then destroys the
    // node identity and says what came of it.
    Q_INVOKABLE void destroyIdentity();
    // Reads the library's size, as the panel does when it shows.
    Q_INVOKABLE void readLibrary();

    QVariantList peerRows() const;
    int peerRowsLeftOut() const;
    QVariantList seenRows() const;
    QVariantList linkRequestRows() const;
    QVariantList activityRows() const;
    // Nothing records received tasks or synced knowledge yet.
    int receivedCount() const { return 0; }
    int syncedCount() const { return 0; }
    qint64 libraryEntries() const { return m_libraryEntries; }
    void setLibraryEntries(qint64 entries);
    qint64 meshEntries() const { return m_meshEntries; }
    void setMeshEntries(qint64 entries);
    QString fromMeshText() const;
    double meshShare() const;
    QString localComputeText() const;
    QString meshComputeText() const;
    QString scaleText() const;
    double multiplier() const;
    QVariantList computePeers() const;
    QString destroyResult() const { return m_destroyResult; }

    // The nodes handed to the globe: every node while the switch is on, none
    // while it is off.
    std::vector<MeshNode> globeNodes() const;

Q_SIGNALS:
    void showingChanged();
    void locationWantedChanged();
    void meshChanged();
    void globeChanged();
    void markersChanged();
    void sunChanged();
    void settingsChanged();
    void knowledgeChanged();
    void destroyResultChanged();

private:
    bool settingOn(std::string_view key) const;
    void scheduleRead();
    void read();
    void rebuildNodes();
    void makeGlobe();
    void tearDownGlobe();
    void showLattice();
    void buildMarkers();
    void refreshSun();
    void startOrStopRuntime(bool on);

    WorldPorts m_ports;
    WorldNodesModel m_nodes;
    bool m_showing { false };
    std::vector<QPointer<QObject>> m_showingViews;
    bool m_locationWanted { false };
    DeviceFix m_fix;
    settings::MeshDevices m_devices;
    std::vector<settings::MeshActivity> m_activity;
    std::string m_myNodeID;
    std::optional<std::string> m_localNetworkLine;
    settings::MeshRuntimeApi::Status m_status { settings::MeshRuntimeApi::Status::stopped };

    bool m_globeReady { false };
    bool m_latticeShown { false };
    bool m_markersShown { false };
    int m_markerBuilds { 0 };
    std::string m_markerSignature;
    QVariantList m_markers;
    QVariantList m_arcs;
    int m_markersLeftOut { 0 };
    double m_sunLatitude { 0 };
    double m_sunLongitude { 0 };

    qint64 m_libraryEntries { 0 };
    qint64 m_meshEntries { 0 };
    QString m_destroyResult;
    // The node id the destroyed identity had.
    std::string m_destroyedNodeID;
    int m_cpuCount { 1 };
    double m_memoryGB { 0 };

    ScheduledCall m_nextRead;
    ScheduledCall m_globeTimer;
    ScheduledCall m_stageTimer;
    ScheduledCall m_sunTimer;
    Subscription m_settingsWatch;
    // Dropped with the model, so a runtime answer after it is gone does nothing.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::world
