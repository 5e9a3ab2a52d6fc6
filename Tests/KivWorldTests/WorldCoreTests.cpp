// The globe's nodes, places and geometry, without Qt.

#include "KivWorldCore/GlobeMaths.h"
#include "KivWorldCore/MeshNode.h"
#include "KivWorldCore/PlaceNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

namespace kiv::world {
namespace {

using namespace std::chrono;

// The place is moved off the default by the city and not by the coordinates, so a fix that has one
// without the other is the case to watch.
TEST(WorldNodesTest, TheLocalNodeWithoutACityStaysAtTheDefaultPlaceAndSaysItsLocationIsUnknown)
{
    // Neither fix has a city. The second carries real coordinates and must still end at 40.7128,
    // -74.006, just like the empty one.
    for (const auto& fix : { DeviceFix {}, DeviceFix { .latitude = 48.8566, .longitude = 2.3522 } }) {
        auto local = localNode(fix);
        EXPECT_EQ(local.id, "local");
        EXPECT_EQ(local.label, "This computer");
        EXPECT_TRUE(local.isLocal);
        EXPECT_TRUE(local.isOnline);
        EXPECT_DOUBLE_EQ(local.latitude, 40.7128);
        EXPECT_DOUBLE_EQ(local.longitude, -74.006);
        EXPECT_EQ(localLocationText(local), "Location unknown");
    }
    auto paris = localNode({ .latitude = 48.8566, .longitude = 2.3522, .city = "Paris", .country = "FR" });
    EXPECT_DOUBLE_EQ(paris.latitude, 48.8566);
    EXPECT_DOUBLE_EQ(paris.longitude, 2.3522);
    EXPECT_EQ(localLocationText(paris), "Paris, FR");
}

TEST(WorldNodesTest, LocationStringJoinsOnlyThePartsThatAreThere)
{
    struct Case {
        MeshNode node;
        std::string expected;
    };
    // The cases drop a different part each time, so a separator left at either end or doubled in
    // the middle would show. A node with no parts gives an empty string.
    for (const auto& [node, expected] : std::vector<Case> { { { .city = "Lyon", .state = "ARA", .country = "FR" }, "Lyon, ARA, FR" },
             { { .state = "Bavaria" }, "Bavaria" }, { { .city = "Oslo", .country = "NO" }, "Oslo, NO" }, { {}, "" } })
        EXPECT_EQ(locationString(node), expected);
}

TEST(WorldNodesTest, PeersComeFirstThenDiscoveredServicesThatNoNodeNamesYet)
{
    // The list names peer-a twice on purpose: peers are passed through one for one, not merged by
    // id.
    std::vector<PeerEntry> peers { { "peer-a", "Laptop", true }, { "peer-b", "Desk", false }, { "peer-a", "Laptop", true } };
    // Three of the five entries drop out: "me" is this computer, "peer-b" is already a peer and
    // the second "abc" repeats the first. Three peers and the two that remain make the five nodes.
    std::vector<DiscoveryEntry> discovered { { "abc" }, { "me" }, { "peer-b" }, { "abc" }, { "0123456789abcdef" } };
    auto nodes = peerNodes(peers, discovered, "me");
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].label, "Laptop");
    EXPECT_TRUE(nodes[0].isOnline);
    EXPECT_FALSE(nodes[1].isOnline);
    EXPECT_EQ(nodes[2].latitude, nodes[0].latitude) << "one id, one place";
    EXPECT_EQ(nodes[3].id, "abc");
    // The label is the first 12 characters of the id with an ellipsis, which is added even when
    // nothing was cut, as with the three letters here.
    EXPECT_EQ(nodes[3].label, "abc\u2026");
    EXPECT_FALSE(nodes[3].isOnline);
    EXPECT_EQ(nodes[4].label, "0123456789ab\u2026");
    // Entries are counted, not distinct ids: both rows of peer-a are online, so one peer listed
    // twice counts as 2.
    EXPECT_EQ(connectedPeerCount(peers), 2u);
    EXPECT_EQ(connectedPeerNames(peers), (std::vector<std::string> { "Laptop", "Laptop" }));
    EXPECT_EQ(peerNodes(peers, {}, "me").size(), 3u) << "without discoveries, exactly the peers";
}

