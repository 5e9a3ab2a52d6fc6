// A paired phone binding its mesh node: PUT /pair/mesh-id through the
// router, over a real pairing manager and real Ed25519 keys.

#include "KivPairing/PairingRouter.h"

#include "PairingTestClock.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kiv::pairing {
namespace {

using namespace std::chrono_literals;

// A mesh node's signing key, as the phone holds it.
struct NodeKey {
    // Each NodeKey makes a fresh random pair, so two of them in one test stand for two different
    // nodes.
    base::ed25519::KeyPair pair = *base::ed25519::generate();
    std::string publicHex() const { return base::hexEncode(pair.publicKey); }
    // The first 32 hex characters of the SHA-256 over the raw key bytes, not over their hex text.
    // The router derives the id the same way, so a node id can't be claimed with a different key.
    std::string nodeID() const { return base::sha256Hex(pair.publicKey).substr(0, 32); }
    std::string sign(std::string_view text) const { return base::hexEncode(*base::ed25519::sign(pair.privateKey, text)); }
};

// What the router reports as its own node. A v2 statement has to name it, or the signature doesn't
// verify.
constexpr std::string_view hostNode = "feedfacefeedfacefeedfacefeedface";
const std::string keyAgreement(64, 'a');

// Holds a router with one device already paired, plus a node key for that device to bind. Member
// order matters: the manager takes its time from the clock, and the router is built from the
// manager and from providers(), which reads the clock. The callbacks capture this, so a Binder has
// to stay where it was made.
struct Binder {
    test::ManualClock clock;
    std::shared_ptr<PairingManager> manager = std::make_shared<PairingManager>(
        PairingManager::Options { .storage = {}, .log = {}, .now = clock.function(), .randomBytes = {}, .validateAuthToken = {} });
    std::vector<std::pair<bool, std::string>> audits;
    PairingRouter router { manager, providers() };
    NodeKey key;
    std::string token;
    std::string deviceID;

    // Pairs through the manager and not the router, so audits starts empty and the tests can count
    // its entries exactly.
    Binder()
    {
        auto paired = pairDevice("Ada's phone");
        token = paired.token;
        deviceID = paired.deviceId;
    }

    PairingRouter::Providers providers()
    {
        PairingRouter::Providers providers;
        // Keeps the verdict and the detail text and drops the address, method and path.
        providers.audit = [this](const std::string&, const std::string&, const std::string&, bool granted, const std::string& detail) {
            audits.emplace_back(granted, detail);
        };
        providers.now = clock.function();
        providers.localMeshNodeID = [] { return std::optional<std::string>(hostNode); };
        return providers;
    }

    // Generates a new code per call, so a test can pair a second device on the same manager.
    PairingManager::Paired pairDevice(const std::string& name)
    {
        manager->generateCode("10.0.0.5", 1984, std::nullopt);
        return *manager->pair(manager->codeState().code, name);
    }

    double nowSeconds() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }

    // Signs the older statement, which names neither device nor host. The agreement value goes in
    // lower-cased and iat loses its fraction, so 1000.75 is signed as 1000. The text must match
    // the router's byte for byte.
    std::string v1(const NodeKey& signer, std::string_view node, std::string_view agreement, double iat) const
    {
        return signer.sign(fmt::format("kiv-pair-mesh-id-v1|{}|{}|{}", node, text::asciiLowercased(agreement), static_cast<std::int64_t>(iat)));
    }
    // Signs the statement that also names the device and the host. The node id comes from the
    // signer itself, while device and host are parameters so that a test can sign for the wrong
    // one.
    std::string v2(const NodeKey& signer, std::string_view device, std::string_view host, double iat) const
    {
        return signer.sign(fmt::format("kiv-pair-mesh-id-v2|{}|{}|{}|{}|{}", device, host, signer.nodeID(), keyAgreement, static_cast<std::int64_t>(iat)));
    }

    // A complete request that would be accepted, signed with v1. Tests change single fields of it,
    // so a refusal has one cause.
    nlohmann::json body(double iat) const
    {
        return { { "mesh_node_id", key.nodeID() }, { "signing_pub_hex", key.publicHex() }, { "key_agreement_pub_hex", keyAgreement },
            { "signature_hex", v1(key, key.nodeID(), keyAgreement, iat) }, { "iat", iat } };
    }

    // Takes raw text and any bearer, for bodies that aren't JSON and for missing or foreign
    // tokens. The overload below sends JSON with the first device's token.
    std::optional<PairingHTTPResponse> put(const std::string& body, std::optional<std::string> bearer)
    {
        return router.handle({ "PUT", "/pair/mesh-id", {}, body, "10.0.0.9", "/pair/mesh-id", std::move(bearer) });
    }
    std::optional<PairingHTTPResponse> put(const nlohmann::json& body) { return put(body.dump(), token); }
};

