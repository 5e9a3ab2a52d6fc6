#include "KivSettings/DevicesSectionModel.h"

#include "KivBase/KIVLog.h"
#include "KivSettings/DeviceRowsModel.h"
#include "KivSettings/PairingPanelModel.h"

#include <QDateTime>
#include <QLocale>

#include <map>

namespace kiv::settings {

namespace {

using namespace std::chrono_literals;

QString viewText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string shortDateText(time::TimePoint moment)
{
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat).toStdString();
}

std::string_view statusColor(DeviceStatus status)
{
    switch (status) {
    case DeviceStatus::online:
        return "#30d158";
    case DeviceStatus::idle:
        return "#8e8e93";
    case DeviceStatus::offline:
        return "#99ff453a";
    case DeviceStatus::requesting:
        return "#ff9f0a";
    }
    return "";
}

std::string_view sourceKey(DeviceSource source)
{
    switch (source) {
    case DeviceSource::paired:
        return "paired";
    case DeviceSource::mesh:
        return "mesh";
    case DeviceSource::lan:
        return "lan";
    case DeviceSource::tailnet:
        return "tailnet";
    case DeviceSource::pending:
        return "pending";
    }
    return "";
}

// "#rrggbb" as "#aarrggbb".
QString withAlpha(std::string_view color, std::string_view alpha)
{
    return QStringLiteral("#") + viewText(alpha) + viewText(color.substr(1));
}

QVariantMap rowMap(const UnifiedDevice& row)
{
    return { { "id", QString::fromStdString(row.id) },
        { "name", QString::fromStdString(row.name) },
        { "source", viewText(sourceKey(row.source)) },
        { "sourceLabel", viewText(sourceLabel(row.source)) },
        { "color", viewText(sourceColor(row.source)) },
        { "tile", withAlpha(sourceColor(row.source), "1F") },
        { "pill", withAlpha(sourceColor(row.source), "24") },
        { "symbol", viewText(kindSymbol(row.kind)) },
        { "statusLabel", viewText(statusLabel(row.status)) },
        { "statusColor", viewText(statusColor(row.status)) },
        { "detail", QString::fromStdString(row.detail) } };
}

} // namespace

DevicesSectionModel::DevicesSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_panel(new PairingPanelModel(m_services.panel, this))
    , m_rows(new DeviceRowsModel(this))
    , m_ticker(m_services.panel.scheduler, [this] { refresh(); })
{
    connect(m_panel, &PairingPanelModel::pairedDevicesChanged, this, [this] { refresh(); });
    refresh();
}

DevicesSectionModel::~DevicesSectionModel() { *m_alive = false; }

QObject* DevicesSectionModel::pairing() const { return m_panel; }

void DevicesSectionModel::setShown(bool shown)
{
    if (!m_ticker.set(shown))
        return;
    Q_EMIT shownChanged();
    if (!shown)
        return;
    m_services.mesh->start();
    m_ticker.start();
}

void DevicesSectionModel::refresh()
{
    auto merged = mergeDevices({ m_services.panel.pairing->listDevices(), m_services.mesh->devices() }, m_services.panel.wallClock(), shortDateText);
    if (merged == m_all)
        return;
    m_all = std::move(merged);
    m_figures = deviceFigures(m_all);
    Q_EMIT listChanged();
    refilter();
}

void DevicesSectionModel::refilter()
{
    auto kept = filterDevices(m_all, m_filter, m_search.toStdString());
    if (kept == m_shownRows)
        return;
    m_shownRows = std::move(kept);
    std::vector<QVariantMap> maps;
    for (const auto& row : m_shownRows)
        maps.push_back(rowMap(row));
    m_rows->setRows(std::move(maps));
}

QString DevicesSectionModel::figuresLine() const { return QString::fromStdString(settings::figuresLine(m_figures)); }

QVariantList DevicesSectionModel::breakdown() const
{
    QVariantList list;
    for (const auto& [source, count] : m_figures.breakdown)
        list.append(QVariantMap { { "label", viewText(sourceLabel(source)) }, { "count", static_cast<int>(count) }, { "color", viewText(sourceColor(source)) } });
    return list;
}

