/*
 * Starts whole brains in the test process, and for two tests a spawned program too, and drives
 * pairing over real sockets as a phone or a second mesh node would. The helpers build raw HTTP
 * requests, send them over the clear port or the pairing TLS port from a chosen loopback address,
 * and fold the status line into the parsed JSON answer. A typical flow asks the owner's route for
 * a code, pairs with attestation headers, then uses the returned token, challenge or device ID in
 * later requests. Tests also look inside the brain's pairing and mesh context, where the HTTP
 * answers don't show enough.
 */
#include "../KivPairingTests/FakeJwksFetcher.h"
#include "../KivTests/KivProgram.h"
#include "Eventually.h"
#include "MeshBrains.h"
#include "MeshFrameRelay.h"
#include "RunningBrain.h"

#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivBrain/Mesh/PairedMeshTrust.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivBrain/BrainContext.h"
#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingManager.h"
#include "KivPairing/PairingSignatures.h"
#include "KivPairing/PairingHost.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TLSTestClient.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <future>

namespace kiv::brain::test {
namespace {

// Both sides of the attestation use this one value: AttestationKeyFile writes it to disk for the
// brain and attestationHeaders signs with it. The file gets a line end after the key while the
// signature uses the bare key, so attested requests succeed only if the brain leaves that line end
// out.
constexpr std::string_view attestationKey = "companion-attestation-key-for-the-tests";

// Builds a device record that never went through pairing, for tests that write it to disk and then
// restart. The two times are set in the past and in a believable order, paired two hours ago and
// seen one hour ago.
pairing::PairedDevice plantedDevice(std::string id, std::string name, std::string token)
{
    pairing::PairedDevice device;
    device.id = std::move(id);
    device.name = std::move(name);
    device.token = std::move(token);
    device.pairedAt = time::Clock::now() - std::chrono::hours(2);
    device.lastSeen = time::Clock::now() - std::chrono::hours(1);
    device.meshNodeID = "0123456789abcdef0123456789abcdef";
    return device;
}

// The two headers the companion app sends, signed with the key it shares.
std::string attestationHeaders()
{
    // The timestamp is made into text once and used twice, as the header value and as the message
    // under the HMAC. Two separate clock reads could fall on different seconds and give a
    // signature that doesn't match its header.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
    const auto timestamp = std::to_string(seconds);
    return "X-Kiv-Timestamp: " + timestamp + "\r\nX-Kiv-Attest: " + pairing::hmacSHA256Hex(attestationKey, timestamp) + "\r\n";
}

// The status line of a request that does not come from a loopback caller.
std::string statusFromTheNetwork(std::uint16_t port, std::string_view target, std::string_view token)
{
    // No source address is given to the connection here, so what marks the request as coming from
    // elsewhere is the Host header, which names no loopback host.
    auto answer = kiv::test::roundTrip(port,
        "GET " + std::string(target) + " HTTP/1.1\r\nHost: example.test\r\nAuthorization: Bearer " + std::string(token) + "\r\n\r\n");
    return kiv::test::statusLineOf(answer);
}

// The head of the sync stream's answer to a device token.
std::string syncStreamHead(std::uint16_t port, std::string_view token, std::string_view from = "127.0.0.1")
{
    // The client is local, so the stream's connection ends when this function returns. Each call
    // is therefore a fresh check of the token and leaves no open stream behind.
    kiv::test::GatewayTestClient client(port, from);
    client.send("GET /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(token) + "\r\n\r\n");
    // Reading stops at the blank line after the headers. An accepted stream stays open, so reading
    // to the end of the connection would not return.
    auto head = client.readUntil("\r\n\r\n");
    return head.substr(0, head.find("\r\n"));
}

// The companion app's attestation key, in the file the environment names.
struct AttestationKeyFile {
    // Holders of this struct declare it ahead of the brain or program that reads the key, so the
    // folder is destroyed after its reader.
    kiv::test::TempDir folder;
    AttestationKeyFile()
    {
        // The stream is a local of the constructor, so it is flushed and closed before the
        // constructor returns and the key is complete on disk before a brain can start with it.
        std::ofstream file(folder.file("attestation.key"));
        file << attestationKey << "\n";
    }
    // Gives the hook that RunningBrain applies to its options. The path is copied into the lambda,
    // so the hook itself holds no pointer back to this object; the file must still exist when the
    // brain reads it.
    std::function<void(BrainOptions&)> adjust() const
    {
        return [path = folder.file("attestation.key")](BrainOptions& options) {
            // The whole environment is replaced by a fresh read before the key path is set, so
            // values an earlier hook put into options.environment would be lost. A test that needs
            // both must set its own values after this hook has run.
            options.environment = BrainEnvironment::read();
            options.environment->pairingAttestationKeyFile = path;
        };
    }
};

// Each header in `headers` must end with its own CRLF, because the text is joined straight in
// front of Content-Type; an empty string adds none. Content-Length counts the bytes of the dumped
// JSON, not its characters, which matters for names outside ASCII. A null body is still sent, as
// the four bytes `null`.
std::string jsonRequestText(std::string_view method, std::string_view target, const nlohmann::json& body, std::string_view headers)
{
    const auto text = body.dump();
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

// A JSON request from another local address, as a second phone would send it.
nlohmann::json postFrom(std::uint16_t port, std::string_view from, std::string_view target, const nlohmann::json& body, std::string_view headers)
{
    // The answer must carry a JSON body: parsing is told not to throw, but the assignment of
    // "status" does throw on the discarded value that a failed parse leaves. A route that may
    // answer with no body needs sendOverTLS or a plain round trip. A "status" field in the answer
    // itself is overwritten.
    auto answer = kiv::test::roundTrip(port, jsonRequestText("POST", target, body, headers), from);
    auto parsed = nlohmann::json::parse(kiv::test::bodyOf(answer), nullptr, false);
    parsed["status"] = kiv::test::statusLineOf(answer);
    return parsed;
}

// One JSON request over the pairing TLS port, from another local address.
nlohmann::json sendOverTLS(std::uint16_t tlsPort, std::string_view from, std::string_view method, std::string_view target,
    const nlohmann::json& body, std::string_view headers)
{
    // The body is parsed without exceptions, so an empty or malformed one becomes a discarded
    // value that is turned into an empty object below. The caller can then index the result
    // whatever the server sent.
    auto answer = kiv::test::tlsRoundTrip(tlsPort, jsonRequestText(method, target, body, headers), from);
    auto parsed = nlohmann::json::parse(kiv::test::bodyOf(answer), nullptr, false);
    // A 204 has no body at all.
    if (parsed.is_discarded())
        parsed = nlohmann::json::object();
    // The answer's own "status" (new or existing) moves aside for the status line.
    if (parsed.is_object() && parsed.contains("status"))
        parsed["pairing"] = parsed["status"];
    // This comes last so that "status" means the HTTP status line for each caller. An answer of
    // {"status":"new"} with code 200 ends up as "pairing": "new" and "status": "HTTP/1.1 200 OK".
    parsed["status"] = kiv::test::statusLineOf(answer);
    return parsed;
}

nlohmann::json postOverTLS(std::uint16_t tlsPort, std::string_view from, std::string_view target, const nlohmann::json& body,
    std::string_view headers)
{
    return sendOverTLS(tlsPort, from, "POST", target, body, headers);
}

// The value of one parameter of a QR text.
std::string qrParameter(const std::string& qr, const std::string& name)
{
    // The search includes the ampersand and the equals sign, so "port" does not match inside
    // "tlsPort". It also means the first parameter, which follows a question mark, is not found
    // and gives an empty string.
    const auto at = qr.find("&" + name + "=");
    if (at == std::string::npos)
        return {};
    // The 2 skips the ampersand and the equals sign. With "&tlsPort=7000" found at 10, the value
    // starts at 10 + 7 + 2 = 19.
    const auto start = at + name.size() + 2;
    // For the last parameter there is no further ampersand, and npos minus start is still far
    // larger than what remains, so substr stops at the end of the text.
    return qr.substr(start, qr.find('&', start) - start);
}

// Asks the owner's route for a fresh code, for tests that don't look at the QR text. A pairing
// spends its code, so each new pairing calls this again. An answer without a "code" string throws
// and fails the test there.
std::string newCode(RunningBrain& running)
{
    auto code = running.request("POST", "/v1/pairing/code", nlohmann::json { { "host", "127.0.0.1" }, { "port", running.port } }.dump());
    return nlohmann::json::parse(code.body)["code"].get<std::string>();
}

// Writes two device records straight to the pairing files, restarts the brain and checks that they
// were loaded. Planting them on disk rather than pairing them shows that the file alone is enough
// to bring devices back and to make their tokens work.
TEST(PairingWiring, DevicesInTheSealedFileAreListedAfterARelaunchWithoutTheirTokens)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.environment = BrainEnvironment::read();
        options.environment->gatewayToken = "gateway-secret";
    },
        // How many devices the start loaded is a debug line.
        .verbosity = Verbosity::verbose });
    // The reference is taken from the brain that runs before the restart and is used only up to
    // saveDevices. After restart() the pairing context has to be fetched again.
    auto& pairingFiles = *running.brain->context().pairing->files;
    EXPECT_EQ(pairingFiles.devicesPath(), running.data.path() + "/Kiv/pairing/paired_devices.json");
    pairingFiles.saveDevices({ plantedDevice("A1B2C3D4-0000-4000-8000-000000000001", "Ada's phone", "secret-token-one"),
        plantedDevice("A1B2C3D4-0000-4000-8000-000000000002", "Ada's tablet", "secret-token-two") });
    // The records were saved past the manager, so it is the new start that reads them. The count
    // in the log line is the proof of that load.
    running.restart();
    EXPECT_TRUE(running.waitForLog("Pairing ready — 2 paired device(s)"));