std::string errorOf(const std::optional<PairingHTTPResponse>& response)
{
    // Parsing with exceptions off yields a discarded value for bad JSON, which is not an object.
    // The raw body is then returned, so a failed comparison shows what the router really sent.
    auto parsed = nlohmann::json::parse(response->body, nullptr, false);
    return parsed.is_object() && parsed.contains("error") ? parsed["error"].get<std::string>() : response->body;
}

TEST(PairingMeshBinding, ABoundNodeIsStoredLowerCasedAnswered204WithNothingElseAndTakenOnce)
{
    Binder b;
    std::vector<PairingManager::MeshBindingChange> told;
    b.manager->observeMeshBindings([&](const PairingManager::MeshBindingChange& change) { told.push_back(change); });
    // The body carries the iat with its fraction, while v1 signs the whole seconds. Acceptance
    // shows that the router drops the fraction as well.
    auto body = b.body(b.nowSeconds() + 0.75);
    // Node id upper case with blanks, key and signature in upper-case hex,
    // the key-agreement value upper case: the phone signed its lower form.
    body["mesh_node_id"] = "  " + text::asciiUppercased(b.key.nodeID()) + "\n";
    body["signing_pub_hex"] = text::asciiUppercased(b.key.publicHex());
    // Only the spelling of the hex changes here. The signature was made in b.body() before any
    // field was upper-cased.
    body["signature_hex"] = text::asciiUppercased(body["signature_hex"].get<std::string>());
    body["key_agreement_pub_hex"] = text::asciiUppercased(keyAgreement);

    auto bound = b.put(body);
    ASSERT_EQ(bound->statusCode, 204) << bound->body;
    EXPECT_TRUE(bound->body.empty());
    EXPECT_TRUE(bound->headers.empty());
    auto device = b.manager->deviceForMeshNodeID(b.key.nodeID());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->meshNodeID, b.key.nodeID());
    ASSERT_EQ(b.audits.size(), 1u);
    EXPECT_EQ(b.audits[0], std::make_pair(true, "Bound mesh node ID for " + b.deviceID.substr(0, 8) + " with PoP"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, PairingManager::MeshBindingChange::Kind::bound);
    EXPECT_EQ(told[0].meshNodeID, b.key.nodeID());

    // The very same statement a second time, still inside its time window, so it is the replay
    // check that refuses it.
    auto again = b.put(body);
    EXPECT_EQ(again->statusCode, 409);
    EXPECT_EQ(errorOf(again), "mesh-id binding replayed");
    // Exactly the skew allowed passes, once its window is its own.
    EXPECT_EQ(b.put(b.body(b.nowSeconds() - 300))->statusCode, 204);

    EXPECT_TRUE(b.manager->unpair(b.deviceID));
    // One change was told after the first binding; the second binding and the unpairing bring the
    // total to three. The removal still carries the node id, so an observer can tell which node
    // lost its device.
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].kind, PairingManager::MeshBindingChange::Kind::removed);
    EXPECT_EQ(told[2].meshNodeID, b.key.nodeID());
}

