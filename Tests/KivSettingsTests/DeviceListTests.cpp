// The Devices section's merged list and the pairing panel's texts: the
// order of the five sources, the names, kinds and statuses each gives its
// rows, the one de-duplication, the filter and search against the figures,
// and the countdown, owner line and address choice.

#include "KivSettingsCore/DeviceList.h"

#include <gtest/gtest.h>

namespace kiv::settings {
namespace {

using namespace std::chrono_literals;

// A fixed moment, so every age below is an exact difference and no row changes status while the
// test runs.
const time::TimePoint kNow = time::fromUnixSeconds(1'800'000'000, "now").value();

std::string stamp(time::TimePoint moment) { return time::iso8601(moment); }

std::vector<UnifiedDevice> merged(const DeviceInputs& inputs) { return mergeDevices(inputs, kNow, stamp); }

// The pairing time is always 48 hours before kNow, which is where "Paired 2 days ago" in the panel
// test comes from.
PairedDevice phone(std::string id, std::string name, std::optional<time::TimePoint> lastSeen)
{
    PairedDevice device;
    device.id = std::move(id);
    device.name = std::move(name);
    device.pairedAt = kNow - 48h;
    device.lastSeen = lastSeen;
    return device;
}

std::vector<std::string> ids(const std::vector<UnifiedDevice>& rows)
{
    std::vector<std::string> result;
    for (const auto& row : rows)
        result.push_back(row.id);
    return result;
}

// Ten entries over the five sources that merge into nine rows: the first discovered device carries
// the id of the first peer. Tests that change the result get their own copy, as it is returned by
// value.
DeviceInputs everyKind()
{
    DeviceInputs inputs;
    // The first two ages sit on either side of the online limit: 119 seconds is still online, 120
    // is already idle. A device with no last-seen time is offline.
    inputs.paired = { phone("P1", "Work iPhone", kNow - 119s), phone("P2", "Kitchen iPad", kNow - 120s), phone("P3", "Old phone", std::nullopt) };
    // The first peer has no label, endpoint or last-seen time, so its row shows each fallback at
    // once: a shortened id, "no endpoint" and "never".
    inputs.mesh.peers = { { "0123456789abcdef", "", false, std::nullopt, std::nullopt }, { "abcdef012345", "Studio Mac", true, "192.168.1.9:9443", kNow - 5s } };
    inputs.mesh.discovered = { { "0123456789abcdef", "0123456789abcdef", "192.168.1.7:9443" }, { "lan-mac-mini", "lan-mac-mini", "192.168.1.8:9443" } };
    inputs.mesh.tailnet = { { "ts1", "build box", "build", {}, std::nullopt, false, std::nullopt }, { "ts2", "macbook", "mb", { "100.64.0.2", "fd7a::2" }, "macOS", true, kNow - 90s } };
    inputs.mesh.pending = { { "req-1", "feedfacefeedface", "", kNow - 30s } };
    return inputs;
}

TEST(DeviceListTest, SourcesFollowOneAnotherAndALanRowHidesOnlyBehindAPeerOfItsId)
{
    auto inputs = everyKind();
    auto rows = merged(inputs);
    // Every row id carries its source as a prefix, which keeps ids apart when two sources report
    // the same device, as the peer and LAN rows for one node would.
    EXPECT_EQ(ids(rows), (std::vector<std::string> { "paired:P1", "paired:P2", "paired:P3", "mesh:0123456789abcdef", "mesh:abcdef012345", "lan:lan-mac-mini",
                             "tailnet:ts1", "tailnet:ts2", "pending:req-1" }));

    // Statuses and names by source.
    EXPECT_EQ(rows[0].status, DeviceStatus::online);
    EXPECT_EQ(rows[1].status, DeviceStatus::idle);
    EXPECT_EQ(rows[2].status, DeviceStatus::offline);
    EXPECT_EQ(rows[2].detail, "Last seen never");
    // Ages are cut to whole units, not rounded: 119 seconds is 1 minute, though it is nearly 2.
    EXPECT_EQ(rows[0].detail, "Last seen 1 min. ago");
    // An id of 16 characters is shortened to its first six and last four around an ellipsis; the
    // 12-character LAN name further down is left whole.
    EXPECT_EQ(rows[3].name, "012345\u2026cdef");
    EXPECT_EQ(rows[3].status, DeviceStatus::idle) << "a peer that is not online is idle, never offline";
    EXPECT_EQ(rows[3].detail, "no endpoint \u00B7 never");
    EXPECT_EQ(rows[4].name, "Studio Mac");
    EXPECT_EQ(rows[4].detail, "192.168.1.9:9443 \u00B7 5 sec. ago");
    EXPECT_EQ(rows[5].name, "lan-mac-mini") << "12 characters are shown whole";
    EXPECT_EQ(rows[6].detail, "\u2014 \u00B7 last seen never");
    // With no operating system reported the kind stays the general peer; the macOS row after it
    // becomes a computer.
    EXPECT_EQ(rows[6].kind, DeviceKind::peer);
    EXPECT_EQ(rows[6].raw.at("online"), "false");
    EXPECT_EQ(rows[7].raw.at("tailscaleIPs"), "100.64.0.2, fd7a::2");
    EXPECT_EQ(rows[7].raw.at("online"), "true");
    EXPECT_EQ(rows[7].kind, DeviceKind::computer);
    EXPECT_EQ(rows[8].name, "feedfa\u2026face");
    EXPECT_EQ(rows[8].status, DeviceStatus::requesting);
    EXPECT_EQ(rows[8].detail, "Wants to link \u00B7 30 sec. ago");
    // The pending row carries two ids: the row id and linkRequestID come from the request "req-1",
    // while meshNodeID is the node that asked. Mixing them up would address an action to the wrong
    // thing.
    EXPECT_EQ(rows[8].meshNodeID, "feedfacefeedface") << "actions address the requester, not the request";
    EXPECT_EQ(rows[8].linkRequestID, "req-1");

    // The paired facts, sorted by key as the sheet lists them.
    std::vector<std::string> keys;
    for (const auto& [key, value] : rows[0].raw)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "expiresAt", "id", "pairedAt", "userID" }));
    EXPECT_EQ(rows[0].raw.at("userID"), "\u2014");

