/*
 * Builds the device rows and the short texts shown with them. mergeDevices runs one append helper
 * per source; each starts its row through startRow and adds the status, the detail and the ids
 * that actions on the row need. filterDevices and deviceFigures then work on finished rows. The
 * functions keep no state and take `now` from the caller, so rows built in one call measure their
 * ages from the same moment.
 */
#include "KivSettingsCore/DeviceList.h"

#include "KivSettingsCore/MeshInviteAccept.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <set>

namespace kiv::settings {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kIdleAfter { 120 };
constexpr std::size_t kShortIDLimit = 13;
constexpr std::string_view kEmDash = "\u2014";

std::string orDash(const std::optional<std::string>& value) { return value ? *value : std::string(kEmDash); }

std::string relativeOrNever(const std::optional<time::TimePoint>& moment, time::TimePoint now)
{
    return moment ? relativeTimeText(*moment, now) : std::string("never");
}

std::string labelOrShortID(std::string_view label, std::string_view id)
{
    auto shown = displayLabel(label);
    return shown.empty() ? shortDeviceID(id) : shown;
}

UnifiedDevice startRow(std::string id, std::string name, DeviceSource source)
{
    UnifiedDevice row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.source = source;
    return row;
}

// Offline means never seen. A device seen 119 seconds ago is online, at exactly 120 it is idle,
// and it stays idle however long ago that was. A `lastSeen` later than `now` gives a negative
// difference and counts as online.
DeviceStatus pairedStatus(const PairedDevice& device, time::TimePoint now)
{
    if (!device.lastSeen)
        return DeviceStatus::offline;
    return now - *device.lastSeen < kIdleAfter ? DeviceStatus::online : DeviceStatus::idle;
}

void appendPaired(std::vector<UnifiedDevice>& rows, const std::vector<PairedDevice>& devices, time::TimePoint now,
    const std::function<std::string(time::TimePoint)>& dateText)
{
    for (const auto& device : devices) {
        // The prefix keeps row ids apart between sources: id "n1" becomes "paired:n1" here and
        // "mesh:n1" for a peer. The bare id goes into `pairedID`, as PairingHostApi::unpair takes
        // it.
        auto row = startRow("paired:" + device.id, displayLabel(device.name), DeviceSource::paired);
        row.kind = kindForName(row.name);
        row.status = pairedStatus(device, now);
        row.detail = "Last seen " + relativeOrNever(device.lastSeen, now);
        row.raw = { { "id", device.id }, { "pairedAt", dateText(device.pairedAt) }, { "userID", orDash(device.userID) },
            { "expiresAt", device.expiresAt ? dateText(*device.expiresAt) : std::string(kEmDash) } };
        row.pairedID = device.id;
        rows.push_back(std::move(row));
    }
}

void appendPeers(std::vector<UnifiedDevice>& rows, const std::vector<MeshPeer>& peers, time::TimePoint now,
    const std::function<std::string(time::TimePoint)>& dateText)
{
    for (const auto& peer : peers) {
        auto row = startRow("mesh:" + peer.id, labelOrShortID(peer.label, peer.id), DeviceSource::mesh);
        row.kind = DeviceKind::peer;
        // A peer that is not online is idle; offline is kept for paired devices never seen.
        row.status = peer.online ? DeviceStatus::online : DeviceStatus::idle;
        row.detail = peer.endpoint.value_or("no endpoint") + " \u00B7 " + relativeOrNever(peer.lastMessageAt, now);
        row.raw = { { "nodeID", peer.id }, { "endpoint", orDash(peer.endpoint) },
            { "lastMessageAt", peer.lastMessageAt ? dateText(*peer.lastMessageAt) : std::string(kEmDash) } };
        row.meshNodeID = peer.id;
        rows.push_back(std::move(row));
    }
}

void appendDiscoveries(std::vector<UnifiedDevice>& rows, const std::vector<LanDiscovery>& discovered, const std::set<std::string>& peerIDs)
{
    for (const auto& found : discovered) {
        // A mesh peer already has its row, so the same id found on the LAN would list it twice.
        if (peerIDs.contains(found.id))
            continue;
        auto row = startRow("lan:" + found.id, shortDeviceID(displayLabel(found.serviceName)), DeviceSource::lan);
        row.kind = DeviceKind::peer;
        row.status = DeviceStatus::idle;
        row.detail = found.endpoint;
        row.raw = { { "serviceName", found.serviceName }, { "endpoint", found.endpoint } };
        // The row's name may be shortened, so the service name is kept whole here.
        // MeshDevicesApi::linkRequestTo accepts it in place of a node id, and this row has no
        // `meshNodeID`.
        row.lanServiceName = found.serviceName;
        rows.push_back(std::move(row));
    }
}

void appendTailnet(std::vector<UnifiedDevice>& rows, const std::vector<TailnetMachine>& machines, const std::set<std::string>& peerIDs,
    time::TimePoint now)
{
    for (const auto& machine : machines) {
        if (peerIDs.contains(machine.id))
            continue;
        auto row = startRow("tailnet:" + machine.id, displayLabel(machine.displayName), DeviceSource::tailnet);
        row.kind = kindForOSName(machine.os);
        row.status = machine.online ? DeviceStatus::online : DeviceStatus::idle;
        row.detail = (machine.addresses.empty() ? std::string(kEmDash) : machine.addresses.front()) + " \u00B7 last seen "
            + relativeOrNever(machine.lastSeen, now);
        row.raw = { { "nodeID", machine.id }, { "hostName", machine.hostName }, { "tailscaleIPs", fmt::format("{}", fmt::join(machine.addresses, ", ")) },
            { "os", orDash(machine.os) }, { "online", machine.online ? "true" : "false" } };
        row.meshNodeID = machine.id;
        rows.push_back(std::move(row));
    }
}

// Requests are not compared with the peer ids, so one from a node that is already a peer gets its
// own row beside the mesh row.
void appendRequests(std::vector<UnifiedDevice>& rows, const std::vector<LinkRequest>& requests, time::TimePoint now,
    const std::function<std::string(time::TimePoint)>& dateText)
{
    for (const auto& request : requests) {
        auto row = startRow("pending:" + request.id, labelOrShortID(request.requesterLabel, request.requesterNodeID), DeviceSource::pending);
        row.kind = DeviceKind::peer;
        row.status = DeviceStatus::requesting;
        row.detail = "Wants to link \u00B7 " + relativeTimeText(request.receivedAt, now);
        row.raw = { { "nodeID", request.requesterNodeID }, { "requestID", request.id }, { "receivedAt", dateText(request.receivedAt) } };
        // MeshDevicesApi accepts and rejects a request by node id, so the row needs the
        // requester's node as well as the request's own id.
        row.meshNodeID = request.requesterNodeID;
        row.linkRequestID = request.id;
        rows.push_back(std::move(row));
    }
}

// `online` looks at the status and can keep rows of several sources; the filters after it,
// `pending` included, compare the source.
bool keptBy(const UnifiedDevice& row, DeviceFilter filter)
{
    switch (filter) {
    case DeviceFilter::all:
        return true;
    case DeviceFilter::online:
        return row.status == DeviceStatus::online;
    case DeviceFilter::paired:
        return row.source == DeviceSource::paired;
    case DeviceFilter::mesh:
        return row.source == DeviceSource::mesh;
    case DeviceFilter::lan:
        return row.source == DeviceSource::lan;
    case DeviceFilter::tailnet:
        return row.source == DeviceSource::tailnet;
    case DeviceFilter::pending:
        return row.source == DeviceSource::pending;
    }
    return false;
}

} // namespace