TEST(WorldNodesTest, PlaceholderPositionsAreWholeDegreesInTheirRangesAndStable)
{
    // The fixed seed gives the same 10,000 keys on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 10'000; ++i) {
        auto key = std::to_string(random());
        auto place = placeholderPosition(key);
        // The bounds leave 120 whole latitudes, -60 to 59, and 360 whole longitudes. Longitude 180
        // is left out because it is the same meridian as -180.
        ASSERT_GE(place.latitude, -60);
        ASSERT_LE(place.latitude, 59);
        ASSERT_GE(place.longitude, -180);
        ASSERT_LE(place.longitude, 179);
        ASSERT_EQ(place.latitude, std::floor(place.latitude));
        ASSERT_EQ(place, placeholderPosition(key));
    }
    // Exact values pin the algorithm itself: another hash with an equally good spread would pass
    // the range checks above and fail here.
    EXPECT_EQ(stableHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(stableHash("a"), 0xaf63dc4c8601ec8cULL);
}

TEST(WorldNodesTest, APeerLabelSharedByTwoPeersNamesNoNode)
{
    auto nodes = peerNodes({ { "id-1", "Laptop", true }, { "id-2", "Laptop", true }, { "id-3", "Desk", false } }, {}, "me");
    // Two nodes match, so the lookup gives nothing instead of picking the first. A caller can't
    // tell this from a label that no node has, as with "Phone" below.
    EXPECT_EQ(nodeIDForPeer(nodes, "Laptop"), std::nullopt);
    EXPECT_EQ(nodeIDForPeer(nodes, "Desk"), "id-3");
    EXPECT_EQ(nodeIDForPeer(nodes, "Phone"), std::nullopt);
}

TEST(WorldNodesTest, StatsCountTaskAndKnowledgeEvents)
{
    auto counted = stats({ ActivityKind::task, ActivityKind::connection, ActivityKind::knowledge, ActivityKind::task });
    // The first number counts tasks and the second knowledge events; the connection event adds to
    // neither.
    EXPECT_EQ(counted, (MeshStats { 2, 1 }));
}

TEST(GlobeMathsTest, PlacesLieOnTheSphereInTheGlobesConvention)
{
    struct Case {
        double latitude, longitude, r;
        Vec3 expected;
    };
    // The rows fix the axes: y points to the north pole, z to latitude 0 and longitude 0, and x to
    // 90 degrees east. The third row also shows that r scales the point.
    for (const auto& [latitude, longitude, r, expected] :
        std::vector<Case> { { 0, 0, 1, { 0, 0, 1 } }, { 90, 0, 1, { 0, 1, 0 } }, { 0, 90, 2, { 2, 0, 0 } }, { 0, -90, 1, { -1, 0, 0 } } }) {
        auto point = pointOnSphere(latitude, longitude, r);
        EXPECT_NEAR(point.x, expected.x, 1e-12);
        EXPECT_NEAR(point.y, expected.y, 1e-12);
        EXPECT_NEAR(point.z, expected.z, 1e-12);
    }
}

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(GlobeMathsTest, ArcsLeaveTheSurfaceAndRiseFivePercentAtTheirMiddle)
{
    // The 51 points bound 50 equal steps, which makes index 25 the exact middle.
    auto arc = arcPoints({ 0, 0 }, { 0, 90 });
    ASSERT_EQ(arc.size(), 51u);
    EXPECT_NEAR(length(arc.front()), 2.025, 1e-9);
    EXPECT_NEAR(length(arc.back()), 2.025, 1e-9);
    // The ends lie at 2.025 and the middle five percent higher: 2.025 * 1.05 = 2.12625.
    EXPECT_NEAR(length(arc[25]), 2.12625, 1e-9);
    EXPECT_NEAR(arc[25].x / arc[25].z, 1, 1e-9) << "the middle lies halfway along the great circle";
    // With equal ends the angle between them is zero. An interpolation that divided by its sine
    // would give NaN, and the check below fails on NaN.
    auto spike = arcPoints({ 10, 20 }, { 10, 20 });
    auto direction = pointOnSphere(10, 20, 1);
    EXPECT_NEAR(spike[25].x / length(spike[25]), direction.x, 1e-9) << "one place: a radial spike";
}

TEST(GlobeMathsTest, TheLatticeHasTheIcosahedronsEdgesSplitTwice)
{
    auto plain = geodesicLattice(0, 2.004);
    EXPECT_EQ(plain.vertices.size(), 12u);
    EXPECT_EQ(plain.edges.size(), 30u);
    auto lattice = geodesicLattice(2, 2.004);
    // A split adds one vertex per edge and turns each edge into four: 12 + 30 = 42 vertices and
    // 120 edges, then 42 + 120 = 162 and 480. The counts hold only if neighbouring faces share
    // their midpoints.
    EXPECT_EQ(lattice.vertices.size(), 162u);
    EXPECT_EQ(lattice.edges.size(), 480u);
    // The midpoint of a straight edge lies inside the sphere, so new vertices have to be pushed
    // out to the radius.
    for (const auto& vertex : lattice.vertices)
        ASSERT_NEAR(length(vertex), 2.004, 1e-9);
}

