// The identity's key rotation and its recovery enrolments, announcements and
// the check of the two together, over keychain items held in memory.

#include "KivBase/Hash.h"
#include "KivMesh/MeshIdentity.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::mesh {
namespace {

// Gives each test mesh identities whose keychain is the items map, so stored values can be read,
// overwritten or made unwritable from the test body. The callbacks handed to the identity load,
// store and delete by account name, and the log callback gathers lines that logged() compares
// whole. The constructor initializes the identity, so a key pair and node ID exist as soon as the
// object does. The tests create several of these and pass public keys and node IDs between them.
// Because the callbacks capture this, an instance has to stay where it was built.
struct RecoveryIdentity {
    RecoveryIdentity()
        : identity({ [this](std::string_view account) -> std::optional<std::string> {
                        // An account with no item gives nullopt, which keeps "nothing stored"
                        // apart from a stored empty string.
                        auto found = items.find(std::string(account));
                        return found == items.end() ? std::nullopt : std::optional(found->second);
                    },
                       [this](std::string_view value, std::string_view account) {
                           if (failWrites)
                               return false;
                           items[std::string(account)] = value;
                           return true;
                       },
                       [this](std::string_view account) { return items.erase(std::string(account)) > 0; } },
              {}, [this](MeshIdentityLogLevel, const std::string& line) { lines.push_back(line); })
    {
        identity.initialize();
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // The map, flag and log are declared before identity, so they exist before its callbacks can
    // run and are destroyed only after it.
    std::map<std::string, std::string> items;
    // While set, stores report failure and leave items untouched; loads and deletes go on working.
    bool failWrites { false };
    std::vector<std::string> lines;
    MeshIdentity identity;
};

// Default account names, used as keys into items. The tests read with at(), which throws if the
// identity stored nothing under that name.
const MeshIdentity::AccountNames recoveryAccounts;

TEST(MeshRecovery, RotationMovesTheNodeToTheNewKeySignedByTheOldOne)
{
    RecoveryIdentity node;
    RecoveryIdentity recovery;
    ASSERT_TRUE(node.identity.enrollRecoveryKey(recovery.identity.publicKeyHex(), "paper backup"));
    const auto oldKey = node.identity.publicKeyHex();
    const auto oldID = node.identity.nodeID();
    std::string payload;
    // The callback builds the text to be signed from the old and new keys. Its assignment both
    // keeps that text in payload and returns it, so the signature can be checked below over the
    // same bytes.
    auto rotation = node.identity.rotateKeys([&](const std::string& from, const std::string& to) { return payload = "rotate|" + from + "|" + to; });
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->oldPublicKey, oldKey);
    EXPECT_EQ(rotation->newPublicKey, node.identity.publicKeyHex());
    // A node ID is the first 32 hex digits of the SHA-256 of the decoded key bytes, not of the hex
    // text, so a new key always brings a new ID.
    EXPECT_EQ(node.identity.nodeID(), base::sha256Hex(MeshIdentity::hexToData(rotation->newPublicKey).value()).substr(0, 32));
    EXPECT_NE(node.identity.nodeID(), oldID);
    EXPECT_TRUE(MeshIdentity::verify(payload, rotation->signatureOverPayload, oldKey));
    EXPECT_TRUE(node.logged("Mesh identity rotated: " + node.identity.nodeID() + " (old: " + oldKey.substr(0, 16) + "..., new: "
        + rotation->newPublicKey.substr(0, 16) + "...)"));
    EXPECT_EQ(node.items.at(recoveryAccounts.publicKey), rotation->newPublicKey);
    ASSERT_EQ(node.identity.listRecoveryEnrollments().size(), 1u);
    EXPECT_EQ(node.identity.listRecoveryEnrollments()[0].originalNodeID, oldID) << "enrolments survive, still naming the old node";