std::string_view sourceLabel(DeviceSource source)
{
    switch (source) {
    case DeviceSource::paired:
        return "Paired";
    case DeviceSource::mesh:
        return "Mesh";
    case DeviceSource::lan:
        return "LAN";
    case DeviceSource::tailnet:
        return "Tailnet";
    case DeviceSource::pending:
        return "Pending";
    }
    return "";
}

std::string_view sourceColor(DeviceSource source)
{
    switch (source) {
    case DeviceSource::paired:
        return "#0a84ff";
    case DeviceSource::mesh:
        return "#bf5af2";
    case DeviceSource::lan:
        return "#30b0c7";
    case DeviceSource::tailnet:
        return "#32ade6";
    case DeviceSource::pending:
        return "#ff9f0a";
    }
    return "";
}

std::string_view filterTitle(DeviceFilter filter)
{
    switch (filter) {
    case DeviceFilter::all:
        return "All";
    case DeviceFilter::online:
        return "Online";
    case DeviceFilter::paired:
        return "Paired";
    case DeviceFilter::mesh:
        return "Mesh";
    case DeviceFilter::lan:
        return "LAN";
    case DeviceFilter::tailnet:
        return "Tailnet";
    case DeviceFilter::pending:
        return "Pending";
    }
    return "";
}