TEST(GlobeMathsTest, TheSunsSubPointFollowsTheDayOfTheYearAndTheUTCHour)
{
    auto solstice = sys_days { 2024y / June / 20 } + 12h;
    auto sun = sunSubPoint(solstice);
    EXPECT_NEAR(sun.latitudeDegrees, 23.45, 0.01);
    EXPECT_NEAR(sun.longitudeDegrees, 0, 1e-9);
    // Midnight UTC puts the sun on the far meridian, and the result must be +180, not -180.
    EXPECT_NEAR(sunSubPoint(sys_days { 2025y / March / 1 }).longitudeDegrees, 180, 1e-9);
    // In a leap year 31 + 29 + 1 = 61. The year 1900 divides by 100 but not by 400, so it is no
    // leap year and 1 March is day 60.
    EXPECT_EQ(dayOfYear(2024, 3, 1), 61);
    EXPECT_EQ(dayOfYear(2023, 12, 31), 365);
    EXPECT_EQ(dayOfYear(1900, 3, 1), 60);
}

TEST(GlobeMathsTest, TheSignatureFollowsIdsAndOnlineStateOnly)
{
    std::vector<MeshNode> nodes { localNode({}), { .id = "a", .label = "Laptop", .isOnline = true } };
    auto relabelled = nodes;
    relabelled[1].label = "Renamed";
    // The label and the position both change here, yet the signature must stay equal.
    relabelled[1].latitude = 12;
    auto offline = nodes;
    offline[1].isOnline = false;
    EXPECT_EQ(nodeSignature(nodes), "local:true,a:true");
    EXPECT_EQ(nodeSignature(nodes), nodeSignature(relabelled));
    EXPECT_NE(nodeSignature(nodes), nodeSignature(offline));
}

TEST(GlobeMathsTest, TooltipsNameTheNodeItsStateAndItsPlace)
{
    // Four nodes give three tooltips because the last two share the id "b" and so the same key.
    auto tips = buildTooltips({ localNode({}), { .id = "a", .label = "Laptop", .latitude = 12, .longitude = -45, .isOnline = true },
        { .id = "b", .label = "Old", .isOnline = false, .city = "Oslo", .country = "NO" }, { .id = "b", .label = "New" } });
    EXPECT_EQ(tips.size(), 3u);
    // The local node reads "Active" where others read "Online", and it never falls back to
    // coordinates.
    EXPECT_EQ(tips["node_local"], "This computer \u2014 Active\nLocation unknown");
    EXPECT_EQ(tips["node_a"], "Laptop \u2014 Online\n12.00\u00B0, -45.00\u00B0");
    EXPECT_EQ(tips["node_b"], "New \u2014 Offline\n0.00\u00B0, 0.00\u00B0") << "the later node of one id wins";
    EXPECT_EQ(arcHue(0, 1), 0);
    // The hue is the index over the count, so the arcs spread evenly and the last one stays below
    // 1.
    EXPECT_NEAR(arcHue(2, 3), 2.0 / 3, 1e-12);
}

TEST(PlaceNamesTest, TheNearestPrincipalCityWithinReachNamesThePlace)
{
    // Of the four lines, the comment and the row whose coordinates can't be read are skipped
    // without failing the rest.
    auto cities = parseZoneTable("# comment\n"
                                 "FR,MC\t+4852+00220\tEurope/Paris\n"
                                 "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
                                 "XX\tnonsense\tBad/Row\n");
    ASSERT_EQ(cities.size(), 2u);
    EXPECT_EQ(cities[1].city, "New York");
    // The field is degrees, minutes and seconds: +404251 is 40 + 42/60 + 51/3600 = 40.7142. In
    // -0740023 the sign covers the whole value, 74 + 0/60 + 23/3600.
    EXPECT_NEAR(cities[1].latitude, 40.7142, 1e-3);
    EXPECT_NEAR(cities[1].longitude, -74.0064, 1e-3);
    auto paris = nearestCity(cities, 48.8566, 2.3522);
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->city, "Paris");
    // The row lists "FR,MC", and the first code is the one taken.
    EXPECT_EQ(paris->countryCode, "FR");
    EXPECT_FALSE(nearestCity(cities, 30, -40)) << "mid-Atlantic";
    EXPECT_FALSE(nearestCity(cities, 48.8566, 4.5)) << "about 158 km east of Paris";
    // This reads the table of the machine that runs the test, so it needs the time zone data
    // installed there.
    EXPECT_FALSE(installedPrincipalCities().empty()) << "tzdata installs " << kZoneTablePath;
}

} // namespace
} // namespace kiv::world