    auto listed = running.get("/v1/pairing/devices");
    ASSERT_EQ(listed.status, 200) << listed.raw;
    // Both planted tokens share the prefix "secret-token", so one search of the raw body covers
    // the two of them, under whatever field name they might appear.
    EXPECT_EQ(listed.body.find("secret-token"), std::string::npos) << listed.body;
    auto devices = nlohmann::json::parse(listed.body)["devices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["name"], "Ada's phone");
    EXPECT_EQ(devices[0]["meshNodeID"], "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(devices[1].contains("pairedAt"));
    EXPECT_TRUE(devices[1]["lastSeen"].is_string());

    // A paired device's token opens the routes that take one, never the owner's list.
    EXPECT_EQ(statusFromTheNetwork(running.port, "/v1/pairing/devices", "secret-token-one"), "HTTP/1.1 401 Unauthorized");
    // The same token that was just refused on the owner's list is accepted here, so the 401 above
    // is about the route and not about a token that failed to load.
    EXPECT_EQ(syncStreamHead(running.port, "secret-token-one"), "HTTP/1.1 200 OK");
}

// A token may be accepted by the program's own check or by the list of paired devices. The test
// sets up one token of each kind and expects both to open the same route, so neither source
// replaces the other.
TEST(PairingWiring, ATokenCheckTheProgramBringsOpensTheGatewayBesideThePairedDevicesTokens)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.tokenVerifier = [](const std::string& token) { return token == "in-app-secret"; };
    },
        .verbosity = Verbosity::verbose });
    running.brain->context().pairing->files->saveDevices({ plantedDevice("A1B2C3D4-0000-4000-8000-000000000001", "Ada's phone", "secret-token-one") });
    running.restart();
    EXPECT_TRUE(running.waitForLog("Pairing ready — 1 paired device(s)"));

    EXPECT_EQ(syncStreamHead(running.port, "in-app-secret"), "HTTP/1.1 200 OK");
    EXPECT_EQ(syncStreamHead(running.port, "secret-token-one"), "HTTP/1.1 200 OK");
    // Only the case of the last letter differs from the accepted token, which catches a comparison
    // that ignores case or stops before the end.
    EXPECT_EQ(syncStreamHead(running.port, "in-app-secreT"), "HTTP/1.1 401 Unauthorized");
}

// Follows one phone through its whole life: code, pairing, key registration, status, removal. The
// steps build on each other, since the token, device ID and challenge all come from the single
// successful /pair answer.
TEST(PairingWiring, APhonePairsWithACodeAndItsTokenOpensTheSyncStreamUntilRemoved)
{
    AttestationKeyFile key;
    RunningBrain running({ .adjust = key.adjust() });

    // The host is only text to be carried into the QR; no connection is made to that address. It
    // differs from the address the test uses, so the QR check shows that the requested host is the
    // one printed.
    auto code = running.request("POST", "/v1/pairing/code", nlohmann::json { { "host", "192.168.1.20" }, { "port", running.port } }.dump());
    ASSERT_EQ(code.status, 200) << code.raw;
    auto codeBody = nlohmann::json::parse(code.body);
    const auto pairingCode = codeBody["code"].get<std::string>();
    const auto& host = *running.brain->context().pairing->host;
    // The whole text is compared, so the order of the parameters counts too. The value_or
    // fallbacks make a missing TLS port or fingerprint show up as a mismatch instead of an
    // exception.
    EXPECT_EQ(codeBody["qr"], "kiv://pair?host=192.168.1.20&port=" + std::to_string(running.port) + "&code=" + pairingCode + "&tlsFP="
            + host.tlsFingerprint().value_or("") + "&tlsPort=" + std::to_string(host.tlsPort().value_or(0)));
    EXPECT_TRUE(codeBody["expires_at"].is_string());

    // The same body is sent twice, first without attestation and then with it. The second call
    // must succeed with the same code, so a request refused for lack of attestation must not use
    // the code up.
    const nlohmann::json pairBody { { "code", pairingCode }, { "deviceName", "Ada's phone" } };
    auto unattested = running.request("POST", "/pair", pairBody.dump());
    EXPECT_EQ(unattested.status, 403) << unattested.raw;

    auto paired = running.request("POST", "/pair", pairBody.dump(), attestationHeaders());
    ASSERT_EQ(paired.status, 200) << paired.raw;
    auto pairedBody = nlohmann::json::parse(paired.body);
    const auto token = pairedBody["token"].get<std::string>();
    const auto deviceId = pairedBody["deviceId"].get<std::string>();
    EXPECT_TRUE(running.waitForLog("[Pairing.audit] 127.0.0.1 POST /pair granted=yes detail=Paired: Ada's phone"));
    EXPECT_EQ(syncStreamHead(running.port, token), "HTTP/1.1 200 OK");

    // The phone registers its signing key by signing the challenge it was handed.
    const auto challenge = pairedBody["challenge"].get<std::string>();
    const auto phoneKey = base::ed25519::generate().value();
    // The signature is made over the challenge text exactly as it was received, without decoding
    // it first. Key and signature travel as hex, and the registered key is later compared in that
    // same form.
    const nlohmann::json keyAnswer { { "token", token }, { "deviceId", deviceId }, { "publicKey", base::hexEncode(phoneKey.publicKey) },
        { "challengeResponse", base::hexEncode(base::ed25519::sign(phoneKey.privateKey, challenge).value()) } };
    auto registered = running.request("POST", "/pair/verify", keyAnswer.dump());
    EXPECT_EQ(nlohmann::json::parse(registered.body), (nlohmann::json { { "valid", true }, { "keyRegistered", true } })) << registered.raw;
    EXPECT_EQ(running.brain->context().pairing->manager->listDevices().at(0).publicKey, base::hexEncode(phoneKey.publicKey));
    // The challenge was used up by the first answer, so the repeat carries no "keyRegistered" at
    // all. It is still valid because the token in it is.
    auto replayed = running.request("POST", "/pair/verify", keyAnswer.dump());
    EXPECT_EQ(nlohmann::json::parse(replayed.body), (nlohmann::json { { "valid", true } })) << replayed.raw;

    // This request carries attestation but no token. The answer counts the one device and still
    // says "paired": false.
    auto status = running.request("GET", "/pair/status", {}, attestationHeaders());
    EXPECT_EQ(nlohmann::json::parse(status.body), (nlohmann::json { { "paired", false }, { "device_count", 1 } })) << status.raw;

    auto removed = running.request("DELETE", "/v1/pairing/devices/" + deviceId);
    EXPECT_EQ(removed.status, 200) << removed.raw;
    // The token that opened the stream earlier is tried again right after the removal was
    // answered, so it must stop working at once, without a restart.
    EXPECT_EQ(syncStreamHead(running.port, token), "HTTP/1.1 401 Unauthorized");
    // A second removal of the same device and a removal of an unknown ID give the same 404. The
    // log counts below make sure that neither is recorded as a removal.
    EXPECT_EQ(running.request("DELETE", "/v1/pairing/devices/" + deviceId).status, 404);
    EXPECT_EQ(running.request("DELETE", "/v1/pairing/devices/nope").status, 404);
    EXPECT_EQ(running.log.occurrences("Removed device " + deviceId), 1u) << "a device already gone is not removed again";
    EXPECT_EQ(running.log.occurrences("Removed device nope"), 0u);
}

