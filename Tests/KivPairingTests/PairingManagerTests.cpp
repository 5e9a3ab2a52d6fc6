/*
 * Tests the rules PairingManager keeps for codes, tokens, the device list, identity bindings and
 * challenges. The Manager struct joins a manager to sealed files, a clock moved by hand and a list
 * of log lines, so a test can jump over days and compare memory with disk. Its code() and paired()
 * take the normal path, making a code and then redeeming it. Calling make() again gives a second
 * manager over the same files, which stands for a relaunch.
 */
#include "KivPairing/PairingFiles.h"
#include "KivBase/Files.h"
#include "KivPairing/PairingManager.h"

#include "PairingTestClock.h"

#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace kiv::pairing {
namespace {

using namespace std::chrono_literals;

// A manager over real sealed files in a temporary folder, on a hand clock.
struct Manager {
    kiv::test::TempDir dir;
    keychain::FileKeychain keychain { dir.path() };
    KeychainSealedStore sealed { keychain };
    test::ManualClock clock;
    std::vector<std::string> lines;
    std::mutex linesMutex;
    PairingFiles files { dir.path() + "/pairing", sealed, {}, clock.function() };
    // Comes last because make() uses the files and the clock, and the log function it installs
    // writes to the lines above.
    std::unique_ptr<PairingManager> manager = make();

    std::unique_ptr<PairingManager> make()
    {
        PairingManager::Options options;
        options.storage = PairingManager::storageOver(files);
        options.now = clock.function();
        options.log = [this](std::string_view, std::string_view message) {
            // The racing test calls the manager from several threads, so log lines may arrive at
            // the same time.
            std::lock_guard lock(linesMutex);
            lines.emplace_back(message);
        };
        return std::make_unique<PairingManager>(std::move(options));
    }
    bool logged(std::string_view text)
    {
        std::lock_guard lock(linesMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line == text; });
    }
    std::string code()
    {
        manager->generateCode("10.0.0.5", 1984, std::nullopt);
        return manager->codeState().code;
    }
    // Makes a fresh code on each call, since a code pairs only once. A refused pairing has no
    // value, and the test then fails here.
    PairingManager::Paired paired(const std::string& name)
    {
        return manager->pair(code(), name).value();
    }
};

