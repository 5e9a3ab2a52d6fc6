// The trust registries on real files in a temporary folder, the label
// sanitiser and the owner beacon.

#include "KivBase/Files.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivMesh/Trust/MeshOwnerBeacon.h"
#include "KivMesh/Trust/MeshSameOwnerRegistry.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kiv::mesh {
namespace {

// One node id in both spellings. The registries must treat the two as the same node, so the tests
// store with one and look up with the other.
const std::string upperID = "ABCDEF0123456789ABCDEF0123456789";
const std::string lowerID = "abcdef0123456789abcdef0123456789";

// A file that cannot be read gives an empty string, so a comparison with expected text fails
// without throwing.
std::string fileText(const std::string& path) { return base::readFile(path).value_or(""); }

TEST(MeshKnownPeers, NodeIDsAreKeptLowerCaseAndLabelsCleaned)
{
    kiv::test::TempDir folder;
    {
        MeshKnownPeersRegistry peers(folder.path());
        EXPECT_EQ(peers.add(upperID, "  Studio   Mac  ").nodeID, lowerID);
        EXPECT_TRUE(peers.contains(lowerID));
        // Copied before relabelling, to show that a new label leaves the time of trust alone.
        const auto trustedAt = peers.get(lowerID)->trustedAt;
        // An empty label is accepted, not refused, and the fallback name is stored in its place.
        // Only an unknown node makes `relabel` return false.
        EXPECT_TRUE(peers.relabel(lowerID, ""));
        EXPECT_EQ(peers.get(upperID)->label, "Unnamed peer");
        EXPECT_EQ(peers.get(upperID)->trustedAt, trustedAt);
        EXPECT_FALSE(peers.relabel("00000000000000000000000000000000", "x"));
    }
    // The first registry is gone by now, so what this one holds can only have come from the file.
    MeshKnownPeersRegistry reopened(folder.path());
    ASSERT_EQ(reopened.all().size(), 1u);
    EXPECT_EQ(reopened.all()[0].nodeID, lowerID);
    EXPECT_EQ(reopened.all()[0].label, "Unnamed peer");
}

TEST(MeshKnownPeers, ARemovedNodeStaysForgottenUntilTheOwnerAddsItAgain)
{
    kiv::test::TempDir folder;
    const auto path = folder.path() + "/mesh-known-peers.json";
    {
        MeshKnownPeersRegistry peers(folder.path());
        EXPECT_FALSE(peers.remove(lowerID));
        EXPECT_FALSE(base::fileExists(path)) << "removing an unknown node writes nothing";
        peers.add(lowerID, "Studio");
        EXPECT_TRUE(peers.remove(upperID));
        EXPECT_FALSE(peers.contains(lowerID));
    }
    {
        MeshKnownPeersRegistry peers(folder.path());
        // The mark of being forgotten survives reopening. It is stored in its own right and is
        // more than the absence of the node from the list.
        EXPECT_TRUE(peers.isForgotten(upperID));
        peers.add(lowerID, "Studio");
        EXPECT_FALSE(peers.isForgotten(lowerID));
    }
    // Opened a third time to show that clearing the mark was written to disk too, and not only
    // changed in memory.
    EXPECT_FALSE(MeshKnownPeersRegistry(folder.path()).isForgotten(lowerID));
}

TEST(MeshKnownPeers, ABrokenRowIsSkippedAndAnUnreadableFileIsKeptAside)
{
    kiv::test::TempDir folder;
    const auto path = folder.path() + "/mesh-known-peers.json";
    ASSERT_TRUE(base::writeFileAtomically(path,
        R"([{"nodeID":"aaaa0000aaaa0000aaaa0000aaaa0000","label":"Good","trustedAt":800000000.5},{"nodeID":7,"label":"Bad","trustedAt":1}])"));
    std::vector<std::string> lines;
    MeshKnownPeersRegistry peers(folder.path(), [&](MeshIdentityLogLevel, const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(peers.all().size(), 1u);
    EXPECT_EQ(peers.all()[0].label, "Good");
    // One line for the one bad row, whose nodeID is a number. The good row before it loads without
    // a message.
    EXPECT_EQ(lines.size(), 1u);

    kiv::test::TempDir other;
    const auto broken = other.path() + "/mesh-known-peers.json";
    // The text breaks off inside the first row, so unlike the case above there is no row to
    // salvage and the registry starts empty.
    ASSERT_TRUE(base::writeFileAtomically(broken, "[{\"nodeID\":"));
    MeshKnownPeersRegistry unreadable(other.path());
    EXPECT_TRUE(unreadable.all().empty());
    // This write would replace the broken file. The checks below want both results: the old bytes
    // unchanged under a new name, and a fresh file that holds the added peer.
    unreadable.add(lowerID, "Studio");
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(other.path()))
        if (entry.path().filename().string().starts_with("mesh-known-peers.json.corrupt-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fileText(aside[0]), "[{\"nodeID\":");
    EXPECT_TRUE(MeshKnownPeersRegistry(other.path()).contains(lowerID));
}

TEST(MeshConsumedInvites, SignerMatchesInAnyCaseAndTheInvitationIDExactly)
{
    kiv::test::TempDir folder;
    const std::string iid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    {
        MeshConsumedInvitesRegistry ledger(folder.path());
        EXPECT_FALSE(ledger.has(iid, lowerID));
        ledger.record(iid, upperID);
        ledger.record(iid, "11112222333344445555666677778888");
        // Repeats the first record with the signer in the other case, so the ledger ends with two
        // entries, not three. The repeat also takes the later place: after reopening, this signer
        // comes last, behind the one recorded in between.
        ledger.record(iid, lowerID);
        EXPECT_TRUE(ledger.has(iid, lowerID));
        EXPECT_FALSE(ledger.has("6f9619ff-8b86-d011-b42d-00c04fc964ff", lowerID));
        EXPECT_EQ(ledger.all().size(), 2u);
    }
    MeshConsumedInvitesRegistry reopened(folder.path());
    EXPECT_TRUE(reopened.has(iid, upperID));
    auto all = reopened.all();
    ASSERT_EQ(all.size(), 2u);
    // Not a strict comparison, since two records made in quick succession may carry the same time.
    EXPECT_LE(all[0].consumedAt, all[1].consumedAt);
    EXPECT_EQ(all[1].signerNodeID, lowerID) << "recorded last";
}

TEST(MeshSameOwner, AddKeepsTheFirstLinkTime)
{
    kiv::test::TempDir folder;
    // Valid JSON of the wrong shape, an object where a list belongs. It has to load as an empty
    // registry and must not block the adds that follow.
    ASSERT_TRUE(base::writeFileAtomically(folder.path() + "/mesh-same-owner-peers.json", R"({"nodeID":"x"})"));
    MeshSameOwnerRegistry peers(folder.path());
    EXPECT_TRUE(peers.allNodeIDs().empty());
    auto first = peers.add(lowerID);
    // Adding a node that is already linked returns the stored time, so repeating the link does not
    // make it look newer.
    EXPECT_EQ(peers.add(upperID), first);
    EXPECT_EQ(peers.allNodeIDs(), std::set<std::string> { lowerID });
    EXPECT_TRUE(MeshSameOwnerRegistry(folder.path()).contains(upperID));
}

TEST(MeshLabelSanitizer, CleansAndRefusesAsLabelsNeed)
{
    // These two sit on either side of the 64-character limit. Cutting comes after trimming: 63
    // letters plus " more" keep the space as character 64, while 64 letters lose the whole rest.
    const std::string sixtyThree(63, 'a');
    const std::string sixtyFour(64, 'b');
    struct Case {
        std::string label;
        std::string shown;
    };
    // Control and zero-width characters vanish without leaving a space, but the joiner U+200D
    // inside an emoji sequence stays. Full-width letters are folded to plain ones. A Cyrillic
    // letter among Latin ones is refused, as is a word made wholly of Cyrillic or Greek letters
    // that look Latin; one with distinct letters passes. Han beside Latin is allowed.
    const Case cases[] = {
        { "  two   words  ", "two words" },
        { "tab\there", "tabhere" },
        { "line\r\nbreak", "linebreak" },
        { "zero\u200Bwidth", "zerowidth" },
        { "\u200B\u2060\u0001", "Unnamed peer" },
        { "", "Unnamed peer" },
        { "\uFF33\uFF54\uFF55\uFF44\uFF49\uFF4F", "Studio" },
        { std::string(70, 'c'), std::string(64, 'c') },
        { sixtyFour + " more", sixtyFour },
        { sixtyThree + " more", sixtyThree + " " },
        { "p\u0430ypal", "Unnamed peer" },
        { "Caf\u00E9", "Caf\u00E9" },
        { "\u4E2D\u6587 Mac", "\u4E2D\u6587 Mac" },
        { "Mac2", "Mac2" },
        { "\u041F\u0440\u0438\u0432\u0435\u0442", "\u041F\u0440\u0438\u0432\u0435\u0442" },
        { "\u0410\u0412\u0415", "Unnamed peer" },
        { "\u0393\u03B1\u03BC\u03B1", "\u0393\u03B1\u03BC\u03B1" },
        { "\u0391\u0392\u0395", "Unnamed peer" },
        { "\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD" },
        { "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467" },
        { "Studio \u202Eevil", "Studio evil" },
        { "\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069", "abcdefg" },
        { "e\n\u202EHACK", "eHACK" },
    };
    // A refused label is replaced as a whole by the fallback, so the reader never sees a partly
    // cleaned imitation.
    for (const auto& c : cases)
        EXPECT_EQ(MeshLabelSanitizer::safeDisplay(c.label, "Unnamed peer"), c.shown) << c.label;
}

TEST(MeshOwnerBeacon, IsAKeyedDigestOfTheLowerCaseNodeID)
{
    const std::string subject = "001234.abcdef0123456789.0999";
    auto beacon = MeshOwnerBeacon::compute(subject, lowerID);
    ASSERT_TRUE(beacon);
    // Every node must derive the same beacon; this pins the two labels.
    EXPECT_EQ(*beacon, "77a1f0311b007f183f6bf073e45522cb");
    EXPECT_TRUE(std::regex_match(*beacon, std::regex("[0-9a-f]{32}")));
    // Only the node id is folded to lower case. The subject is used as it stands, so changing its
    // case, as in the next check, gives another beacon.
    EXPECT_EQ(MeshOwnerBeacon::compute(subject, upperID), beacon);
    EXPECT_NE(MeshOwnerBeacon::compute("001234.ABCDEF0123456789.0999", lowerID), beacon);
    EXPECT_NE(MeshOwnerBeacon::compute(subject, "11112222333344445555666677778888"), beacon);
    // Without a subject or a node id there is no beacon at all, so two nodes that both lack a
    // subject cannot appear to share an owner.
    EXPECT_FALSE(MeshOwnerBeacon::compute("", lowerID));
    EXPECT_FALSE(MeshOwnerBeacon::compute(std::nullopt, lowerID));
    EXPECT_FALSE(MeshOwnerBeacon::compute(subject, ""));

    EXPECT_TRUE(MeshOwnerBeacon::matches(beacon, beacon));
    EXPECT_FALSE(MeshOwnerBeacon::matches(beacon, std::nullopt));
    // Matching does not fold case, unlike the node id that goes into the digest: a beacon must
    // arrive in the lower-case form in which `compute` writes it.
    EXPECT_FALSE(MeshOwnerBeacon::matches(beacon, "77A1F0311B007F183F6BF073E45522CB"));
    EXPECT_FALSE(MeshOwnerBeacon::matches(beacon, *beacon + "0"));
}

} // namespace
} // namespace kiv::mesh