// Here the device key is a mesh identity's signing key instead of one made for the phone. Brain B
// lends its identity while the test sends the requests on its behalf. The second half checks that
// a wrong signature leaves the pairing able to finish.
TEST(PairingWiring, AMeshNodePairsAsACompanionWithItsMeshKeyAsTheDeviceKey)
{
    AttestationKeyFile key;
    RunningBrain a({ .adjust = key.adjust() });
    RunningBrain b(meshOn());
    auto& identityB = nodeOf(b).identity();
    // An Ed25519 public key is 32 bytes, so 64 hex digits. An empty key here would make the later
    // refusals pass for the wrong reason.
    ASSERT_EQ(identityB.publicKeyHex().size(), 64u);

    const nlohmann::json pairBody { { "code", newCode(a) }, { "deviceName", "Studio node" } };
    auto paired = postFrom(a.port, "127.0.0.1", "/pair", pairBody, attestationHeaders());
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    const auto token = paired["token"].get<std::string>();
    const nlohmann::json answer { { "token", token }, { "deviceId", paired["deviceId"] }, { "publicKey", identityB.publicKeyHex() },
        { "challengeResponse", identityB.sign(paired["challenge"].get<std::string>()) } };
    auto registered = postFrom(a.port, "127.0.0.1", "/pair/verify", answer, {});
    EXPECT_EQ(registered["keyRegistered"], true) << registered;
    EXPECT_EQ(syncStreamHead(a.port, token), "HTTP/1.1 200 OK");
    // The challenge is consumed, the code spent.
    EXPECT_FALSE(postFrom(a.port, "127.0.0.1", "/pair/verify", answer, {}).contains("keyRegistered"));
    const auto tlsPort = a.brain->context().pairing->host->tlsPort().value_or(0);
    EXPECT_EQ(postOverTLS(tlsPort, "127.0.0.2", "/pair", pairBody, attestationHeaders())["status"], "HTTP/1.1 403 Forbidden");

    // A second pairing whose answer has one byte changed registers no key
    // and does not verify; the challenge still takes the right answer.
    auto again = postOverTLS(tlsPort, "127.0.0.3", "/pair", { { "code", newCode(a) }, { "deviceName", "Studio node" } }, attestationHeaders());
    ASSERT_EQ(again["status"], "HTTP/1.1 200 OK") << again;
    const auto rightSignature = identityB.sign(again["challenge"].get<std::string>());
    auto signature = rightSignature;
    // The first hex digit is swapped for another hex digit: "a3" becomes "03" and "03" becomes
    // "13". The text keeps its length and stays valid hex, so it is the signature check that has
    // to refuse it, not the decoding.
    signature[0] = signature[0] == '0' ? '1' : '0';
    nlohmann::json changedAnswer { { "token", again["token"] }, { "deviceId", again["deviceId"] }, { "publicKey", identityB.publicKeyHex() },
        { "challengeResponse", signature } };
    auto refused = postOverTLS(tlsPort, "127.0.0.3", "/pair/verify", changedAnswer, {});
    EXPECT_EQ(refused["keyRegistered"], false) << refused;
    EXPECT_EQ(refused["valid"], false) << refused;
    // Token, device ID and key stay as they were and only the signature is put right. Success now
    // shows that the refused attempt did not consume the challenge.
    changedAnswer["challengeResponse"] = rightSignature;
    auto accepted = postOverTLS(tlsPort, "127.0.0.3", "/pair/verify", changedAnswer, {});
    EXPECT_EQ(accepted["keyRegistered"], true) << accepted;
    EXPECT_EQ(accepted["valid"], true) << accepted;
}