TEST(PairingManager, ACodeIsSixSymbolsInItsQRTextAndPairsOnceInAnyCase)
{
    Manager m;
    const auto qr = m.manager->generateCode("10.0.0.5", 1984, std::nullopt);
    // The symbols leave out I, O, 0 and 1, which are easy to misread.
    EXPECT_TRUE(std::regex_match(qr, std::regex("kiv://pair\\?host=10\\.0\\.0\\.5&port=1984&code=[A-HJ-NP-Z2-9]{6}")));
    const auto code = m.manager->codeState().code;
    EXPECT_TRUE(qr.ends_with(code));
    // In the fingerprint the colon stays as it is and the space becomes %20.
    EXPECT_TRUE(m.manager->generateCode("h", 1, std::string("AB:CD ef")).ends_with("&tlsFP=AB:CD%20ef"));

    const auto live = m.code();
    std::string lower = live;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Input is not trimmed: a leading space makes it a wrong code. One wrong try leaves the code
    // alive, as the pairing below shows.
    EXPECT_EQ(m.manager->pair(" " + live, "Phone").error(), PairingManager::CodeRefusal::mismatch);
    // 299 seconds here and 301 further down put the end of a code's life at about five minutes,
    // without fixing what happens at exactly 300.
    m.clock.advance(299s);
    auto paired = m.manager->pair(lower, "Phone");
    ASSERT_TRUE(paired);
    // 32 bytes in base64url without padding make 43 characters. The characters excluded below
    // belong to plain base64. 36 is the length of a UUID with its hyphens.
    EXPECT_EQ(paired->token.size(), 43u);
    EXPECT_EQ(paired->token.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(paired->deviceId.size(), 36u);
    // A used code is no longer active, so even the right text gives notActive and not mismatch.
    EXPECT_EQ(m.manager->pair(live, "Phone").error(), PairingManager::CodeRefusal::notActive);
    EXPECT_TRUE(m.logged("Pairing not active or code expired"));

    const auto late = m.code();
    m.clock.advance(301s);
    EXPECT_EQ(m.manager->pair(late, "Phone").error(), PairingManager::CodeRefusal::notActive);
    EXPECT_FALSE(m.manager->codeState().active);
}

TEST(PairingManager, TheFifthWrongCodeEndsTheCodeAndConcurrentPairsMakeOneDevice)
{
    Manager m;
    const auto live = m.code();
    // Four wrong codes are plain mismatches. The fifth has its own refusal and ends the code, so
    // the right one is refused afterwards.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(m.manager->pair("WRONG" + std::to_string(i), "Phone").error(), PairingManager::CodeRefusal::mismatch);
    EXPECT_EQ(m.manager->pair("WRONG5", "Phone").error(), PairingManager::CodeRefusal::attemptsExhausted);
    EXPECT_EQ(m.manager->pair(live, "Phone").error(), PairingManager::CodeRefusal::notActive);

    const auto shared = m.code();
    std::atomic<int> successes { 0 };
    {
        // The threads join at the end of this scope, before the counter is read. Eight of them try
        // one code, and checking and using it up must be a single step for just one to succeed.
        std::vector<std::jthread> racers;
        for (int i = 0; i < 8; ++i)
            racers.emplace_back([&] { successes += m.manager->pair(shared, "Phone").has_value() ? 1 : 0; });
    }
    EXPECT_EQ(successes.load(), 1);
    EXPECT_EQ(m.manager->listDevices().size(), 1u);
}

TEST(PairingManager, TokensExpireWhenIdleThirtyDaysOrNinetyDaysAfterPairing)
{
    Manager m;
    const auto phone = m.paired("Phone");
    // Exactly 30 days idle still passes, and the accepted check restarts the idle time. The next
    // step is 30 days and one second after that check, so it fails.
    m.clock.advance(std::chrono::seconds(30 * 86'400));
    EXPECT_TRUE(m.manager->verifyToken(phone.token));
    m.clock.advance(std::chrono::seconds(30 * 86'400 + 1));
    EXPECT_FALSE(m.manager->verifyToken(phone.token));
    EXPECT_TRUE(m.logged("Token rejected \u2014 idle 30d for 'Phone'"));
    // Idle does not matter to isAuthorized; only the absolute end does.
    EXPECT_TRUE(m.manager->isAuthorized(phone.token));
    // Now 90 days and one second after pairing. The token is both idle and expired, and the log
    // gives expiry as the reason.
    m.clock.advance(std::chrono::seconds(30 * 86'400));
    EXPECT_FALSE(m.manager->isAuthorized(phone.token));
    EXPECT_FALSE(m.manager->verifyToken(phone.token));
    EXPECT_TRUE(m.logged("Token rejected \u2014 expired device 'Phone'"));

    EXPECT_FALSE(m.manager->verifyToken(""));
    EXPECT_FALSE(m.manager->verifyToken(phone.token + "x"));
    // Looking up the device does not ask whether the token is still valid, so an expired one still
    // names its device.
    EXPECT_EQ(m.manager->deviceID(phone.token), phone.deviceId);
}

TEST(PairingManager, AcceptedTokensMoveLastSeenAndReachTheFileAtMostOnceAMinute)
{
    Manager m;
    const auto phone = m.paired("Phone");
    m.clock.advance(10s);
    ASSERT_TRUE(m.manager->verifyToken(phone.token));
    auto onDisk = [&] { return m.files.loadDevices().at(0).lastSeen; };
    // Ten seconds after pairing, the first accepted token is written at once. At 40 seconds only
    // the memory moves on, as the last write is 30 seconds old. At 70 seconds the write is exactly
    // a minute old and the file is written again.
    EXPECT_EQ(onDisk(), m.clock.now());
    const auto written = m.clock.now();
    m.clock.advance(30s);
    ASSERT_TRUE(m.manager->verifyToken(phone.token));
    EXPECT_EQ(onDisk(), written);
    EXPECT_EQ(m.manager->listDevices().at(0).lastSeen, m.clock.now());
    m.clock.advance(30s);
    ASSERT_TRUE(m.manager->verifyToken(phone.token));
    EXPECT_EQ(onDisk(), m.clock.now());

    // A relaunch reads the same devices back.
    auto relaunched = m.make();
    EXPECT_TRUE(relaunched->verifyToken(phone.token));
}

TEST(PairingManager, ThePurgeDropsOnlyOutdatedDuplicatesOfOneName)
{
    Manager m;
    auto device = [&](std::string name, int daysAgo) {
        PairedDevice d;
        // Name and age form the id, as in Phone10, so the expected lists below show which entry
        // survived.
        d.id = name + std::to_string(daysAgo);
        d.name = name;
        d.token = "t" + d.id;
        d.pairedAt = m.clock.now() - std::chrono::seconds(daysAgo * 86'400);
        return d;
    };
    // The manager already exists at this point, so it must read the stored devices after its
    // construction for the purge to see them.
    m.files.saveDevices({ device("Phone", 10), device("Phone", 1), device("phone", 20), device("Tablet", 365), device("Pad", 20),
        device("Pad", 10) });
    auto ids = [](const std::vector<PairedDevice>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(d.id);
        return out;
    };
    // Phone10 and Pad20 go because a newer pairing has the same name. Names are compared with
    // their case, so phone20 stays, and Tablet365 stays because age alone is no reason. The stored
    // order is kept.
    EXPECT_EQ(ids(m.manager->listDevices()), (std::vector<std::string> { "Phone1", "phone20", "Tablet365", "Pad10" }));
    EXPECT_TRUE(m.logged("Auto-purged 2 stale device(s) on startup"));
    // The purge must reach the file too, or the dropped devices would return at the next launch.
    EXPECT_EQ(ids(m.files.loadDevices()), ids(m.manager->listDevices()));
}

TEST(PairingManager, DeviceMaintenanceAndMeshBinding)
{
    Manager m;
    const auto a = m.paired("A");
    const auto b = m.paired("B");
    const std::string node = "ABCDEF0123456789ABCDEF0123456789";
    // Node ids are put in lower case when stored and when looked up, so both spellings find the
    // device. A node belongs to one device: B cannot take the id that A holds.
    EXPECT_TRUE(m.manager->setMeshNodeID(a.deviceId, node));
    EXPECT_EQ(m.manager->listDevices().at(0).meshNodeID, "abcdef0123456789abcdef0123456789");
    EXPECT_EQ(m.manager->deviceForMeshNodeID(node)->id, a.deviceId);
    EXPECT_EQ(m.manager->deviceForMeshNodeID("abcdef0123456789abcdef0123456789")->id, a.deviceId);
    EXPECT_FALSE(m.manager->setMeshNodeID(b.deviceId, "abcdef0123456789abcdef0123456789"));
    EXPECT_FALSE(m.manager->setMeshNodeID("no-such-device", node));

    EXPECT_TRUE(m.manager->bindAppleUserIDIfMissing(a.deviceId, "apple-1"));
    // The first Apple ID stays. A later one is refused and does not replace it.
    EXPECT_FALSE(m.manager->bindAppleUserIDIfMissing(a.deviceId, "apple-2"));
    EXPECT_EQ(m.manager->listDevices().at(0).appleUserID, "apple-1");

    EXPECT_TRUE(m.manager->setMeshInviteMetadata(b.deviceId, std::string("AABB"), std::nullopt, std::string("100.64.0.2:1984")));
    // An absent value leaves the stored one alone, so the key and the host from the first call
    // survive. The log line describes the merged result: it reports tailscale=true although this
    // call passes no host.
    EXPECT_TRUE(m.manager->setMeshInviteMetadata(b.deviceId, std::nullopt, std::vector<std::string> { "wss://relay" }, std::nullopt));
    const auto stored = m.files.loadDevices().at(1);
    EXPECT_EQ(stored.meshKeyAgreementPublicKeyHex, "aabb");
    EXPECT_EQ(stored.tailscaleHostPort, "100.64.0.2:1984");
    EXPECT_EQ(stored.relayEndpoints, (std::vector<std::string> { "wss://relay" }));
    EXPECT_TRUE(m.logged("Mesh invite metadata stored for device " + b.deviceId.substr(0, 8) + " (relay_endpoints=1, tailscale=true)"));

    // An id no device has changes nothing: no line, no rewritten file.
    const auto before = base::readFile(m.files.devicesPath());
    ASSERT_TRUE(before);
    EXPECT_FALSE(m.manager->unpair("../../x"));
    EXPECT_EQ(base::readFile(m.files.devicesPath()).value_or(""), *before);
    EXPECT_FALSE(m.logged("Removed device ../../x"));
    EXPECT_TRUE(m.manager->unpair(a.deviceId));
    EXPECT_FALSE(m.manager->verifyToken(a.token));
    EXPECT_TRUE(m.manager->verifyToken(b.token));
    // With false the call leaves B paired, and with true it removes B from memory and from the
    // file.
    m.manager->unpairUser(false);
    EXPECT_TRUE(m.manager->verifyToken(b.token));
    m.manager->unpairUser(true);
    EXPECT_FALSE(m.manager->verifyToken(b.token));
    EXPECT_TRUE(m.files.loadDevices().empty());
}

TEST(PairingManager, AChallengeIsConsumedOnceAndOnlyWhileFresh)
{
    Manager m;
    m.manager->storePendingChallenge("D", "first");
    // A device has one pending challenge, and the newer replaces the older. Consuming it removes
    // it, so a second try finds nothing.
    m.manager->storePendingChallenge("D", "second");
    EXPECT_EQ(m.manager->consumePendingChallenge("D"), "second");
    EXPECT_EQ(m.manager->consumePendingChallenge("D"), std::nullopt);
    m.manager->storePendingChallenge("D", "late");
    m.clock.advance(301s);
    EXPECT_EQ(m.manager->consumePendingChallenge("D"), std::nullopt);

    // The options in make() set no validator, so this pairing is refused before a device is added.
    EXPECT_EQ(m.manager->authPair("token", "Phone").error().kind, PairingManager::AuthFailure::Kind::authValidatorNotConfigured);
    EXPECT_TRUE(m.manager->listDevices().empty());
}

} // namespace
} // namespace kiv::pairing