TEST(PairingMeshBinding, RefusalsNameTheirCauseAndStoreNothing)
{
    Binder b;
    const double now = b.nowSeconds();
    NodeKey other;
    // One way to spoil a good body, with the status and exact error text it must cause.
    struct Case {
        std::string name;
        std::function<void(nlohmann::json&)> change;
        int status;
        std::string error;
    };
    // Malformed or mismatched fields give 400, a bad time 409 and a bad signature 401. The window
    // ends at 300 s, so 301 is refused. An iat 1e30 s ahead doesn't fit 64 bits, and the reported
    // skew stops at the largest signed value instead of overflowing. With another key the node id
    // no longer matches its hash, and that is reported before the signature is tried.
    const std::vector<Case> cases {
        { "31 hex node id", [](nlohmann::json& body) { body["mesh_node_id"] = body["mesh_node_id"].get<std::string>().substr(1); }, 400,
            "'mesh_node_id' must be 32 lowercase hex chars" },
        { "node id with g", [](nlohmann::json& body) { body["mesh_node_id"] = "g" + body["mesh_node_id"].get<std::string>().substr(1); }, 400,
            "'mesh_node_id' must be 32 lowercase hex chars" },
        { "node id only",
            [](nlohmann::json& body) {
                // Both fields are gone but the answer names the public key, so that one is checked
                // first.
                body.erase("signing_pub_hex");
                body.erase("signature_hex");
            },
            400, "'signing_pub_hex' must be 64 lowercase hex chars (32-byte Ed25519 pubkey)" },
        { "short signature", [](nlohmann::json& body) { body["signature_hex"] = std::string(126, 'a'); }, 400,
            "'signature_hex' must be 128 lowercase hex chars (64-byte Ed25519 sig)" },
        { "key agreement not hex", [](nlohmann::json& body) { body["key_agreement_pub_hex"] = "not-a-key"; }, 400,
            "'key_agreement_pub_hex' must be 64 hex chars (32-byte X25519 pubkey) or absent" },
        { "iat as text", [now](nlohmann::json& body) { body["iat"] = std::to_string(static_cast<std::int64_t>(now)); }, 400,
            "'iat' (issued-at, seconds since 1970) required" },
        { "iat 301 s old", [&b, now](nlohmann::json& body) { body = b.body(now - 301); }, 409, "mesh-id binding rejected: iat skew 301s exceeds 300s" },
        { "iat far ahead", [now](nlohmann::json& body) { body["iat"] = now + 1e30; }, 409,
            "mesh-id binding rejected: iat skew 9223372036854775807s exceeds 300s" },
        { "another key", [&other](nlohmann::json& body) { body["signing_pub_hex"] = other.publicHex(); }, 400,
            "'mesh_node_id' does not match sha256(signing_pub).prefix(32)" },
        { "signed over another iat", [&b, now](nlohmann::json& body) { body["signature_hex"] = b.v1(b.key, b.key.nodeID(), keyAgreement, now + 1); },
            401, "mesh-id binding signature did not verify" },
        { "one signature byte changed",
            [](nlohmann::json& body) {
                auto signature = body["signature_hex"].get<std::string>();
                // Picks a digit that surely differs and is still hex, so the format check passes
                // and the verification itself has to fail.
                signature[10] = signature[10] == '0' ? '1' : '0';
                body["signature_hex"] = signature;
            },
            401, "mesh-id binding signature did not verify" },
        { "signed for another host", [&b, now](nlohmann::json& body) { body["signature_hex"] = b.v2(b.key, b.deviceID, std::string(32, 'c'), now); },
            401, "mesh-id binding signature did not verify" },
    };
    for (const auto& testCase : cases) {
        // A fresh body per case, so one case's damage doesn't reach the next.
        auto body = b.body(now);
        testCase.change(body);
        auto answer = b.put(body);
        EXPECT_EQ(answer->statusCode, testCase.status) << testCase.name;
        EXPECT_EQ(errorOf(answer), testCase.error) << testCase.name;
        EXPECT_EQ(answer->headers.at("Content-Type"), "application/json") << testCase.name;
    }
    EXPECT_FALSE(b.manager->deviceForMeshNodeID(b.key.nodeID()));
    // Only the signatures that did not verify are audited.
    ASSERT_EQ(b.audits.size(), 3u);
    // The three are the statement over another iat, the changed byte and the foreign host.
    EXPECT_EQ(b.audits[0], std::make_pair(false, "mesh-id signature invalid for " + b.deviceID.substr(0, 8)));

    // This body is valid, so the next two refusals come from the bearer alone.
    const auto body = b.body(now).dump();
    EXPECT_EQ(errorOf(b.put(body, std::nullopt)), "Missing bearer token");
    EXPECT_EQ(errorOf(b.put(body, "no-such-token")), "Invalid or expired token");
    // An array is valid JSON but not an object, and is answered like a missing body.
    EXPECT_EQ(errorOf(b.put("[1]", b.token)), "Missing JSON body");
    EXPECT_EQ(b.put(std::string(PairingRouter::maxMeshBindingBodyBytes + 1, ' '), b.token)->statusCode, 413);
    // After 31 idle days the token is refused. The body is built after the advance, so its iat is
    // fresh and can't be the cause.
    b.clock.advance(std::chrono::hours(24 * 31));
    auto idle = b.put(b.body(b.nowSeconds()));
    EXPECT_EQ(idle->statusCode, 401);
    EXPECT_EQ(errorOf(idle), "Invalid or expired token");
}

TEST(PairingMeshBinding, TheStatementNamingDeviceAndHostIsTakenAndOneNodeBelongsToOneDevice)
{
    Binder b;
    const double now = b.nowSeconds();
    auto second = b.pairDevice("Ada's tablet");
    auto body = b.body(now);
    // A statement for the first device is no use to the second one.
    body["signature_hex"] = b.v2(b.key, b.deviceID, hostNode, now);
    // The router puts the id of the token's device into the statement it checks, so the text
    // differs from the signed one. The same body then succeeds with the first token: a failed
    // check doesn't use the statement up.
    EXPECT_EQ(errorOf(b.put(body.dump(), second.token)), "mesh-id binding signature did not verify");
    ASSERT_EQ(b.put(body)->statusCode, 204);

    // Properly signed for the second device with a new iat, so nothing but the existing binding
    // can stand in its way.
    auto taken = b.body(now + 1);
    taken["signature_hex"] = b.v2(b.key, second.deviceId, hostNode, now + 1);
    auto refused = b.put(taken.dump(), second.token);
    EXPECT_EQ(refused->statusCode, 409);
    EXPECT_EQ(errorOf(refused), "mesh node id already bound to another device");
    EXPECT_EQ(b.manager->deviceForMeshNodeID(b.key.nodeID())->id, b.deviceID);
}

} // namespace
} // namespace kiv::pairing
