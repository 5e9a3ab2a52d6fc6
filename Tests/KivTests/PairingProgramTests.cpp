// A phone pairing with a "Kiv" program over its pairing TLS port, as the
// companion does: it finds the program's announcement in the discovery
// folder, pins the certificate the announcement names, pairs with the code
// the owner shows and registers its key by signing the challenge.

#include "CompanionPairing.h"
#include "KivProgram.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TLSTestClient.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>

namespace kiv {
namespace {

using companion::answerOf;
using companion::attestationHeaders;
using companion::attestationKey;
using companion::jsonRequest;

// The first announcement of `type` in the folder that carries a `tlsFP`.
std::optional<mesh::ServiceRecord> announcement(mesh::FolderServiceDirectory& directory, const std::string& type)
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<mesh::ServiceRecord> found;
    auto browse = directory.browse(type, [&](const std::vector<mesh::ServiceRecord>& records) {
        std::lock_guard lock(mutex);
        for (const auto& record : records)
            if (!found && record.txt.contains("tlsFP"))
                found = record;
        arrived.notify_all();
    });
    if (!browse)
        return std::nullopt;
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(30), [&] { return found.has_value(); });
    auto result = found;
    lock.unlock();
    browse->reset();
    return result;
}

// The companion's side: a mesh identity of its own, whose key it registers.
struct Companion {
    Companion() { node.identity().initialize(); }
    test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    mesh::MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
};

TEST(PairingProgram, ACompanionFindsTheProgramPinsItsCertificateAndPairsOverTLS)
{
    test::TempDir shared;
    const auto folder = shared.path() + "/discovery";
    std::filesystem::create_directories(folder);
    const auto keyFile = shared.file("attestation.key");
    std::ofstream(keyFile) << attestationKey << "\n";
    const std::string tlsReady = "Pairing TLS port ";
    RunningProgram a({ { "KIV_MESH_DISCOVERY_DIR", folder }, { "KIV_PAIRING_ATTESTATION_KEY_FILE", keyFile } }, { tlsReady }, R"({"kiv.pairing.tlsPort":0})");
    ASSERT_EQ(a.port.wait_for(programHangGuard), std::future_status::ready) << a.problem;
    ASSERT_TRUE(a.saw(tlsReady));
    const auto gateway = static_cast<std::uint16_t>(a.port.get());

    // The owner shows a code; the program announces itself while it is live.
    auto code = answerOf(test::roundTrip(gateway, jsonRequest("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", gateway } })));
    ASSERT_EQ(code["status"], "HTTP/1.1 200 OK") << code;
    mesh::FolderServiceDirectory directory(folder);
    auto announced = announcement(directory, "_kiv._tcp");
    ASSERT_TRUE(announced);
    EXPECT_TRUE(announced->instance.starts_with("Kiv Desktop - ")) << announced->instance;
    const auto pinned = announced->txt.at("tlsFP");
    EXPECT_NE(code["qr"].get<std::string>().find("&tlsFP=" + pinned), std::string::npos) << code;
    auto address = directory.resolve(*announced);
    ASSERT_TRUE(address);

    // The pin holds for the program's port and fails for another server.
    test::TLSTestClient probe(address->port, "127.0.0.2");
    ASSERT_TRUE(probe.connected());
    EXPECT_EQ(probe.peerFingerprint(), pinned);
    test::TestHttpServer impostor(test::Transport::tls);
    test::TLSTestClient fooled(impostor.port(), "127.0.0.2");
    ASSERT_TRUE(fooled.connected());
    EXPECT_NE(fooled.peerFingerprint(), pinned) << "another certificate would pass the pin";

    Companion b;
    const auto& identity = b.node.identity();
    auto pairOver = [&](const nlohmann::json& body, std::string_view from) {
        return answerOf(test::tlsRoundTrip(address->port, jsonRequest("POST", "/pair", body, attestationHeaders()), from));
    };
    auto verify = [&](const nlohmann::json& paired, std::string signature, std::string_view from) {
        const nlohmann::json answer { { "token", paired["token"] }, { "deviceId", paired["deviceId"] }, { "publicKey", identity.publicKeyHex() },
            { "challengeResponse", std::move(signature) } };
        return answerOf(test::tlsRoundTrip(address->port, jsonRequest("POST", "/pair/verify", answer), from));
    };
    const nlohmann::json pairBody { { "code", code["code"] }, { "deviceName", "Studio node" } };
    auto paired = pairOver(pairBody, "127.0.0.2");
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    auto registered = verify(paired, identity.sign(paired["challenge"].get<std::string>()), "127.0.0.2");
    EXPECT_EQ(registered["keyRegistered"], true) << registered;
    // The spent code, sent again from elsewhere, pairs nothing.
    EXPECT_EQ(pairOver(pairBody, "127.0.0.3")["status"], "HTTP/1.1 403 Forbidden");

    // A second pairing whose answer has one byte changed registers no key.
    auto second = answerOf(test::roundTrip(gateway, jsonRequest("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", gateway } })));
    auto again = pairOver({ { "code", second["code"] }, { "deviceName", "Studio node" } }, "127.0.0.4");
    ASSERT_EQ(again["status"], "HTTP/1.1 200 OK") << again;
    auto altered = identity.sign(again["challenge"].get<std::string>());
    altered[0] = altered[0] == '0' ? '1' : '0';
    EXPECT_EQ(verify(again, altered, "127.0.0.4")["keyRegistered"], false);
    a.stop();
    EXPECT_TRUE(a.exitedCleanly);
}

} // namespace
} // namespace kiv