std::string_view kindSymbol(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::phone:
        return "iphone";
    case DeviceKind::tablet:
        return "ipad";
    case DeviceKind::computer:
        return "desktopcomputer";
    case DeviceKind::peer:
        return "antenna.radiowaves.left.and.right";
    case DeviceKind::unknown:
        return "questionmark.circle";
    }
    return "";
}

std::string_view statusLabel(DeviceStatus status)
{
    switch (status) {
    case DeviceStatus::online:
        return "Online";
    case DeviceStatus::idle:
        return "Idle";
    case DeviceStatus::offline:
        return "Offline";
    case DeviceStatus::requesting:
        return "Requesting link";
    }
    return "";
}

// Tests for words inside the name in a fixed order, and the first match wins: "iPad beside Mac"
// gives tablet because "ipad" is tested before "mac". A name with none of them is unknown.
DeviceKind kindForName(std::string_view name)
{
    auto lower = text::lowercased(name);
    if (lower.contains("iphone"))
        return DeviceKind::phone;
    if (lower.contains("ipad"))
        return DeviceKind::tablet;
    if (lower.contains("mac"))
        return DeviceKind::computer;
    return DeviceKind::unknown;
}

// An absent or unlisted system gives peer, not unknown as in kindForName. "iPadOS" becomes
// "ipados", which does not contain "ios", so it fails the phone test and reaches the tablet one.
DeviceKind kindForOSName(const std::optional<std::string>& osName)
{
    if (!osName)
        return DeviceKind::peer;
    auto lower = text::lowercased(*osName);
    if (lower.contains("ios"))
        return DeviceKind::phone;
    if (lower.contains("ipad"))
        return DeviceKind::tablet;
    if (text::containsAny(lower, { "mac", "linux", "windows" }))
        return DeviceKind::computer;
    return DeviceKind::peer;
}

std::string shortDeviceID(std::string_view id)
{
    auto count = text::characterCount(id);
    if (count < kShortIDLimit)
        return std::string(id);
    // Thirteen characters is the first length cut: "abcdefghijklm" becomes "abcdef…jklm". The
    // limit must not go below 10, or the two ends would overlap.
    return text::characterPrefix(id, 6) + std::string(text::kEllipsis) + text::characterSuffix(id, 4);
}

