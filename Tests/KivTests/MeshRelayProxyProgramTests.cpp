// A "Kiv" program behind the person's proxy, where only the proxy resolves
// names (as most corporate networks' do): the mesh node signs in on the
// owner's wss relay through a CONNECT tunnel asked for by the relay's name,
// and trusts the relay's certificate through SSL_CERT_FILE as every https
// call of the program does.

#include "MeshProgram.h"

#include "KivTestSupport/FakeRelayServer.h"
#include "KivTestSupport/NameResolvingProxy.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>

namespace kiv::meshprogram {
namespace {

// The port in "wss://127.0.0.1:<port>/relay".
std::uint16_t portOf(const std::string& url)
{
    const auto colon = url.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

TEST(MeshRelayProxyProgram, BehindAProxyThatAloneResolvesNamesTheNodeSignsInOnItsRelayThroughIt)
{
    constexpr std::string_view relayName = "relay.kiv-made-up.test";
    test::FakeRelayServer relay(test::FakeRelayServer::Transport::tls);
    test::NameResolvingProxy proxy({ { std::string(relayName), portOf(relay.url()) } });
    test::TempDir trust;
    const auto certificates = trust.path() + "/relay.pem";
    std::ofstream(certificates) << relay.certificatePem();

    const nlohmann::json relays = nlohmann::json::array({ { { "id", "5A6C0F3E-7D1B-4C2A-9E8F-0123456789AB" }, { "label", "Home relay" },
        { "url", "wss://" + std::string(relayName) + "/relay" }, { "enabledByDefault", true } } });
    auto settings = nlohmann::json::parse(meshOnSettings);
    settings["kiv.mesh.relays"] = relays.dump();
    RunningProgram program(
        { { "https_proxy", proxy.url() }, { "http_proxy", proxy.url() }, { "no_proxy", "localhost" }, { "SSL_CERT_FILE", certificates } }, {},
        settings.dump());
    ASSERT_EQ(program.port.wait_for(patience), std::future_status::ready) << program.problem;
    ASSERT_TRUE(within([&] { return meshField(program, "nodeID").size() == 32; }));
    const auto nodeID = meshField(program, "nodeID");

    EXPECT_TRUE(within([&] { return meshField(program, "relay") == "signedIn"; })) << ask(program, "GET", "/v1/mesh/status").body.dump();
    EXPECT_TRUE(relay.isSignedIn(nodeID));
    EXPECT_THAT(proxy.requestLines(), testing::HasSubstr("CONNECT " + std::string(relayName) + ":443 HTTP/1.1")) << proxy.requestLines();
}

} // namespace
} // namespace kiv::meshprogram
