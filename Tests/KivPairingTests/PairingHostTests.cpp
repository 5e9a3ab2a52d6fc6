/*
 * Tests how a local address is chosen, how the desktop is announced over mDNS, and how the pairing
 * host joins codes, announcements, owner binding and the TLS listener. Announcements browses an
 * in-process directory and keeps the latest list of records, so a test sees what a browser would
 * see. HostFixture puts a host on top of temporary files, that directory and fixed tailnet
 * answers. The host tests then compare its state with the QR text, the announced record and the
 * files on disk.
 */
#include "KivPairing/LocalNetworkInfo.h"
#include "KivPairing/PairingAdvertiser.h"
#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingHost.h"
#include "KivPairing/PairingManager.h"

#include "KivBase/Files.h"
#include "KivKeychain/FileKeychain.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace kiv::pairing {
namespace {

using localnetwork::Address;

TEST(LocalNetworkInfo, PrefersAPrivateAddressThenTheTailnetAndDropsLoopbackAndLinkLocal)
{
    struct Case {
        std::vector<localnetwork::ListedAddress> listed;
        std::vector<Address> usable;
        std::string primary;
        std::optional<std::string> tailnet;
    };
    const std::vector<Case> cases {
        { { { "tailscale0", "100.101.102.103" }, { "eth0", "192.168.1.20" } },
            { { "100.101.102.103", "tailscale0", true }, { "192.168.1.20", "eth0", false } }, "192.168.1.20", "100.101.102.103" },
        { { { "lo", "127.0.0.1" }, { "eth0", "169.254.3.4" } }, {}, "127.0.0.1", std::nullopt },
        { { { "eth0", "8.8.4.4" }, { "tailscale0", "100.64.0.1" } }, { { "8.8.4.4", "eth0", false }, { "100.64.0.1", "tailscale0", true } },
            "100.64.0.1", "100.64.0.1" },
        { { { "lo", "127.0.0.2" }, { "eth0", "8.8.4.4" } }, { { "127.0.0.2", "lo", false }, { "8.8.4.4", "eth0", false } }, "127.0.0.2",
            std::nullopt },
        // A carrier's shared address space (RFC 6598) on the LAN interface is no tailnet.
        { { { "wwan0", "100.72.9.1" } }, { { "100.72.9.1", "wwan0", false } }, "100.72.9.1", std::nullopt },
    };
    for (const auto& [listed, usable, primary, tailnet] : cases) {
        // The two lookups below work on this filtered list, not on the raw one.
        const auto addresses = localnetwork::usable(listed);
        EXPECT_EQ(addresses, usable);
        EXPECT_EQ(localnetwork::primaryOf(addresses), primary);
        EXPECT_EQ(localnetwork::tailscaleIPOf(addresses), tailnet);
    }
}

TEST(LocalNetworkInfo, PrivateAndTailnetRangesEndWhereTheyShould)
{
    for (auto ip : { "172.16.0.1", "172.31.255.254", "10.0.0.1", "192.168.0.1" })
        EXPECT_TRUE(localnetwork::isRFC1918(ip)) << ip;
    for (auto ip : { "172.15.0.1", "172.32.0.1", "192.169.0.1", "11.0.0.1", "10.0.1", "not an address" })
        EXPECT_FALSE(localnetwork::isRFC1918(ip)) << ip;
    for (auto ip : { "100.64.0.1", "100.127.255.254" })
        EXPECT_TRUE(localnetwork::isTailscaleCGNAT(ip)) << ip;
    for (auto ip : { "100.63.255.255", "100.128.0.1" })
        EXPECT_FALSE(localnetwork::isTailscaleCGNAT(ip)) << ip;
}

TEST(LocalNetworkInfo, ReadsTheTailnetNameAndTheComputerName)
{
    // The dot that ends a fully qualified name is cut off, and a name without one is kept whole.
    // An empty name, a missing key and text that is not JSON all give no value.
    EXPECT_EQ(localnetwork::tailscaleHostFromStatus(R"({"Self":{"DNSName":"studio.tail1234.ts.net."}})"), "studio.tail1234.ts.net");
    EXPECT_EQ(localnetwork::tailscaleHostFromStatus(R"({"Self":{"DNSName":"studio"}})"), "studio");
    for (auto answer : { R"({"Self":{"DNSName":""}})", R"({"Self":{}})", R"({"BackendState":"NeedsLogin"})", "not json" })
        EXPECT_EQ(localnetwork::tailscaleHostFromStatus(answer), std::nullopt) << answer;

    kiv::test::TempDir folder;
    const auto info = folder.file("machine-info");
    // The wanted key is on the second line, and the quotes around its value must go while the
    // apostrophe inside stays.
    ASSERT_TRUE(base::writeFileAtomically(info, "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's Studio\"\n"));
    EXPECT_EQ(localnetwork::computerName(info), "Ada's Studio");
    // Without the file the host name stands in.
    EXPECT_TRUE(localnetwork::computerName(folder.file("absent")).has_value());
}

// What an advertiser announces, as a browser of the same directory sees it.
struct Announcements {
    mesh::InProcessServiceDirectory directory;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<mesh::ServiceRecord> seen;
    // Declared last because its callback uses the mutex, the condition and the list. They must be
    // built before the browse starts, and they are destroyed after it.
    std::unique_ptr<mesh::ServiceBrowse> browse = *directory.browse(std::string(PairingAdvertiser::serviceType),
        [this](const std::vector<mesh::ServiceRecord>& records) {
            std::lock_guard lock(mutex);
            seen = records;
            changed.notify_all();
        });