std::string relativeTimeText(time::TimePoint moment, time::TimePoint now)
{
    // The cast truncates toward zero, so a moment less than a second ahead becomes 0 and reads "0
    // sec. ago".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - moment).count();
    bool future = seconds < 0;
    auto span = future ? -seconds : seconds;
    struct Unit {
        std::int64_t seconds;
        const char* one;
        const char* many;
    };
    // The order must stay largest to smallest, since the search below takes the first unit that
    // fits. Months count 30 days and years 365, so 360 days reads "12 mo. ago".
    static constexpr std::array<Unit, 7> units { { { 31'536'000, "yr.", "yr." },
        { 2'592'000, "mo.", "mo." },
        { 604'800, "wk.", "wk." },
        { 86'400, "day", "days" },
        { 3'600, "hr.", "hr." },
        { 60, "min.", "min." },
        { 1, "sec.", "sec." } } };
    // Seconds are the fallback for a span of 0, which is smaller than every unit in the table.
    auto unit = units.back();
    for (const auto& candidate : units) {
        if (span >= candidate.seconds) {
            unit = candidate;
            break;
        }
    }
    // The division drops the rest: 7,199 seconds fits the hour and gives "1 hr. ago".
    auto count = span / unit.seconds;
    auto phrase = fmt::format("{} {}", count, count == 1 ? unit.one : unit.many);
    return future ? "in " + phrase : phrase + " ago";
}

std::vector<UnifiedDevice> mergeDevices(const DeviceInputs& inputs, time::TimePoint now,
    const std::function<std::string(time::TimePoint)>& dateText)
{
    std::vector<UnifiedDevice> rows;
    appendPaired(rows, inputs.paired, now, dateText);
    appendPeers(rows, inputs.mesh.peers, now, dateText);
    // The ids must be complete before the LAN and tailnet helpers run, as they skip entries by
    // them. Paired devices add none, so a paired device's `meshNodeID` hides no other row.
    std::set<std::string> peerIDs;
    for (const auto& peer : inputs.mesh.peers)
        peerIDs.insert(peer.id);
    appendDiscoveries(rows, inputs.mesh.discovered, peerIDs);
    appendTailnet(rows, inputs.mesh.tailnet, peerIDs, now);
    appendRequests(rows, inputs.mesh.pending, now, dateText);
    return rows;
}

std::vector<UnifiedDevice> filterDevices(const std::vector<UnifiedDevice>& rows, DeviceFilter filter, std::string_view search)
{
    auto needle = text::lowercased(search);
    std::vector<UnifiedDevice> kept;
    for (const auto& row : rows) {
        if (!keptBy(row, filter))
            continue;
        // The search looks at the name as shown, so an id shortened in the name is found by its
        // visible ends, not by its middle.
        if (!needle.empty() && !text::lowercased(row.name).contains(needle))
            continue;
        kept.push_back(row);
    }
    return kept;
}

// Counts the rows it is given, so a filtered list gives filtered figures. Two paired rows and one
// LAN row give a total of 3 and the breakdown paired 2, LAN 1.
DeviceFigures deviceFigures(const std::vector<UnifiedDevice>& rows)
{
    DeviceFigures figures;
    figures.total = rows.size();
    for (const auto& row : rows)
        if (row.status == DeviceStatus::online)
            ++figures.online;
    // Going through kDeviceSources fixes the order. A new source must be added to that array too,
    // or its rows would count in the total but not in the breakdown.
    for (auto source : kDeviceSources) {
        auto count = static_cast<std::size_t>(std::ranges::count(rows, source, &UnifiedDevice::source));
        if (count > 0)
            figures.breakdown.emplace_back(source, count);
    }
    return figures;
}

std::string figuresLine(const DeviceFigures& figures) { return fmt::format("{} total \u00B7 {} online", figures.total, figures.online); }

std::int64_t secondsRemaining(std::optional<time::TimePoint> expiresAt, time::TimePoint now)
{
    if (!expiresAt)
        return 0;
    auto left = std::chrono::duration_cast<std::chrono::seconds>(*expiresAt - now).count();
    // An expiry already past gives a negative difference, which becomes 0 here, so countdownText
    // gets no negative input from this function. With 59.9 seconds left the result is 59.
    return left < 1 ? 0 : left;
}

// Seconds are padded to two digits, so 65 gives "1:05"; minutes are not folded into hours, so
// 3,600 gives "60:00".
std::string countdownText(std::int64_t remaining) { return fmt::format("Expires in {}:{:02}", remaining / 60, remaining % 60); }

std::string ownerLine(std::string_view appleUserID)
{
    return "Bound to the phone's sign-in \u2022 sub " + text::characterPrefix(appleUserID, 8) + std::string(text::kEllipsis);
}

// This window is longer than the one in pairedStatus: a device seen 200 seconds ago is idle in the
// list but still recent here. At exactly 300 seconds, or when never seen, the answer is false.
bool recentlySeen(const PairedDevice& device, time::TimePoint now) { return device.lastSeen && now - *device.lastSeen < kRecentlySeenWindow; }

std::string pairedDeviceSubtitle(const PairedDevice& device, time::TimePoint now)
{
    auto paired = "Paired " + relativeTimeText(device.pairedAt, now);
    if (!device.lastSeen)
        return paired + " \u2022 Never connected";
    return paired + " \u2022 Last seen " + relativeTimeText(*device.lastSeen, now);
}

std::string pairedDeviceName(const PairedDevice& device)
{
    auto name = displayLabel(device.name);
    return name.empty() ? std::string("Unnamed Device") : name;
}

} // namespace kiv::settings
