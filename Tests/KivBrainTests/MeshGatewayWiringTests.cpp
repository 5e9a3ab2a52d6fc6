// Gateway requests over the mesh as the running brain answers them: the
// owner's request route between two brains, and what a peer may reach
// through the handler the brain installs in its node.

#include "MeshBrains.h"

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBrain/Gateway/MeshGatewayHandler.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

// Text that is not JSON gives a discarded value instead of a parse exception.
nlohmann::json overMeshJSON(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

std::string overMeshBody(std::string_view method, std::string_view path) { return nlohmann::json { { "method", method }, { "path", path } }.dump(); }

// Calls the handler directly, as if a peer with an id of 32 c's had asked, with no channel
// between. The callback appends to a local vector, so this relies on the handler delivering its
// chunks before it returns.
std::vector<mesh::MeshGatewayResponseChunk> overMeshAsk(
    const mesh::MeshGatewayBridge::Handler& handler, std::string method, std::string path, std::string body = "{}")
{
    mesh::MeshGatewayRequest request;
    request.requestID = "r1";
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers = { { "Content-Type", "application/json" } };
    request.body = std::move(body);
    std::vector<mesh::MeshGatewayResponseChunk> chunks;
    handler(request, std::string(32, 'c'), [&](const mesh::MeshGatewayResponseChunk& chunk) { chunks.push_back(chunk); });
    return chunks;
}

// Reads the error from the first chunk only. No chunks at all give an empty string, which matches
// none of the expected messages.
std::string overMeshError(const std::vector<mesh::MeshGatewayResponseChunk>& chunks)
{
    return chunks.empty() ? std::string() : nlohmann::json::parse(chunks.front().bodyChunk, nullptr, false).value("error", "");
}

TEST(MeshGatewayWiring, TheOwnerAsksATrustedPeersGatewayForItsCreationsAndNothingElse)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto statusB = meshStatus(b);
    const auto idB = statusB.value("nodeID", "");
    // Each node lists the other as known before the dial, so the refusal of the health route
    // further down cannot be put down to a missing entry.
    nodeOf(a).knownPeers().add(idB, "Studio B");
    nodeOf(b).knownPeers().add(idA, "Desk A");
    // The creation is written only to B's data folder, so finding it in the manifest shows that
    // the answer came from B. The folder names become the entry's kind and uuid.
    auto folder = b.data.path() + "/spawner_creations/orbit-1";
    ASSERT_TRUE(base::createDirectories(folder));
    ASSERT_TRUE(base::writeFileAtomically(folder + "/scene.json", "{}"));
    auto dialed = nodeOf(a).connect(
        mesh::PeerEndpoint::make(idB, "Studio B", "127.0.0.1:" + std::to_string(statusB.value("listenPort", 0)), std::nullopt, {}, std::nullopt));
    ASSERT_TRUE(dialed) << dialed.error().description();

    auto manifest = a.request("POST", "/v1/mesh/peers/" + idB + "/request", overMeshBody("GET", "/v1/creations/manifest"));
    ASSERT_EQ(manifest.status, 200) << manifest.raw << "\nA:\n" << a.log.output() << "\nB:\n" << b.log.output();
    // Two statuses are in play: the HTTP one is A's own route reporting that an answer came, while
    // the status, headers and base64 body inside the JSON are what B's gateway said.
    auto answer = overMeshJSON(manifest);
    EXPECT_EQ(answer.value("status", 0), 200);
    EXPECT_EQ(answer["headers"].value("Content-Type", ""), "application/json");
    EXPECT_EQ(nlohmann::json::parse(base::base64Decode(answer.value("body_base64", "")).value_or("")),
        nlohmann::json::parse(R"({"entries":[{"kind":"spawner","uuid":"orbit-1"}]})"));

    // B's refusal is still an answer from the peer, so its 403 is read from inside the envelope.
    auto health = overMeshJSON(a.request("POST", "/v1/mesh/peers/" + idB + "/request", overMeshBody("GET", "/v1/health")));
    EXPECT_EQ(health.value("status", 0), 403);
    EXPECT_EQ(nlohmann::json::parse(base::base64Decode(health.value("body_base64", "")).value_or("")).value("error", ""),
        "route not offered over the mesh");

    // No node has this id, so there is no peer answer to wrap: A's route itself reports 504 with a
    // plain error.
    auto nobody = a.request("POST", "/v1/mesh/peers/" + std::string(32, 'e') + "/request", overMeshBody("GET", "/v1/creations/manifest"));
    EXPECT_EQ(nobody.status, 504);
    EXPECT_EQ(overMeshJSON(nobody).value("error", ""), "no answer from peer");
}