    // The condition runs with the mutex held, so it must look at the list it is given and not call
    // current(), which would lock the same mutex again. There is no time limit: a condition that
    // never comes true hangs the test.
    void waitFor(const std::function<bool(const std::vector<mesh::ServiceRecord>&)>& done)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done(seen); });
    }

    std::vector<mesh::ServiceRecord> current()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned function points back to this object, which must outlive whatever logs through
    // it. The tests declare it ahead of the advertiser or host for that reason.
    PairingLog log()
    {
        return [this](std::string_view level, std::string_view message) {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(level) + " " + std::string(message));
        };
    }
    // Matches a whole line, made of the level, a space and the message.
    bool has(std::string_view line)
    {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST(PairingAdvertiser, AnnouncesPortZeroAsOneWithTheRecordAndWithdraws)
{
    Announcements announcements;
    LogLines log;
    PairingAdvertiser advertiser(PairingAdvertiser::serviceNameFor("Studio"), announcements.directory.advertiser("127.0.0.1", "_kiv._tcp"),
        log.log());
    // An update before start must not announce anything by itself.
    advertiser.updateTXTRecord({ { "version", "1.0" } });
    EXPECT_TRUE(announcements.current().empty());

    // The log line keeps the port as given, 0, while the directory resolves the record to port 1.
    advertiser.start(0, PairingAdvertiser::txtRecordFor("Studio", "100.101.102.103", "ab12"));
    EXPECT_TRUE(log.has("info mDNS: announcing 'Kiv Desktop - Studio' as _kiv._tcp on port 0"));
    auto records = announcements.current();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].instance, "Kiv Desktop - Studio");
    EXPECT_EQ(announcements.directory.resolve(records[0])->port, 1);
    // The computer name appears under two keys and so does the tailnet address. The whole map is
    // compared, so an extra key fails the test as surely as a missing one.
    const std::map<std::string, std::string> expected { { "base", "Studio" }, { "name", "Studio" }, { "platform", "linux" },
        { "tailscaleIP", "100.101.102.103" }, { "tlsFP", "ab12" }, { "tsIP", "100.101.102.103" }, { "version", "1.0" } };
    EXPECT_EQ(records[0].txt, expected);

    advertiser.stop();
    EXPECT_TRUE(announcements.current().empty());
    // Without a computer name, the instance name and the base entry fall back to two different
    // fixed texts.
    EXPECT_EQ(PairingAdvertiser::serviceNameFor(std::nullopt), "Kiv Desktop - Mac");
    EXPECT_EQ(PairingAdvertiser::txtRecordFor(std::nullopt, std::nullopt, std::nullopt).at("base"), "Kiv Desktop");
}

// The order of the members matters. The keychain needs the folder, the sealed store needs the
// keychain, and the files need the store. The host comes last because options() reads the manager,
// files, announcements and log, which must be built by then and are destroyed after it.
struct HostFixture {
    kiv::test::TempDir dir;
    keychain::FileKeychain keychain { dir.path() + "/keychain" };
    KeychainSealedStore sealed { keychain };
    PairingFiles files { dir.path() + "/pairing", sealed, {}, [] { return time::Clock::now(); } };
    std::shared_ptr<PairingManager> manager
        = std::make_shared<PairingManager>(PairingManager::Options { .storage = PairingManager::storageOver(files) });
    Announcements announcements;
    LogLines log;
    PairingHost host { options() };

    PairingHost::Options options()
    {
        PairingHost::Options options;
        options.manager = manager;
        // A plain pointer: the fixture keeps the ownership.
        options.files = &files;
        options.computerName = "Studio";
        options.advertiser = std::make_unique<PairingAdvertiser>(PairingAdvertiser::serviceNameFor("Studio"),
            announcements.directory.advertiser("127.0.0.1", "_kiv._tcp"), log.log());
        options.log = log.log();
        options.tailscaleIP = [] { return std::optional<std::string>("100.101.102.103"); };
        options.tailscaleHost = [] { return std::optional<std::string>("studio.tail1234.ts.net"); };
        return options;
    }
};