    // Once the peer leaves, its LAN discovery has a row again, after the peers.
    inputs.mesh.peers.erase(inputs.mesh.peers.begin());
    auto after = ids(merged(inputs));
    // Three paired rows come first, so positions 3 to 5 hold the one remaining peer and then both
    // LAN rows in the order they were discovered.
    EXPECT_EQ(std::vector<std::string>(after.begin() + 3, after.begin() + 6),
        (std::vector<std::string> { "mesh:abcdef012345", "lan:0123456789abcdef", "lan:lan-mac-mini" }));
}

TEST(DeviceListTest, FilterAndCaseInsensitiveNameSearchLeaveTheFiguresAlone)
{
    auto rows = merged(everyKind());
    auto figures = deviceFigures(rows);
    // The three online rows are paired P1, the Studio Mac peer and the tailnet macbook. A LAN
    // discovery is not counted as online.
    EXPECT_EQ(figuresLine(figures), "9 total \u00B7 3 online");
    ASSERT_EQ(figures.breakdown.size(), 5u);
    EXPECT_EQ(figures.breakdown[0], (std::pair { DeviceSource::paired, std::size_t { 3 } }));
    EXPECT_EQ(figures.breakdown[4], (std::pair { DeviceSource::pending, std::size_t { 1 } }));

    // Filter and search must both hold: "lan-mac-mini" also contains "mac" but is missing here,
    // since its row is not online.
    EXPECT_EQ(ids(filterDevices(rows, DeviceFilter::online, "MAC")), (std::vector<std::string> { "mesh:abcdef012345", "tailnet:ts2" }));
    EXPECT_EQ(ids(filterDevices(rows, DeviceFilter::lan, "")), (std::vector<std::string> { "lan:lan-mac-mini" }));
    EXPECT_TRUE(filterDevices(rows, DeviceFilter::all, "192.168").empty()) << "only the name is searched";
    // "Studio Mac" ends right after the match and "macbook" goes on with a letter, so a trailing
    // space in the search finds neither.
    EXPECT_TRUE(filterDevices(rows, DeviceFilter::all, "mac ").empty()) << "the search is not trimmed";
    EXPECT_EQ(figuresLine(deviceFigures(rows)), "9 total \u00B7 3 online");

    // With no rows the breakdown is empty, without an entry of zero for each source.
    auto none = deviceFigures({});
    EXPECT_EQ(figuresLine(none), "0 total \u00B7 0 online");
    EXPECT_TRUE(none.breakdown.empty());
}