TEST(MeshGatewayWiring, TheRequestRouteIsTheOwnersAndChecksWhatItSends)
{
    RunningBrain::Setup setup;
    // The verifier accepts the device's token, so the 401 at the end means that this route refuses
    // a valid device, not that the token was unknown.
    setup.adjust = [](BrainOptions& options) {
        options.tokenVerifier = [](const std::string& token) { return token == "device-token"; };
        options.environment = BrainEnvironment::read();
        options.environment->gatewayToken = "gateway-secret";
    };
    RunningBrain running(setup);
    const auto target = "/v1/mesh/peers/" + std::string(32, 'b') + "/request";
    // Each body breaks one rule: a path with no leading slash, a path of 2049 characters, a
    // lower-case method, timeouts of 0.5 and 121, a body that is not base64, a body that decodes
    // to 1048577 bytes (one over 1 MiB), and an array in place of an object. The target is a node
    // this brain has not met, so 400 rather than 504 shows that the body is checked before the
    // peer is tried.
    const std::vector<std::string> refused {
        overMeshBody("GET", "v1/creations/manifest"),
        overMeshBody("GET", "/" + std::string(2048, 'p')),
        overMeshBody("get", "/v1/creations/manifest"),
        R"({"method":"GET","path":"/v1/creations/manifest","timeout":0.5})",
        R"({"method":"GET","path":"/v1/creations/manifest","timeout":121})",
        R"({"method":"GET","path":"/v1/creations/manifest","body_base64":"not base64!"})",
        R"({"method":"POST","path":"/v1/creations/manifest","body_base64":")" + base::base64Encode(std::string(1024 * 1024 + 1, 'x')) + R"("})",
        "[]",
    };
    // The message is cut to 90 characters because one of these bodies is over a megabyte long.
    for (const auto& body : refused)
        EXPECT_EQ(running.request("POST", target, body).status, 400) << body.substr(0, 90);

    // A paired device's token, or a caller on the network, never reaches it.
    auto device = kiv::test::roundTrip(running.port, "POST " + target + " HTTP/1.1\r\nHost: example.test\r\nAuthorization: Bearer device-token\r\n"
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(overMeshBody("GET", "/v1/health").size()) + "\r\n\r\n"
            + overMeshBody("GET", "/v1/health"));
    // The request itself is well formed, so the status is due to who is asking and not to what was
    // sent.
    EXPECT_EQ(kiv::test::statusLineOf(device), "HTTP/1.1 401 Unauthorized");
}

TEST(MeshGatewayWiring, APeerReachesOnlyTheOfferedRoutesAndNeverTheOwnersCodingTasks)
{
    RunningBrain running(meshOn());
    // Taking the installed handler from the bridge tests the list of routes the brain really
    // offers, without needing a second brain.
    auto handler = nodeOf(running).gatewayBridge().handler.get();
    ASSERT_TRUE(handler) << "the brain answers its peers";

    auto manifest = overMeshAsk(handler, "GET", "/v1/creations/manifest", "");
    // A short answer comes as a single chunk that holds the status, the body and the end mark
    // together.
    ASSERT_EQ(manifest.size(), 1u);
    EXPECT_EQ(manifest[0].statusCode, 200) << manifest[0].bodyChunk;
    EXPECT_TRUE(manifest[0].eof);
    // A complete task is sent, so the refusals below cannot be blamed on a malformed body.
    const auto task = R"({"title":"Refactor the mesh","prompt":"Split the runtime file in two"})";
    for (const char* path : { "/v1/mainline/tasks", "/v1/mcp/kiv-forge" }) {
        auto refused = overMeshAsk(handler, "POST", path, task);
        ASSERT_EQ(refused.size(), 1u) << path;
        EXPECT_EQ(refused[0].statusCode, 403) << path;
        EXPECT_EQ(overMeshError(refused), "route not offered over the mesh") << path;
    }
    // The same path was answered above without a query; adding one takes it off the offered list,
    // so a route is not matched by its beginning alone.
    EXPECT_EQ(overMeshError(overMeshAsk(handler, "GET", "/v1/creations/manifest?all=1", "")), "route not offered over the mesh");

    // Behind a wider list the gateway's own guard still holds.
    auto widened = meshGatewayHandler(running.brain->gateway(), { { "POST", "/v1/mainline/tasks", false } });
    auto guarded = overMeshAsk(widened, "POST", "/v1/mainline/tasks", task);
    ASSERT_EQ(guarded.size(), 1u);
    EXPECT_EQ(guarded[0].statusCode, 403);
    // This message differs from the list's "route not offered over the mesh", which proves that
    // the request got past the widened list and was stopped by the gateway behind it. Checking the
    // 403 alone would not tell the two apart.
    EXPECT_EQ(overMeshError(guarded), "coding tasks need owner access");
}

} // namespace
} // namespace kiv::brain::test