QStringList DevicesSectionModel::filters() const
{
    QStringList titles;
    for (auto filter : kDeviceFilters)
        titles.append(viewText(filterTitle(filter)));
    return titles;
}

void DevicesSectionModel::setFilterIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(kDeviceFilters.size()) || index == filterIndex())
        return;
    m_filter = kDeviceFilters.at(static_cast<std::size_t>(index));
    Q_EMIT filterChanged();
    refilter();
}

void DevicesSectionModel::setSearchText(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT filterChanged();
    refilter();
}

QObject* DevicesSectionModel::rows() const { return m_rows; }

QVariantMap DevicesSectionModel::detail() const
{
    if (!m_detail)
        return {};
    auto map = rowMap(*m_detail);
    QVariantList facts;
    for (const auto& [key, value] : m_detail->raw)
        facts.append(QVariantMap { { "key", QString::fromStdString(key) }, { "value", QString::fromStdString(value) } });
    map.insert("facts", facts);
    return map;
}

void DevicesSectionModel::setPairSheetOpen(bool open)
{
    if (open == m_pairSheetOpen)
        return;
    m_pairSheetOpen = open;
    Q_EMIT pairSheetOpenChanged();
    m_panel->setShown(open);
}

void DevicesSectionModel::openDetail(const QString& rowID)
{
    auto id = rowID.toStdString();
    auto found = std::ranges::find(m_all, id, &UnifiedDevice::id);
    if (found == m_all.end())
        return;
    m_detail = *found;
    Q_EMIT detailChanged();
}

void DevicesSectionModel::closeDetail()
{
    if (!m_detail)
        return;
    m_detail.reset();
    Q_EMIT detailChanged();
}

void DevicesSectionModel::act(const QString& action)
{
    if (!m_detail)
        return;
    auto device = *m_detail;
    closeDetail();
    auto name = action.toStdString();
    // The sheet is gone before the action runs; the list shows its outcome.
    m_services.panel.mainQueue.post([this, alive = m_alive, device = std::move(device), name] {
        if (!*alive)
            return;
        auto& mesh = *m_services.mesh;
        if (name == "unpair" && device.pairedID)
            report(name, m_services.panel.pairing->unpair(*device.pairedID));
        else if (name == "disconnect" && device.meshNodeID)
            report(name, mesh.disconnectPeer(*device.meshNodeID));
        else if (name == "requestLink" && (device.meshNodeID || device.lanServiceName))
            sendLinkRequest(mesh.linkRequestTo(device.meshNodeID ? *device.meshNodeID : *device.lanServiceName));
        else if (name == "accept" && device.meshNodeID)
            report(name, mesh.acceptLinkRequest(*device.meshNodeID));
        else if (name == "reject" && device.meshNodeID)
            report(name, mesh.rejectLinkRequest(*device.meshNodeID));
        refresh();
    });
}

void DevicesSectionModel::sendLinkRequest(std::function<Expected<void>()> request)
{
    m_linkRequests.post([this, alive = m_alive, request = std::move(request)]() mutable {
        auto outcome = request();
        // What the request holds (the brain, for one) is let go where it was made.
        m_services.panel.mainQueue.post([this, alive, outcome = std::move(outcome), request = std::move(request)] {
            if (!*alive)
                return;
            report("requestLink", outcome);
            refresh();
        });
    });
}

void DevicesSectionModel::report(const std::string& action, const Expected<void>& outcome)
{
    if (outcome)
        return;
    static const std::map<std::string, std::string, std::less<>> verbs { { "unpair", "Unpair" }, { "disconnect", "Disconnect" },
        { "requestLink", "Link request" }, { "accept", "Accept" }, { "reject", "Reject" } };
    auto verb = verbs.contains(action) ? verbs.at(action) : action;
    base::KIVLog::warn(verb + " failed: " + outcome.error().message, "Settings");
    m_failure = QString::fromStdString(verb + " failed: " + outcome.error().message);
    Q_EMIT failureChanged();
    m_failureClear = m_services.panel.scheduler.schedule(kFailureShown, [this] {
        m_failure.clear();
        Q_EMIT failureChanged();
    });
}

} // namespace kiv::settings