TEST(PairingHost, PublishesALiveCodeWhileAnnouncedAndClearsItOnExpiry)
{
    HostFixture fixture;
    std::vector<PairingHostState> published;
    fixture.host.subscribe([&published](const PairingHostState& state) { published.push_back(state); });
    // Bootstrap alone announces nothing. The port and the record appear with the first code.
    fixture.host.bootstrap();
    EXPECT_FALSE(fixture.host.state().advertisedPort.has_value());
    EXPECT_TRUE(fixture.announcements.current().empty());

    const auto qr = fixture.host.generateCode("192.168.1.20", 1984);
    auto state = fixture.host.state();
    EXPECT_TRUE(state.pairingActive);
    EXPECT_EQ(state.pairingCode.size(), 6u);
    EXPECT_EQ(state.qrString, qr);
    // No listener runs in this test, so the QR text ends with the code and carries no TLS fields.
    EXPECT_EQ(qr, "kiv://pair?host=192.168.1.20&port=1984&code=" + state.pairingCode);
    EXPECT_EQ(state.advertisedPort, 1984);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().pairingCode, state.pairingCode);
    ASSERT_EQ(fixture.announcements.current().size(), 1u);
    EXPECT_EQ(fixture.announcements.current()[0].txt.at("tsIP"), "100.101.102.103");

    // Expiry must undo the code, the QR text, the port and the announcement together, and
    // subscribers must hear of it too.
    fixture.host.expireCode();
    state = fixture.host.state();
    EXPECT_FALSE(state.pairingActive);
    EXPECT_EQ(state.pairingCode, "");
    EXPECT_EQ(state.qrString, "");
    EXPECT_FALSE(state.advertisedPort.has_value());
    EXPECT_FALSE(published.back().advertisedPort.has_value());
    EXPECT_TRUE(fixture.announcements.current().empty());
}

TEST(PairingHost, TheOwnerBindingReadsOnlyATextIdentifierAndResets)
{
    HostFixture fixture;
    fixture.host.bindOwner("001234.abcdef");
    EXPECT_EQ(fixture.host.boundOwnerAppleUserID(), "001234.abcdef");
    fixture.host.resetOwner();
    // A reset removes the owner file itself, so no binding is left to read back.
    EXPECT_FALSE(std::filesystem::exists(fixture.files.ownerPath()));
    EXPECT_EQ(fixture.host.boundOwnerAppleUserID(), std::nullopt);

    // Written through the same sealed store, so the content can be unsealed and the identifier's
    // type is what is put to the test. The JSON number 1234 is not turned into text but counts as
    // no owner.
    ASSERT_TRUE(fixture.sealed.write(R"({"appleUserID":1234,"boundAt":"2026-03-01T09:15:00Z"})", fixture.files.ownerPath()));
    EXPECT_EQ(fixture.host.boundOwnerAppleUserID(), std::nullopt);
}

TEST(PairingHost, TheTLSPortAndFingerprintGoIntoTheQRAndTheKeyIsKeptPrivate)
{
    HostFixture fixture;
    PairingListener::Settings settings;
    // The handler does nothing with a connection, since this test makes none.
    ASSERT_TRUE(fixture.host.startListener(settings, [](base::FileDescriptor, const boost::asio::ip::tcp::endpoint&, net::SharedHold) {}));
    const auto port = fixture.host.tlsPort();
    const auto fingerprint = fixture.host.tlsFingerprint();
    ASSERT_TRUE(port && fingerprint);
    // 64 characters is the length of a SHA-256 digest in hex.
    EXPECT_EQ(fingerprint->size(), 64u);

    const auto qr = fixture.host.generateCode("192.168.1.20", 1984);
    // The TLS fields come after the code, and tlsPort is the listener's own port, separate from
    // the 1984 given as port.
    EXPECT_TRUE(qr.ends_with("&tlsFP=" + *fingerprint + "&tlsPort=" + std::to_string(*port))) << qr;
    // The fingerprint is expected in the record as soon as generateCode returns, whereas the
    // tailnet name has to be waited for.
    EXPECT_EQ(fixture.announcements.current()[0].txt.at("tlsFP"), *fingerprint);
    // The tailnet name joins the record once it is known.
    fixture.announcements.waitFor([](const std::vector<mesh::ServiceRecord>& records) {
        return records.size() == 1 && records[0].txt.contains("tsHost");
    });
    EXPECT_EQ(fixture.announcements.current()[0].txt.at("tailscaleHostname"), "studio.tail1234.ts.net");

    struct stat info {};
    ASSERT_EQ(::stat((fixture.files.directory() + "/" + std::string(PairingCertificate::keyFileName)).c_str(), &info), 0);
    // The mask strips the file type bits. 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same certificate after a relaunch: a phone's pin still holds.
    fixture.host.stopListener();
    EXPECT_FALSE(fixture.host.tlsPort().has_value());
    ASSERT_TRUE(fixture.host.startListener(settings, [](base::FileDescriptor, const boost::asio::ip::tcp::endpoint&, net::SharedHold) {}));
    // The fingerprint must match the earlier one, while the port is free to change.
    EXPECT_EQ(fixture.host.tlsFingerprint(), fingerprint);
}

} // namespace
} // namespace kiv::pairing