TEST(DeviceListTest, KindsFromNamesAndOperatingSystems)
{
    // Case does not matter, and "Machine" counts as a computer although it names no product, so
    // the match is a loose one. A name with no known word gives unknown.
    const std::vector<std::pair<const char*, DeviceKind>> names { { "Work iPhone", DeviceKind::phone }, { "MacBook Pro", DeviceKind::computer },
        { "Machine", DeviceKind::computer }, { "Kitchen IPAD", DeviceKind::tablet }, { "Garden sensor", DeviceKind::unknown } };
    for (const auto& [name, kind] : names)
        EXPECT_EQ(kindForName(name), kind) << name;
    // A system that is not recognised, such as android, gives the same answer as none at all:
    // peer, where an unrecognised name gives unknown.
    const std::vector<std::pair<std::optional<std::string>, DeviceKind>> systems { { std::nullopt, DeviceKind::peer }, { "android", DeviceKind::peer },
        { "iOS", DeviceKind::phone }, { "iPadOS", DeviceKind::tablet }, { "macOS", DeviceKind::computer }, { "linux", DeviceKind::computer },
        { "Windows", DeviceKind::computer } };
    for (const auto& [os, kind] : systems)
        EXPECT_EQ(kindForOSName(os), kind) << os.value_or("(none)");
}

TEST(DeviceListTest, NamesFromPeersLoseControlAndDirectionOverrides)
{
    DeviceInputs inputs;
    // U+202E reverses the direction in which the following text is drawn and U+0007 is a control
    // character. Both are taken out while the letters around them stay in their order.
    inputs.mesh.peers = { { "abcdef012345", "Evil\u202Ecod.exe\u0007", true, std::nullopt, std::nullopt } };
    // Nothing is left of this label once its two direction characters go. The fallback is the node
    // id "n1", not the request id "r".
    inputs.mesh.pending = { { "r", "n1", "\u202E\u2066", kNow } };
    auto rows = merged(inputs);
    EXPECT_EQ(rows[0].name, "Evilcod.exe");
    EXPECT_EQ(rows[1].name, "n1") << "a label of nothing but overrides falls back to the id";
}

TEST(DeviceListTest, PairingPanelTexts)
{
    auto expiry = kNow + 300s;
    // Left-over time is cut to whole seconds and stops at zero: 300 - 240.1 is 59.9 and shows
    // 0:59, half a second shows 0:00, and 100 seconds past the expiry still shows 0:00.
    const std::vector<std::pair<std::chrono::milliseconds, const char*>> countdowns { { 0ms, "Expires in 5:00" }, { 240'100ms, "Expires in 0:59" },
        { 299'500ms, "Expires in 0:00" }, { 400'000ms, "Expires in 0:00" } };
    for (const auto& [elapsed, shown] : countdowns)
        EXPECT_EQ(countdownText(secondsRemaining(expiry, kNow + elapsed)), shown) << elapsed.count();
    // A missing expiry gives zero seconds, the same figure as one that has passed.
    EXPECT_EQ(secondsRemaining(std::nullopt, kNow), 0);
    EXPECT_EQ(secondsRemaining(expiry, kNow + 270s), 30);

    // The first eight characters are shown. The ellipsis is added even to a shorter subject that
    // is shown whole, as the next line has it.
    EXPECT_EQ(ownerLine("001234.abcdef0123"), "Bound to the phone's sign-in \u2022 sub 001234.a\u2026");
    EXPECT_EQ(ownerLine("abcde"), "Bound to the phone's sign-in \u2022 sub abcde\u2026");

    // The recent window is five minutes with its end left out: 299 seconds counts, and one second
    // more makes 300, which does not. In minutes the same 299 seconds reads as 4.
    auto seen = phone("A", "", kNow - 299s);
    EXPECT_TRUE(recentlySeen(seen, kNow));
    EXPECT_FALSE(recentlySeen(seen, kNow + 1s));
    EXPECT_FALSE(recentlySeen(phone("B", "x", std::nullopt), kNow));
    EXPECT_EQ(pairedDeviceName(seen), "Unnamed Device");
    EXPECT_EQ(pairedDeviceSubtitle(seen, kNow), "Paired 2 days ago \u2022 Last seen 4 min. ago");
    EXPECT_EQ(pairedDeviceSubtitle(phone("B", "x", std::nullopt), kNow), "Paired 2 days ago \u2022 Never connected");
    // A moment ahead of now, as a clock that runs ahead can give, is worded as the future and not
    // as a negative age.
    EXPECT_EQ(relativeTimeText(kNow + 120s, kNow), "in 2 min.");
}

} // namespace
} // namespace kiv::settings