    // The new pair cannot be stored: the node stays who it was.
    const auto beforeID = node.identity.nodeID();
    node.failWrites = true;
    EXPECT_FALSE(node.identity.rotateKeys([](const std::string&, const std::string&) { return std::string("x"); }));
    EXPECT_EQ(node.identity.nodeID(), beforeID);
    // Deletes still work while writes fail, so this also shows that the earlier item was not
    // removed ahead of the failed store.
    EXPECT_EQ(node.items.at(recoveryAccounts.publicKey), rotation->newPublicKey);
}

TEST(MeshRecovery, EnrolmentsKeepOnePerRecoveryKeyAndRefuseTheNodesOwnKey)
{
    RecoveryIdentity node;
    RecoveryIdentity recovery;
    const auto recoveryKey = recovery.identity.publicKeyHex();
    auto upper = recoveryKey;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    ASSERT_TRUE(node.identity.enrollRecoveryKey(recoveryKey, "first"));
    ASSERT_TRUE(node.identity.enrollRecoveryKey(std::string(64, 'a'), "other"));
    // The same key in capitals replaces "first" instead of adding a third entry. The list goes
    // from first, other to other, second, and the key is kept in the spelling last given.
    ASSERT_TRUE(node.identity.enrollRecoveryKey(upper, "second"));
    auto listed = node.identity.listRecoveryEnrollments();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].label, "second");
    EXPECT_EQ(listed[1].recoveryPublicKey, upper);

    // The node's own key is given in capitals to show that the comparison ignores case here too.
    auto ownUpper = node.identity.publicKeyHex();
    std::transform(ownUpper.begin(), ownUpper.end(), ownUpper.begin(), ::toupper);
    struct Refused {
        std::string key;
        const char* line;
    };
    for (const auto& [key, line] : { Refused { ownUpper, "Mesh recovery enrollment rejected — recovery key equals identity key" },
             Refused { "", "Mesh recovery enrollment rejected — malformed recovery key" },
             Refused { "zz", "Mesh recovery enrollment rejected — malformed recovery key" } }) {
        EXPECT_FALSE(node.identity.enrollRecoveryKey(key, "x")) << key;
        EXPECT_TRUE(node.logged(line)) << line;
    }

    const auto stored = node.items.at(recoveryAccounts.recoveryEnrollments);
    // Removing a key that was never enrolled returns false and leaves the stored text exactly as
    // it was.
    EXPECT_FALSE(node.identity.removeRecoveryEnrollment(std::string(64, 'b')));
    EXPECT_EQ(node.items.at(recoveryAccounts.recoveryEnrollments), stored);
    // The entry is held in capitals, yet the lower-case key removes it.
    EXPECT_TRUE(node.identity.removeRecoveryEnrollment(recoveryKey));
    EXPECT_EQ(node.identity.listRecoveryEnrollments().size(), 1u);

    // An item that does not read as a list of enrolments lists as empty and is replaced by the next one.
    for (const auto& garbage : { std::string("not hex"), base::hexEncode(R"([{"label":"half"}])"), base::hexEncode("{}") }) {
        node.items[recoveryAccounts.recoveryEnrollments] = garbage;
        EXPECT_TRUE(node.identity.listRecoveryEnrollments().empty()) << garbage;
    }
    ASSERT_TRUE(node.identity.enrollRecoveryKey(recoveryKey, "again"));
    EXPECT_EQ(node.identity.listRecoveryEnrollments().size(), 1u);
}

TEST(MeshRecovery, AChainHoldsOnlyWhenTheNodeNamedTheRecoveryKeyAndItNamedTheSuccessor)
{
    RecoveryIdentity node;
    RecoveryIdentity recovery;
    RecoveryIdentity successor;
    RecoveryIdentity stranger;
    auto enrollment = node.identity.enrollRecoveryKey(recovery.identity.publicKeyHex(), "safe").value();
    auto announcement = recovery.identity.signRecoveryAnnouncement(node.identity.nodeID(), successor.identity.publicKeyHex()).value();
    EXPECT_TRUE(verifyRecoveryChain(enrollment, announcement));
    auto decoded = MeshRecoveryEnrollment::fromJSON(enrollment.toJSON());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, enrollment);

    struct Broken {
        const char* why;
        std::function<void(MeshRecoveryEnrollment&, MeshRecoveryAnnouncement&)> change;
    };
    // Each case alters one link of a chain that verified above, while the signatures stay those
    // made for the unaltered values.
    const Broken cases[] = {
        { "node id in another case", [](auto&, auto& a) { a.originalNodeID = text::asciiUppercased(a.originalNodeID); } },
        { "another recovery key", [&](auto&, auto& a) { a.recoveryPublicKey = stranger.identity.publicKeyHex(); } },
        { "node id not of the key", [&](auto& e, auto& a) {
             // Both records get the same foreign ID, so they still agree with each other, but that
             // ID no longer derives from the key that made the enrolment.
             e.originalNodeID = stranger.identity.nodeID();
             a.originalNodeID = e.originalNodeID;
         } },
        { "enrolment label changed", [](auto& e, auto&) { e.label = "unsafe"; } },
        { "announcement for another key", [&](auto&, auto& a) { a.newPublicKey = stranger.identity.publicKeyHex(); } },
    };
    for (const auto& item : cases) {
        // Fresh copies for each case keep one change from hiding the effect of the next.
        auto e = enrollment;
        auto a = announcement;
        item.change(e, a);
        EXPECT_FALSE(verifyRecoveryChain(e, a)) << item.why;
    }
    EXPECT_FALSE(recovery.identity.signRecoveryAnnouncement(node.identity.nodeID(), "not hex"));
    EXPECT_TRUE(recovery.logged("Mesh recovery announcement rejected — malformed new key"));
}

} // namespace
} // namespace kiv::mesh
