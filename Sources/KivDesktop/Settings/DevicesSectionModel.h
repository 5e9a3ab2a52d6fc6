#pragma once

// moc cannot read the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivSettings/PairingPanelModel.h"
#include "KivSettings/ShownTicker.h"
#include "KivSettingsCore/DeviceList.h"
#endif

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kiv::settings {

class DeviceRowsModel;

// The Devices section: every machine the pairing host and the mesh know of
// in one list, with its figures, filter and search, the detail sheet of the
// row picked and its action, and the phone pairing sheet's panel. The
// sources are read once a second while the section is shown; the list is
// merged again only when they or the time have moved.
class DevicesSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QString figuresLine READ figuresLine NOTIFY listChanged)
    // {label, count, color} per source with rows.
    Q_PROPERTY(QVariantList breakdown READ breakdown NOTIFY listChanged)
    Q_PROPERTY(QStringList filters READ filters CONSTANT)
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filterChanged)
    // The shown rows, each as `row` {id, name, source, sourceLabel, color,
    // tile, pill, symbol, statusLabel, statusColor, detail}.
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    // The row the detail sheet shows, as it was when picked: the row's keys
    // plus facts [{key, value}]; empty while no sheet is open.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY detailChanged)
    Q_PROPERTY(bool pairSheetOpen READ pairSheetOpen WRITE setPairSheetOpen NOTIFY pairSheetOpenChanged)
    Q_PROPERTY(QObject* pairing READ pairing CONSTANT)
    // The last failed action, for five seconds.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    struct Services {
        // What the pairing sheet's panel is made from; the section reads the
        // same queues, clock and host.
        PairingPanelModel::Services panel;
        std::shared_ptr<MeshDevicesApi> mesh;
    };

    static constexpr std::chrono::seconds kFailureShown { 5 };

    explicit DevicesSectionModel(Services services, QObject* parent = nullptr);
    ~DevicesSectionModel() override;

    bool shown() const { return m_ticker.shown(); }
    void setShown(bool shown);
    QString figuresLine() const;
    QVariantList breakdown() const;
    QStringList filters() const;
    int filterIndex() const { return static_cast<int>(m_filter); }
    void setFilterIndex(int index);
    QString searchText() const { return m_search; }
    void setSearchText(const QString& text);
    QObject* rows() const;
    QVariantMap detail() const;
    bool detailOpen() const { return m_detail.has_value(); }
    bool pairSheetOpen() const { return m_pairSheetOpen; }
    void setPairSheetOpen(bool open);
    QObject* pairing() const;
    QString failure() const { return m_failure; }

    Q_INVOKABLE void openDetail(const QString& rowID);
    Q_INVOKABLE void closeDetail();
    // Runs the detail sheet's action ("unpair", "disconnect", "requestLink",
    // "accept", "reject") on the row it shows, closing the sheet first.
    Q_INVOKABLE void act(const QString& action);

Q_SIGNALS:
    void shownChanged();
    void listChanged();
    void filterChanged();
    void detailChanged();
    void pairSheetOpenChanged();
    void failureChanged();

private:
    void refresh();
    void refilter();
    void report(const std::string& action, const Expected<void>& outcome);
    void sendLinkRequest(std::function<Expected<void>()> request);

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    PairingPanelModel* m_panel;
    DeviceRowsModel* m_rows;
    DeviceFilter m_filter { DeviceFilter::all };
    QString m_search;
    std::vector<UnifiedDevice> m_all;
    std::vector<UnifiedDevice> m_shownRows;
    DeviceFigures m_figures;
    std::optional<UnifiedDevice> m_detail;
    bool m_pairSheetOpen { false };
    QString m_failure;
    ShownTicker m_ticker;
    ScheduledCall m_failureClear;
    // Link requests may dial for seconds, so they are sent off the main
    // thread, one at a time. Last: joined before the rest goes.
    ThreadMainQueue m_linkRequests;
};

} // namespace kiv::settings