// The QR is the phone's sole source for the TLS port and the certificate fingerprint, and the test
// uses it that way. It then tries the code and the token on the clear port from a second loopback
// address, which stands for another machine.
TEST(PairingWiring, APhonePairsOverTheTLSPortWhoseCertificateTheQRNamesAndKeepsItsTokenOffTheClearPort)
{
    AttestationKeyFile key;
    RunningBrain running({ .adjust = key.adjust() });
    auto code = running.request("POST", "/v1/pairing/code", nlohmann::json { { "host", "127.0.0.1" }, { "port", running.port } }.dump());
    ASSERT_EQ(code.status, 200) << code.raw;
    const auto codeBody = nlohmann::json::parse(code.body);
    const auto qr = codeBody["qr"].get<std::string>();
    // A QR without "tlsPort" gives an empty string here, and stoi throws on that, so the test
    // fails at this line rather than dialing port 0.
    const auto tlsPort = static_cast<std::uint16_t>(std::stoi(qrParameter(qr, "tlsPort")));
    EXPECT_EQ(running.brain->context().pairing->host->state().advertisedPort, tlsPort);

    kiv::test::TLSTestClient phone(tlsPort, "127.0.0.2");
    ASSERT_TRUE(phone.connected());
    EXPECT_EQ(phone.peerFingerprint(), qrParameter(qr, "tlsFP"));

    // The code travels over TLS only, from anywhere but this machine.
    const nlohmann::json pairBody { { "code", codeBody["code"] }, { "deviceName", "Ada's phone" } };
    // The code is first offered in the clear and refused, then offered over TLS and accepted. The
    // refusal must therefore leave the code unspent.
    auto inTheClear = postFrom(running.port, "127.0.0.2", "/pair", pairBody, attestationHeaders());
    EXPECT_EQ(inTheClear["status"], "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(inTheClear["error"], "use TLS: port " + std::to_string(tlsPort));
    auto paired = postOverTLS(tlsPort, "127.0.0.2", "/pair", pairBody, attestationHeaders());
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    EXPECT_EQ(paired["tlsCertFingerprint"], qrParameter(qr, "tlsFP"));
    EXPECT_EQ(paired["tlsPort"], tlsPort);
    const auto token = paired["token"].get<std::string>();

    const auto unknown = kiv::test::tlsRoundTrip(tlsPort, "GET /v1/nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(kiv::test::statusLineOf(unknown), "HTTP/1.1 404 Not Found");
    // The body is compared as text, not as parsed JSON, so the escaped slashes and the order of
    // the two keys are part of what is checked.
    EXPECT_EQ(kiv::test::bodyOf(unknown), R"({"error":"no route for GET \/v1\/nothing-here","path":"\/v1\/nothing-here"})");

    // The device token in the clear: from this machine only.
    EXPECT_EQ(syncStreamHead(running.port, token, "127.0.0.1"), "HTTP/1.1 200 OK");
    // syncStreamHead keeps just the status line, but here the body that names the TLS port matters
    // too, so the request is written out and the whole answer read.
    kiv::test::GatewayTestClient fromElsewhere(running.port, "127.0.0.2");
    fromElsewhere.send("GET /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    const auto refused = fromElsewhere.readAll();
    EXPECT_EQ(kiv::test::statusLineOf(refused), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(kiv::test::bodyOf(refused), R"({"error":"use TLS: port )" + std::to_string(tlsPort) + R"("})");
    auto status = postFrom(running.port, "127.0.0.2", "/v1/pairing/devices", {}, "Authorization: Bearer " + token + "\r\n");
    EXPECT_EQ(status["status"], "HTTP/1.1 403 Forbidden");

    // The host object is still reachable after the stop, so the test can check both views: a new
    // TLS connection fails, and the host reports no port instead of the old one.
    running.brain->stop();
    EXPECT_FALSE(kiv::test::TLSTestClient(tlsPort).connected());
    EXPECT_FALSE(running.brain->context().pairing->host->tlsPort().has_value());
}

// A request over the TLS port with a device token; the whole answer.
std::string overTLS(std::uint16_t tlsPort, std::string_view method, std::string_view target, const std::string& token, std::string_view body = {})
{
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n";
    // An empty body sends neither Content-Type nor Content-Length, as a GET needs. A POST without
    // data therefore has to pass "{}".
    if (!body.empty())
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return kiv::test::tlsRoundTrip(tlsPort, request + "\r\n" + std::string(body), "127.0.0.2");
}

// Keeps one TLS connection open as the live stream while other connections push and fetch. The
// same message is looked for in three places: the stream, the full sync and the poll.
TEST(PairingWiring, APhonePairedWithACodeSyncsOverTheTLSPortAndHearsItsTurnsOnTheStream)
{
    AttestationKeyFile key;
    RunningBrain running({ .adjust = key.adjust() });
    const auto tlsPort = running.brain->context().pairing->host->tlsPort().value_or(0);
    auto paired = postOverTLS(tlsPort, "127.0.0.2", "/pair", { { "code", newCode(running) }, { "deviceName", "Ada's phone" } }, attestationHeaders());
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    const auto token = paired["token"].get<std::string>();

    // The stream is opened and its head read before the push. Opened afterwards it could miss the
    // event, and an unread head would be mixed into the text searched later.
    kiv::test::TLSTestClient stream(tlsPort, "127.0.0.2");
    stream.send("GET /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    const auto head = stream.readUntil("\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << head;

    const std::string session = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    const nlohmann::json push { { "messages",
        nlohmann::json::array({ { { "id", "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633B" }, { "role", "user" },
            { "content", "What did the plumber quote for the boiler?" }, { "session_id", session }, { "surface", "phone" } } }) } };
    // The conversation is created first, under the same session ID that the pushed message names,
    // so the message has a conversation to go into.
    auto made = overTLS(tlsPort, "POST", "/v1/sync/conversation", token, nlohmann::json { { "id", session }, { "title", "Boiler repair" } }.dump());
    ASSERT_EQ(kiv::test::statusLineOf(made), "HTTP/1.1 200 OK") << made;
    auto pushed = overTLS(tlsPort, "POST", "/v1/sync/messages", token, push.dump());
    ASSERT_EQ(kiv::test::statusLineOf(pushed), "HTTP/1.1 200 OK") << pushed;
    EXPECT_EQ(nlohmann::json::parse(kiv::test::bodyOf(pushed))["accepted"], 1);
    EXPECT_NE(stream.readUntil("What did the plumber quote").find("What did the plumber quote for the boiler?"), std::string::npos);

    auto full = overTLS(tlsPort, "POST", "/v1/sync/full", token, "{}");
    const auto conversations = nlohmann::json::parse(kiv::test::bodyOf(full))["updatedConversations"];
    ASSERT_EQ(conversations.size(), 1u) << full;
    EXPECT_EQ(conversations[0]["messages"][0]["content"], "What did the plumber quote for the boiler?");
    // The date lies long before the test's data, so the poll leaves nothing out because of its
    // age.
    auto polled = overTLS(tlsPort, "GET", "/v1/sync/poll?since=2000-01-01T00:00:00Z", token);
    EXPECT_EQ(nlohmann::json::parse(kiv::test::bodyOf(polled))["conversations"].size(), 1u) << polled;

    // A token with one character changed, and no token at all.
    auto altered = token;
    // The replacement always differs from the original character and the length stays the same: an
    // 'a' becomes 'b' and anything else becomes 'a'.
    altered[0] = altered[0] == 'a' ? 'b' : 'a';
    const auto refusedFull = nlohmann::json::parse(kiv::test::bodyOf(overTLS(tlsPort, "POST", "/v1/sync/full", altered, "{}")), nullptr, false);
    EXPECT_EQ(refusedFull.value("error", ""), "invalid token") << refusedFull;
    // Besides the error, the refusal says which kind of token the route takes, so a client can
    // tell a device token is wanted.
    EXPECT_EQ(refusedFull.value("token", ""), "a paired device's token") << refusedFull;
    auto refusedStream = overTLS(tlsPort, "GET", "/v1/sync/stream", altered);
    EXPECT_EQ(kiv::test::statusLineOf(refusedStream), "HTTP/1.1 401 Unauthorized") << refusedStream;
}

// Apple's key set as a TLS server serves it, and identity tokens signed with its key.
struct AppleIdentityService {
    // Members are built in this order, and the constructor then publishes this key's public half
    // on the server. Tokens signed with another TestRSAKey would not match the set the brain
    // fetches.
    pairing::test::TestRSAKey key;
    kiv::test::TestHttpServer keys { kiv::test::Transport::tls };
    AttestationKeyFile attestation;

    AppleIdentityService()
    {
        // The set holds one key under the ID "k1", the same ID token() writes in its header. The
        // two must change together, or the verifier finds no key for the token.
        keys.reply("GET", std::string(pairing::AppleJWTVerifier::keySetPath),
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "keys", { key.jwk("k1") } } }.dump() });
    }
    // The hook keeps a pointer to this object, so the object must stay where it is until the brain
    // has been built. Its tests declare it before the brain for that reason, which also keeps the
    // key server up longer than the brain.
    std::function<void(BrainOptions&)> adjust() const
    {
        return [this](BrainOptions& options) {
            attestation.adjust()(options);
            // Origin and CA file go together: the first sends the key fetch to the local server,
            // the second lets its TLS certificate be accepted. With just one of them set the fetch
            // could not succeed.
            options.appleIdentityOrigin = keys.baseUrl();
            options.appleIdentityCAFile = keys.caFile();
        };
    }
    std::string token(const std::string& sub) const
    {
        // Each call signs a new token, issued now and valid for 600 seconds. Two calls with the
        // same `sub` may give different tokens, but they stand for the same account.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
        return key.token({ { "alg", "RS256" }, { "kid", "k1" } }, { { "iss", "https://appleid.apple.com" }, { "aud", "ai.qavo.Kiv" },
                                                                   { "sub", sub }, { "iat", now }, { "exp", now + 600 } });
    }
};

// The open consent prompts as the owner's route lists them.
nlohmann::json openConsents(RunningBrain& running) { return nlohmann::json::parse(running.get("/v1/pairing/consents").body)["consents"]; }

// Blocks until at least `count` consent prompts are open, then reads them back through the owner's
// HTTP route. It listens for changes on the brain's main queue instead of polling. The wait has no
// time limit, so a prompt that never comes holds the test here.
nlohmann::json waitForConsents(RunningBrain& running, std::size_t count)
{
    auto& consents = *running.brain->context().pairing->consents;
    auto& queue = *running.brain->context().pairing->mainQueue;
    std::promise<void> seen;
    // The list can change again after the count is reached, and setting a promise twice throws, so
    // the flag lets the first call through and ignores the rest. It is shared because the callback
    // is copied into the subscription.
    auto once = std::make_shared<std::once_flag>();
    const int token = queue.runAndWait([&] {
        return consents.subscribe([&, once, count](const std::vector<PendingPairRequest>& pending) {
            if (pending.size() >= count)
                std::call_once(*once, [&] { seen.set_value(); });
        });
    });
    seen.get_future().wait();
    // The callback refers to `seen`, a local of this function, so the subscription has to be gone
    // before the function returns.
    queue.runAndWait([&] { consents.unsubscribe(token); });
    return openConsents(running);
}

// Covers the first pairing, which needs the owner, and the return, which doesn't. The later
// requests are sent from the test's own thread, so a prompt opened for them by mistake would leave
// the test waiting with nobody to answer it.
TEST(PairingWiring, APhonePairsByItsAppleAccountOverTLSOnceTheOwnerAllowsAndReturnsWithAFreshToken)
{
    AppleIdentityService apple;
    // The debug bypass is not in this build: its setting and variable
    // together still leave the owner to decide.
    kiv::test::ScopedEnv bypass("KIV_ALLOW_PAIRING_CONSENT_BYPASS", "1");
    // The hook runs on the options before the brain is built, so the setting is already in the
    // settings file when the brain first reads it. The environment variable above is set earlier
    // for the same reason.
    RunningBrain running({ .adjust = [&](BrainOptions& options) {
        apple.adjust()(options);
        ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.pairing.bypassConsentForDebug", true));
    } });
    const auto tlsPort = running.brain->context().pairing->host->tlsPort().value_or(0);
    const nlohmann::json body { { "auth_token", apple.token("001234.abcdef0123456789") }, { "device_name", "Ada's phone" } };

    // The /pair/auto request gets no answer until the owner decides, so it runs on a thread of its
    // own while this thread plays the owner.
    auto waiting = std::async(std::launch::async, [&] { return postOverTLS(tlsPort, "127.0.0.2", "/pair/auto", body, attestationHeaders()); });
    auto consents = waitForConsents(running, 1);
    ASSERT_EQ(consents.size(), 1u);
    EXPECT_EQ(consents[0]["displayName"], "Ada's phone");
    // The label shows only the last six characters of the account ID: "001234.abcdef0123456789"
    // becomes an ellipsis and "456789".
    EXPECT_EQ(consents[0]["appleIDLabel"], "phone sign-in \u2026456789");
    EXPECT_EQ(consents[0]["clientIP"], "127.0.0.2");
    const auto id = consents[0]["id"].get<std::string>();
    auto allowed = running.request("POST", "/v1/pairing/consents/" + id, R"({"decision":"allow"})");
    EXPECT_EQ(allowed.status, 204) << allowed.raw;
    auto paired = waiting.get();
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    EXPECT_EQ(paired["pairing"], "new");
    EXPECT_EQ(paired["tlsPort"], tlsPort);
    EXPECT_EQ(running.brain->context().pairing->host->boundOwnerAppleUserID(), "001234.abcdef0123456789");
    // The audit line shortens the account ID from the other end, to its first eight characters,
    // "001234.a", so the full ID isn't what the test expects in the log.
    EXPECT_TRUE(running.waitForLog("detail=Auto-paired: Ada's phone (Apple sub 001234.a\u2026)"));
    const auto firstToken = paired["token"].get<std::string>();
    // A decided prompt is gone, so the same decision sent again finds nothing. It must not pair
    // the phone a second time.
    EXPECT_EQ(running.request("POST", "/v1/pairing/consents/" + id, R"({"decision":"allow"})").status, 404);

    // The phone returns: no prompt, a new token, and the first one is refused from then on.
    auto again = postOverTLS(tlsPort, "127.0.0.3", "/pair/auto", body, attestationHeaders());
    ASSERT_EQ(again["status"], "HTTP/1.1 200 OK") << again;
    EXPECT_EQ(again["deviceId"], paired["deviceId"]);
    EXPECT_EQ(again["pairing"], "existing");
    // The device ID stays and the token changes. The old token is tried next to show that it was
    // replaced, not joined by a second one.
    EXPECT_NE(again["token"], paired["token"]);
    EXPECT_EQ(kiv::test::statusLineOf(overTLS(tlsPort, "GET", "/v1/sync/stream", firstToken)), "HTTP/1.1 401 Unauthorized");
    kiv::test::TLSTestClient stream(tlsPort, "127.0.0.2");
    stream.send("GET /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + again["token"].get<std::string>() + "\r\n\r\n");
    EXPECT_TRUE(stream.readUntil("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));

    // Another account, and a token whose payload was altered.
    auto stranger = postOverTLS(tlsPort, "127.0.0.4", "/pair/auto", { { "auth_token", apple.token("009999.someone") }, { "device_name", "Eve" } },
        attestationHeaders());
    // The account was bound to the host by the first pairing, so another one is turned away by the
    // host itself, without asking the owner.
    EXPECT_EQ(stranger["error"], "This Mac is bound to a different Apple account");
    auto altered = apple.token("001234.abcdef0123456789");
    // Five past the first dot is the fifth character of the payload, since the first stands one
    // past it. The header is untouched and still names "k1", so the key is found and the signature
    // is what no longer fits.
    const auto payloadAt = altered.find('.') + 5;
    altered[payloadAt] = altered[payloadAt] == 'A' ? 'B' : 'A';
    auto forged = postOverTLS(tlsPort, "127.0.0.5", "/pair/auto", { { "auth_token", altered }, { "device_name", "Ada's phone" } }, attestationHeaders());
    EXPECT_EQ(forged["status"], "HTTP/1.1 403 Forbidden") << forged;
    // Neither the stranger nor the altered token may leave a prompt behind for the owner to allow
    // by accident.
    EXPECT_TRUE(openConsents(running).empty());
}

// Eight requests are held open at once, each on its own thread and connection, to reach the limit
// on waiting prompts. The test then checks that the ninth is answered straight away and that held
// requests don't keep the owner's routes from working.
TEST(PairingWiring, ANinthWaitingPhoneIsToldToWaitWhileTheOwnersRoutesStillAnswer)
{
    AppleIdentityService apple;
    RunningBrain running({ .adjust = apple.adjust() });
    const auto tlsPort = running.brain->context().pairing->host->tlsPort().value_or(0);
    std::vector<std::future<nlohmann::json>> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(std::async(std::launch::async, [&, i] {
            const nlohmann::json body { { "auth_token", apple.token("001234.abcdef0123456789") }, { "device_name", "Phone " + std::to_string(i) } };
            return postOverTLS(tlsPort, "127.0.0." + std::to_string(10 + i), "/pair/auto", body, attestationHeaders());
        }));
    }
    // All eight prompts must be open before the ninth phone asks. Sent earlier, the ninth could
    // take a free place and wait for the owner on this very thread.
    ASSERT_EQ(waitForConsents(running, 8).size(), 8u);
    auto ninth = postOverTLS(tlsPort, "127.0.0.30", "/pair/auto",
        { { "auth_token", apple.token("001234.abcdef0123456789") }, { "device_name", "Phone 9" } }, attestationHeaders());
    EXPECT_EQ(ninth["status"], "HTTP/1.1 429 Too Many Requests") << ninth;
    EXPECT_EQ(ninth["error"], "Too many pending pair requests");

    EXPECT_EQ(running.get("/v1/pairing/devices").status, 200);
    // The loop walks a copy of the list fetched once, so prompts that vanish as they are denied
    // don't disturb it. Each denial also releases one of the held requests, without which the
    // get() calls below would not return.
    for (const auto& consent : openConsents(running))
        EXPECT_EQ(running.request("POST", "/v1/pairing/consents/" + consent["id"].get<std::string>(), R"({"decision":"deny"})").status, 204);
    for (auto& answer : waiting)
        EXPECT_EQ(answer.get()["error"], "Pair request denied by Mac owner");
    EXPECT_EQ(running.request("POST", "/v1/pairing/consents/not-an-id", R"({"decision":"allow"})").status, 404);
    // The ID is as unknown as the one above, yet the answer is 400 and not 404: the decision is
    // checked before the ID is looked up.
    EXPECT_EQ(running.request("POST", "/v1/pairing/consents/not-an-id", R"({"decision":"maybe"})").status, 400);
}

// The upper limit for conditions that another thread, the mesh or the spawned program brings
// about. The waits end as soon as the condition holds, so a generous value costs time only on
// failure.
constexpr auto patience = std::chrono::seconds(30);

// What a companion signs to bind its mesh node to its paired device on the
// host whose node is `hostNodeID`.
nlohmann::json meshBinding(const mesh::MeshIdentity& identity, const std::string& deviceID, const std::string& hostNodeID)
{
    // The time is read once, because the same number goes into the signed statement and into the
    // "iat" field; a difference of one second would break the signature.
    const auto iat = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
    const auto agreement = identity.keyAgreementPublicKeyHex();
    // The device ID and the host's node ID are signed but not sent in the JSON, so the host has to
    // fill them in from what it knows itself. A statement signed for another host or device then
    // doesn't verify. Field order and separators must match the host's text byte for byte.
    const auto statement = fmt::format("kiv-pair-mesh-id-v2|{}|{}|{}|{}|{}", deviceID, hostNodeID, identity.nodeID(), agreement, iat);
    return { { "mesh_node_id", identity.nodeID() }, { "signing_pub_hex", identity.publicKeyHex() }, { "key_agreement_pub_hex", agreement },
        { "signature_hex", identity.sign(statement) }, { "iat", iat } };
}

std::string bearerHeader(std::string_view token) { return "Authorization: Bearer " + std::string(token) + "\r\n"; }

// A companion's own mesh identity, without a node running.
struct CompanionIdentity {
    // Creates or loads the identity once the members below exist. The runtime itself is not
    // started, so the companion has keys and a node ID but doesn't connect to anyone.
    CompanionIdentity() { node.identity().initialize(); }
    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    // Comes last because it holds references to the keychain and the notification center and a
    // path inside the folder. Members are destroyed in reverse, so the runtime goes before what it
    // refers to.
    mesh::MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
};

// The row of `nodeID` in a peers answer, or null.
nlohmann::json peerRow(const std::string& peersAnswer, const std::string& nodeID)
{
    // Accepts whatever text came back: a body that isn't JSON, or has no "peers" array, leads to
    // null just as an unlisted node does. That lets the polling callers retry instead of stopping
    // on an exception.
    auto parsed = nlohmann::json::parse(peersAnswer, nullptr, false);
    if (parsed.is_object() && parsed["peers"].is_array())
        for (const auto& row : parsed["peers"])
            if (row.value("id", "") == nodeID)
                return row;
    return nullptr;
}

bool trustedIn(const std::string& peersAnswer, const std::string& nodeID)
{
    // An unlisted node and a listed but untrusted one both give false. A test that cares about the
    // difference has to look at peerRow or knownPeers as well.
    auto row = peerRow(peersAnswer, nodeID);
    return row.is_object() && row.value("trusted", false);
}

// Checks the lookup on its own, with no brain running and no files on disk, since the function
// that reads a file is passed in.
TEST(PairingWiring, TheOwnerLookupTakesTheFirstFileWithANonEmptyAppleUserID)
{
    auto files = ownerFileCandidates("/support");
    ASSERT_EQ(files.size(), 2u);
    // The two candidates differ only in the case of one folder name, and their order decides which
    // wins when both hold an ID.
    EXPECT_EQ(files[0], "/support/Kiv/pairing/owner.json");
    EXPECT_EQ(files[1], "/support/KIV/pairing/owner.json");
    struct Case {
        std::optional<std::string> first;
        std::optional<std::string> second;
        std::optional<std::string> expected;
    };
    // An empty optional stands for a file that can't be read. A file without the ID, or with an
    // empty one, doesn't count, so the first row moves on to "owner-2". In the fourth row the ID
    // is there, but the number beside it makes the whole file unusable, and the second file isn't
    // JSON, so no owner is found.
    const std::vector<Case> cases {
        { R"({"name":"x"})", R"({"appleUserID":"owner-2"})", "owner-2" },
        { R"({"appleUserID":"owner-1"})", R"({"appleUserID":"owner-2"})", "owner-1" },
        { R"({"appleUserID":""})", std::nullopt, std::nullopt },
        { R"({"appleUserID":"x","n":1})", "garbage", std::nullopt },
        { std::nullopt, R"({"appleUserID":"owner-2"})", "owner-2" },
    };
    for (const auto& testCase : cases) {
        // Replaces the disk: the first candidate gets the first text and any other path the
        // second. The lambda refers to the current row, so it must not outlive the loop pass.
        auto read = [&](const std::filesystem::path& file) { return file == files[0] ? testCase.first : testCase.second; };
        EXPECT_EQ(ownerAppleUserID(files, read), testCase.expected) << testCase.first.value_or("none");
    }
}

// Takes one brain through the binding of a companion's mesh node and back, without restarting it.
// It compares what the peers route reports with what the trust bridge hands to the mesh, since
// both must follow the device record.
TEST(PairingWiring, ANodeBoundByItsDeviceIsTrustedWithoutARestartAndUntrustedWhenTheDeviceGoes)
{
    AttestationKeyFile key;
    auto setup = meshOn();
    setup.adjust = key.adjust();
    RunningBrain running(std::move(setup));
    auto& node = nodeOf(running);
    ASSERT_EQ(node.status(), mesh::MeshRuntime::Status::running());
    auto& trust = running.brain->context().mesh->trust;
    // The owner file the pairing host seals is the one the owner lookup reads.
    running.brain->context().pairing->host->bindOwner("001234.owner");
    // The provider is called after the binding, so it must give the current owner and not a value
    // kept from the start.
    EXPECT_EQ(trust.localAppleSubProvider.get()(), "001234.owner");

    CompanionIdentity phone;
    const auto& identity = phone.node.identity();
    auto paired = postFrom(running.port, "127.0.0.1", "/pair", { { "code", newCode(running) }, { "deviceName", "Ada's phone" } }, attestationHeaders());
    ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
    const auto deviceID = paired["deviceId"].get<std::string>();
    // The device is paired by now, but nothing yet links it to the mesh node, so the bridge has no
    // metadata for that node.
    EXPECT_FALSE(trust.pairingMetadata.get()(identity.nodeID()));

    // The request is built as text and sent plainly because success is a 204: postFrom would fail
    // on the missing JSON body, and the headers have to be looked at too.
    const auto binding = jsonRequestText("PUT", "/pair/mesh-id", meshBinding(identity, deviceID, node.myNodeID()), bearerHeader(paired["token"].get<std::string>()));
    const auto bound = kiv::test::roundTrip(running.port, binding);
    EXPECT_EQ(kiv::test::statusLineOf(bound), "HTTP/1.1 204 No Content") << bound;
    EXPECT_TRUE(kiv::test::bodyOf(bound).empty());
    EXPECT_EQ(bound.find("\r\nContent-Type:"), std::string::npos) << bound;
    // Trust may reach the mesh a little after the binding is answered, so it is polled for.
    EXPECT_TRUE(eventually([&] { return trustedIn(running.get("/v1/mesh/peers").body, identity.nodeID()); }, patience));
    EXPECT_EQ(peerRow(running.get("/v1/mesh/peers").body, identity.nodeID())["label"], "Ada's phone");

    // What the device record holds reaches the mesh: nothing more until an
    // invite adds routes.
    EXPECT_EQ(trust.pairingMetadata.get()(identity.nodeID()), (MeshTrustBridge::PairingMetadata { std::nullopt, {}, std::nullopt }));
    auto& manager = *running.brain->context().pairing->manager;
    ASSERT_TRUE(manager.setMeshInviteMetadata(deviceID, identity.keyAgreementPublicKeyHex(), std::nullopt, "100.64.0.9:7000"));
    // The node ID is passed in upper case to show that the lookup ignores case. The key and the
    // route just stored through the manager must show up at once, with no new binding.
    EXPECT_EQ(trust.pairingMetadata.get()(text::asciiUppercased(identity.nodeID())),
        (MeshTrustBridge::PairingMetadata { identity.keyAgreementPublicKeyHex(), {}, "100.64.0.9:7000" }));
    ASSERT_EQ(trust.pairedPeerMetadataSnapshot.get()().size(), 1u);

    auto removed = running.request("DELETE", "/v1/pairing/devices/" + deviceID);
    EXPECT_EQ(removed.status, 200) << removed.raw;
    // Unlike the binding, the removal is checked without polling: by the time the DELETE is
    // answered, the node must already have lost its trust.
    EXPECT_FALSE(trustedIn(running.get("/v1/mesh/peers").body, identity.nodeID()));
    EXPECT_FALSE(node.knownPeers().contains(identity.nodeID()));
    EXPECT_FALSE(trust.pairingMetadata.get()(identity.nodeID()));
}

// Program A, spawned with the mesh on, and node B, a running brain that
// pairs with A over its TLS port as the companion does and binds its mesh
// node with a statement its mesh key signs; both find each other through
// one discovery folder.
struct ProgramAndCompanion {
    // The shared folder is created before either side starts, because both are given its path for
    // discovery. The zero ports let the system choose free ones, so the real numbers are read
    // later from A's port report, its QR text and its mesh status.
    ProgramAndCompanion()
    {
        std::filesystem::create_directories(folder);
        b = std::make_unique<RunningBrain>(meshOn({}, std::make_shared<mesh::FolderServiceDirectory>(folder)));
        idB = nodeOf(*b).myNodeID();
        a = std::make_unique<RunningProgram>(
            std::map<std::string, std::string> { { "KIV_MESH_DISCOVERY_DIR", folder }, { "KIV_PAIRING_ATTESTATION_KEY_FILE", key.folder.file("attestation.key") } },
            std::vector<std::string> { std::string(tlsReady) }, R"({"kiv.mesh.runtimeEnabled":true,"kiv.mesh.port":0,"kiv.pairing.tlsPort":0})");
    }

    std::string askA(std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
    {
        // With no body given the request has no Content-Type or Content-Length either. portA is
        // filled in by pairAndBind, so nothing can be asked of A before that.
        return kiv::test::roundTrip(portA, body.is_null() ? std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                                         : jsonRequestText(method, target, body, {}));
    }
    nlohmann::json jsonFromA(std::string_view method, std::string_view target, const nlohmann::json& body = nullptr)
    {
        return nlohmann::json::parse(kiv::test::bodyOf(askA(method, target, body)), nullptr, false);
    }

    // Waits for A, pairs B with A's code over TLS and binds B's node.
    void pairAndBind()
    {
        // The ASSERT macros leave just this function, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with empty IDs
        // and port 0.
        ASSERT_EQ(a->port.wait_for(std::chrono::seconds(60)), std::future_status::ready) << a->problem;
        portA = static_cast<std::uint16_t>(a->port.get());
        ASSERT_TRUE(a->saw(std::string(tlsReady)));
        // The node ID is read only after the mesh reports that it runs, as it becomes part of the
        // statement B signs.
        ASSERT_TRUE(eventually([&] { return jsonFromA("GET", "/v1/mesh/status").value("running", false); }, patience));
        idA = jsonFromA("GET", "/v1/mesh/status").value("nodeID", "");
        auto code = jsonFromA("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", portA } });
        ASSERT_TRUE(code.is_object() && code["qr"].is_string()) << askA("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", portA } });
        const auto qr = code["qr"].get<std::string>();
        tlsPort = static_cast<std::uint16_t>(std::stoi(qrParameter(qr, "tlsPort")));
        // The certificate is compared with the fingerprint from the QR before the code is sent,
        // which is the order a phone has to keep: a code sent first could already be with the
        // wrong server.
        kiv::test::TLSTestClient pinned(tlsPort, "127.0.0.2");
        ASSERT_TRUE(pinned.connected());
        ASSERT_EQ(pinned.peerFingerprint(), qrParameter(qr, "tlsFP"));
        auto paired = postOverTLS(tlsPort, "127.0.0.2", "/pair", { { "code", code["code"] }, { "deviceName", "Studio node" } }, attestationHeaders());
        ASSERT_EQ(paired["status"], "HTTP/1.1 200 OK") << paired;
        token = paired["token"].get<std::string>();
        deviceID = paired["deviceId"].get<std::string>();
        // Kept in a member so that a test can later send exactly the same statement again, or
        // change one digit of it.
        binding = meshBinding(nodeOf(*b).identity(), deviceID, idA);
        auto bound = sendOverTLS(tlsPort, "127.0.0.2", "PUT", "/pair/mesh-id", binding, bearerHeader(token));
        ASSERT_EQ(bound["status"], "HTTP/1.1 204 No Content") << bound;
        ASSERT_TRUE(eventually([&] { return trustedIn(kiv::test::bodyOf(askA("GET", "/v1/mesh/peers")), idB); }, patience));
    }

    // B tells A `body` in a signed ping over a channel of its own through a
    // relay that then plays the ping's frame again: A lists the ping once
    // and ends the channel.
    void pingThenReplay(const std::string& body)
    {
        // The relay stands between B's channel and A's mesh port and passes frames on, keeping
        // them so that one can be sent again.
        FrameRelay relay(static_cast<std::uint16_t>(jsonFromA("GET", "/v1/mesh/status").value("listenPort", 0)));
        auto& nodeB = nodeOf(*b);
        auto dialed = mesh::MeshAuthenticatedChannel::connect(nodeB.io(), "127.0.0.1", relay.port(), nodeB.identity(), nodeB.ownerLabel(), {});
        ASSERT_TRUE(dialed) << dialed.error().message;
        ASSERT_EQ((*dialed)->peerNodeID(), idA);
        // Turned into a shared pointer so that the receiving thread below can hold the channel
        // too, whatever this function does in the meantime.
        std::optional<std::shared_ptr<mesh::MeshAuthenticatedChannel>> channel(std::shared_ptr<mesh::MeshAuthenticatedChannel>(std::move(*dialed)));
        mesh::MeshPingMessage ping { .id = "B-1", .sequence = 1, .sentAt = mesh::MeshDate::now(), .body = body };
        ASSERT_TRUE((*channel)->sendSigned(*ping.encode()));
        // Counts on A's side the pings that came from B with this very body. Checking the
        // direction leaves out pings A sent, and the body separates this ping from earlier ones,
        // so each call needs a body of its own.
        auto listedOnA = [&] {
            auto pings = jsonFromA("GET", "/v1/mesh/pings")["pings"];
            return static_cast<int>(std::count_if(pings.begin(), pings.end(), [&](const nlohmann::json& entry) {
                return entry.value("peerNodeID", "") == idB && entry.value("direction", "") == "received" && entry.value("body", "") == body;
            }));
        };
        // The ping must be listed before its frame is played again. Otherwise a count of one at
        // the end could not tell whether the first or the second copy was the one accepted.
        ASSERT_TRUE(eventually([&] { return listedOnA() == 1; }, patience));
        // Frames 0 and 1 were the handshake; the ping was frame 2.
        ASSERT_TRUE(relay.replay(2));
        // receiveSigned blocks, so it runs on another thread where the wait for it can be limited.
        auto ended = std::async(std::launch::async, [held = *channel] { return held->receiveSigned().has_value(); });
        // The result is noted before this side closes the channel. Closing first would end the
        // receive by itself and hide whether A had hung up. The close is still needed when A
        // didn't, or the get() below could wait without end.
        const bool hungUp = ended.wait_for(patience) == std::future_status::ready;
        (*channel)->close();
        EXPECT_TRUE(hungUp) << "A hangs up on a replayed frame";
        EXPECT_FALSE(ended.get());
        // Asked again after the channel is gone, so a replayed ping that A had listed before
        // hanging up would show here as a second entry.
        EXPECT_EQ(listedOnA(), 1);
    }

    // The start of the log line the program is watched for; the port number that follows it is
    // left out because it changes from run to run.
    static constexpr std::string_view tlsReady = "Pairing TLS port ";
    kiv::test::TempDir shared;
    // Built from `shared`, so it has to stay below it: members are set up in the order they are
    // declared, whatever the constructor says.
    const std::string folder = shared.path() + "/discovery";
    AttestationKeyFile key;
    std::unique_ptr<RunningBrain> b;
    std::string idB;
    // Declared after the folders, the key file and B, so the spawned program is the first of them
    // to be destroyed.
    std::unique_ptr<RunningProgram> a;
    std::uint16_t portA { 0 };
    std::uint16_t tlsPort { 0 };
    std::string idA;
    std::string token;
    std::string deviceID;
    nlohmann::json binding;
};

// Trust is set up separately in each direction: A trusts B through the device binding, while B
// trusts A because its owner says so. Pings then go both ways, and the test ends with three
// attempts to reuse or change signed data.
TEST(PairingWiring, TwoNodesAProgramAndABrainPairBindTrustAndPingEachOtherAndRefuseReplays)
{
    ProgramAndCompanion nodes;
    ASSERT_NO_FATAL_FAILURE(nodes.pairAndBind());
    auto& b = *nodes.b;

    // B's owner trusts A, found through the folder; B dials it.
    ASSERT_TRUE(eventually([&] { return peerRow(b.get("/v1/mesh/peers").body, nodes.idA).is_object(); }, patience));
    auto trusted = b.request("POST", "/v1/mesh/peers/" + nodes.idA + "/trust", R"({"label":"Studio Mac"})");
    ASSERT_EQ(trusted.status, 200) << trusted.raw;
    // The ping is sent only when B sees A online; being trusted alone doesn't mean that a link is
    // up yet.
    ASSERT_TRUE(eventually([&] { return peerRow(b.get("/v1/mesh/peers").body, nodes.idA).value("isOnline", false); }, patience));

    auto sent = b.request("POST", "/v1/mesh/pings", nlohmann::json { { "node_id", nodes.idA }, { "body", "hello from B" } }.dump());
    EXPECT_EQ(sent.status, 200) << sent.raw;
    // Looks for the sender, the direction and the text together, so a node's own record of a ping
    // it sent doesn't pass for one it received.
    auto receivedBy = [](const nlohmann::json& answer, const std::string& from, const std::string& body) {
        for (const auto& entry : answer["pings"])
            if (entry.value("peerNodeID", "") == from && entry.value("direction", "") == "received" && entry.value("body", "") == body)
                return true;
        return false;
    };
    EXPECT_TRUE(eventually([&] { return receivedBy(nodes.jsonFromA("GET", "/v1/mesh/pings"), nodes.idB, "hello from B"); }, patience));
    auto back = nodes.jsonFromA("POST", "/v1/mesh/pings", { { "node_id", nodes.idB }, { "body", "hello from A" } });
    EXPECT_EQ(back.value("sent", false), true) << back;
    EXPECT_TRUE(eventually([&] { return receivedBy(nlohmann::json::parse(b.get("/v1/mesh/pings").body), nodes.idA, "hello from A"); }, patience));

    // The binding sent again is a replay; with one signature byte changed it
    // proves nothing.
    auto again = sendOverTLS(nodes.tlsPort, "127.0.0.2", "PUT", "/pair/mesh-id", nodes.binding, bearerHeader(nodes.token));
    EXPECT_EQ(again["status"], "HTTP/1.1 409 Conflict") << again;
    EXPECT_EQ(again["error"], "mesh-id binding replayed");
    auto altered = nodes.binding;
    auto signature = altered["signature_hex"].get<std::string>();
    // One hex digit is exchanged for another, which keeps the signature's length and form.
    // Everything else equals the binding that has just been refused as a replay, yet the answer
    // differs: 401 and not 409.
    signature[20] = signature[20] == '0' ? '1' : '0';
    altered["signature_hex"] = signature;
    auto forged = sendOverTLS(nodes.tlsPort, "127.0.0.2", "PUT", "/pair/mesh-id", altered, bearerHeader(nodes.token));
    EXPECT_EQ(forged["status"], "HTTP/1.1 401 Unauthorized") << forged;
    EXPECT_EQ(forged["error"], "mesh-id binding signature did not verify");

    nodes.pingThenReplay("one more from B");
    // Stopping the program explicitly, before the struct is destroyed, lets the test check how it
    // exited.
    nodes.a->stop();
    EXPECT_TRUE(nodes.a->exitedCleanly);
}

// Uses the device token from the pairing for syncing while the same two nodes also hold a mesh
// trust. The push is sent more than once to check that message IDs keep turns from being stored
// twice.
TEST(PairingWiring, TwoNodesTheCompanionSyncsItsTurnsOverTLSAndSaysSoInASignedPing)
{
    ProgramAndCompanion nodes;
    ASSERT_NO_FATAL_FAILURE(nodes.pairAndBind());
    const std::string session = "5b7e1c2a-0000-4000-8000-00000000c0de";
    const nlohmann::json push { { "messages",
        nlohmann::json::array({ { { "id", "5b7e1c2a-0000-4000-8000-000000000001" }, { "role", "user" }, { "content", "Book a table for Friday" },
                                    { "session_id", session } },
            { { "id", "5b7e1c2a-0000-4000-8000-000000000002" }, { "role", "assistant" }, { "content", "Booked for eight." },
                { "session_id", session } } }) } };
    // The companion names the conversation before it pushes its turns.
    auto upserted = postOverTLS(nodes.tlsPort, "127.0.0.2", "/v1/sync/conversation", { { "id", session }, { "title", "Friday" } }, bearerHeader(nodes.token));
    ASSERT_EQ(upserted["status"], "HTTP/1.1 200 OK") << upserted;
    auto pushed = postOverTLS(nodes.tlsPort, "127.0.0.2", "/v1/sync/messages", push, bearerHeader(nodes.token));
    ASSERT_EQ(pushed["status"], "HTTP/1.1 200 OK") << pushed;
    EXPECT_EQ(pushed["accepted"], 2);

    // Gives the number of turns stored for this session, or 0 when the answer has no such
    // conversation. The session ID is pushed in lower case and compared in upper case, the form in
    // which the poll returns it.
    auto polledTurns = [&] {
        auto answer = kiv::test::tlsRoundTrip(nodes.tlsPort,
            "GET /v1/sync/poll HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearerHeader(nodes.token) + "\r\n", "127.0.0.2");
        auto polled = nlohmann::json::parse(kiv::test::bodyOf(answer), nullptr, false);
        if (polled.is_object() && polled["conversations"].is_array())
            for (const auto& conversation : polled["conversations"])
                if (conversation.value("id", "") == text::asciiUppercased(session))
                    return conversation["messages"].size();
        return std::size_t { 0 };
    };
    EXPECT_EQ(polledTurns(), 2u);

    // Once the push window has passed the same push stores nothing twice.
    nlohmann::json repeated;
    ASSERT_TRUE(eventually(
        [&] {
            // Each try sends the full push, and the last answer is kept for the checks below. A
            // 429 means that the try was turned away for coming too soon, so the first other
            // answer is the one that shows how duplicates are treated.
            repeated = postOverTLS(nodes.tlsPort, "127.0.0.2", "/v1/sync/messages", push, bearerHeader(nodes.token));
            return repeated["status"] != "HTTP/1.1 429 Too Many Requests";
        },
        patience));
    EXPECT_EQ(repeated["duplicates"], 2) << repeated;
    EXPECT_EQ(repeated["accepted"], 0);
    // The stored turns are counted again, so the result doesn't rest on the "duplicates" figure
    // alone.
    EXPECT_EQ(polledTurns(), 2u);

    auto wrong = nodes.token;
    // Changes one character inside the token and keeps its length, so the refusal can't come from
    // a token that is merely too short.
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    auto refused = postOverTLS(nodes.tlsPort, "127.0.0.2", "/v1/sync/messages", push, bearerHeader(wrong));
    EXPECT_EQ(refused["status"], "HTTP/1.1 401 Unauthorized") << refused;
    EXPECT_EQ(refused["error"], "invalid token");

    // After the refused push the mesh side is used once more, with a text of its own, to show that
    // the link between the two nodes still carries signed messages.
    nodes.pingThenReplay("synced");
    nodes.a->stop();
    EXPECT_TRUE(nodes.a->exitedCleanly);
}

} // namespace
} // namespace kiv::brain::test
