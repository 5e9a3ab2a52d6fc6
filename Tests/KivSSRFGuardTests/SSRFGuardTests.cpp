/*
 * Runs the URL guard against fixed answers and compares its exact refusal texts. A resolver backed
 * by a table supplies the addresses for host names, so the outcome depends on the rows here and
 * not on the network. One list of URLs with expected results is walked by a shared helper, once on
 * its own and once with the protection setting switched off. The remaining tests look at the
 * default resolver, the addresses handed on for connecting, the byte-level IPv4 check and the
 * looser rules for peers.
 */
#include "KivSSRFGuard/SSRFGuard.h"

#include "KivConfig/AppConfig.h"
#include "KivKeychain/Keychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using kiv::ssrf::checkURLForSSRF;
using kiv::ssrf::IPAddress;
using kiv::ssrf::validateURLForSSRF;

namespace {

// Answers names from a table and literals as the system would, so names
// need no DNS and the resolver's order is the test's to choose.
class TableResolver final : public kiv::ssrf::Resolver {
public:
    // The addresses stay as text here and are parsed at each lookup, in the order they were
    // listed.
    explicit TableResolver(std::map<std::string, std::vector<std::string>> names)
        : m_names(std::move(names))
    {
    }

    // An address literal goes to the system resolver, and any other host is looked up in the
    // table. A missing name comes back as a failed result, not as an empty list.
    kiv::Expected<std::vector<IPAddress>> resolve(const std::string& host) const override
    {
        if (IPAddress::parse(host))
            return kiv::ssrf::systemResolver().resolve(host);
        // The lookup is case-sensitive. "Rebind.Example" is found only because the guard passes
        // the host on as the URL spelled it, which its refusal text shows as well.
        auto found = m_names.find(host);
        // The guard words this failure itself: for nowhere.example the expected text is "could not
        // resolve hostname", not the message built here.
        if (found == m_names.end())
            return kiv::fail("unknown name " + host);
        std::vector<IPAddress> addresses;
        for (const auto& text : found->second)
            addresses.push_back(*IPAddress::parse(text));
        return addresses;
    }

private:
    std::map<std::string, std::vector<std::string>> m_names;
};

// The table is built on the first call and then shared by reference. It is const, so no test can
// change the answers another one sees.
const TableResolver& resolver()
{
    // The mixed names start with a public address and list private ones after it, so a guard that
    // looked at the first answer alone would let them through.
    static const TableResolver table({
        { "public.example", { "8.8.8.8", "2001:4860:4860::8888" } },
        { "mixed.example", { "8.8.8.8", "10.0.0.1", "192.168.1.1" } },
        { "mixed6.example", { "8.8.4.4", "fd12::1" } },
        { "app.localhost", { "127.0.0.1" } },
        { "Rebind.Example", { "169.254.169.254" } },
    });
    return table;
}

// One URL with its expected outcome. An empty refusal means the URL must be allowed; otherwise the
// text must match the guard's message exactly.
struct GuardCase {
    std::string url;
    std::optional<std::string> refusal;
};

// The IPv6 message names the host but not the address. For mixed6.example the text therefore
// doesn't mention fd12::1.
std::string privateIPv6(const std::string& host)
{
    return "Blocked: " + host + " resolves to private IPv6 address (SSRF protection)";
}

// The IPv4 message names both host and address. For a literal the two are the same; for
// app.localhost the address is 127.0.0.1.
std::string privateIPv4(const std::string& host, const std::string& address)
{
    return "Blocked: " + host + " resolves to private IP " + address + " (SSRF protection)";
}

std::vector<GuardCase> guardCases()
{
    const std::string invalid = "Blocked: invalid URL";
    return {
        { "not a url", invalid },
        { "http://", invalid },
        { "file:///etc/passwd", invalid },
        { "/relative/path", invalid },
        { "ftp://example.com/", "Blocked: only http:// and https:// URLs are allowed (got ftp://)" },
        { "FTP://example.com/", "Blocked: only http:// and https:// URLs are allowed (got ftp://)" },
        { "gopher://8.8.8.8/", "Blocked: only http:// and https:// URLs are allowed (got gopher://)" },
        { "http://LocalHost:8080/", "Blocked: requests to LocalHost are not allowed (SSRF protection)" },
        { "https://metadata.google.internal/computeMetadata/v1/", "Blocked: requests to metadata.google.internal are not allowed (SSRF protection)" },
        // Not refused by name, but by where it points.
        { "http://app.localhost/", privateIPv4("app.localhost", "127.0.0.1") },
        { "http://Rebind.Example/", privateIPv4("Rebind.Example", "169.254.169.254") },
        { "http://10.1.2.3/", privateIPv4("10.1.2.3", "10.1.2.3") },
        { "http://2130706433/", privateIPv4("127.0.0.1", "127.0.0.1") },
        { "http://127.1/", privateIPv4("127.0.0.1", "127.0.0.1") },
        { "http://0x7f000001/", privateIPv4("127.0.0.1", "127.0.0.1") },
        { "http://user@127.0.0.1:9/", privateIPv4("127.0.0.1", "127.0.0.1") },
        { "http://172.31.255.255/", privateIPv4("172.31.255.255", "172.31.255.255") },
        { "http://172.16.0.1/", privateIPv4("172.16.0.1", "172.16.0.1") },
        { "http://169.254.169.254/latest/meta-data/", privateIPv4("169.254.169.254", "169.254.169.254") },
        { "http://0.0.0.0/", privateIPv4("0.0.0.0", "0.0.0.0") },
        { "http://192.168.0.10/", privateIPv4("192.168.0.10", "192.168.0.10") },
        { "http://[::1]/", privateIPv6("::1") },
        { "http://[::]/", privateIPv6("::") },
        { "http://[fe80::1]/", privateIPv6("fe80::1") },
        { "http://[febf::1]/", privateIPv6("febf::1") },
        { "http://[fd00::1]/", privateIPv6("fd00::1") },
        { "http://[fc00::1]/", privateIPv6("fc00::1") },
        { "http://[::ffff:192.168.0.1]/", privateIPv6("::ffff:192.168.0.1") },
        { "http://[2002:c0a8:101::1]/", privateIPv6("2002:c0a8:101::1") },
        // IPv4-compatible and NAT64 forms carrying a private IPv4 address.
        { "http://[::10.0.0.1]/", privateIPv6("::10.0.0.1") },
        { "http://[::127.0.0.1]/", privateIPv6("::127.0.0.1") },
        { "http://[::2]/", privateIPv6("::2") },
        { "http://[64:ff9b::a00:1]/", privateIPv6("64:ff9b::a00:1") },
        { "http://[64:ff9b::7f00:1]/", privateIPv6("64:ff9b::7f00:1") },
        // Every range a machine of the person's own or a special use sits in.
        { "http://100.64.0.1:8765/", privateIPv4("100.64.0.1", "100.64.0.1") },
        { "http://100.100.100.100:8765/", privateIPv4("100.100.100.100", "100.100.100.100") },
        { "http://100.127.255.254/", privateIPv4("100.127.255.254", "100.127.255.254") },
        { "http://192.0.0.1/", privateIPv4("192.0.0.1", "192.0.0.1") },
        { "http://198.18.0.1:8765/", privateIPv4("198.18.0.1", "198.18.0.1") },
        { "http://198.19.255.255/", privateIPv4("198.19.255.255", "198.19.255.255") },
        { "http://224.0.0.251/", privateIPv4("224.0.0.251", "224.0.0.251") },
        { "http://239.255.255.250/", privateIPv4("239.255.255.250", "239.255.255.250") },
        { "http://240.0.0.1/", privateIPv4("240.0.0.1", "240.0.0.1") },
        { "http://255.255.255.255/", privateIPv4("255.255.255.255", "255.255.255.255") },
        { "http://[fec0::1]:8765/", privateIPv6("fec0::1") },
        { "http://[feff::1]/", privateIPv6("feff::1") },
        { "http://[ff02::1]/", privateIPv6("ff02::1") },
        { "http://[ff0e::1]/", privateIPv6("ff0e::1") },
        // IPv6 forms judged as the IPv4 address they carry.
        { "http://[::ffff:100.100.100.100]:8765/", privateIPv6("::ffff:100.100.100.100") },
        { "http://[::ffff:198.18.0.1]/", privateIPv6("::ffff:198.18.0.1") },
        { "http://[::198.18.0.1]/", privateIPv6("::198.18.0.1") },
        { "http://[2002:6464:6464::1]/", privateIPv6("2002:6464:6464::1") },
        { "http://[2002:c612:1::1]/", privateIPv6("2002:c612:1::1") },
        { "http://[64:ff9b::e000:fb]/", privateIPv6("64:ff9b::e000:fb") },
        { "http://[64:ff9b:1::7f00:1]:8765/", privateIPv6("64:ff9b:1::7f00:1") },
        { "http://[64:ff9b:1::6440:1]/", privateIPv6("64:ff9b:1::6440:1") },
        // A shorter local-use NAT64 prefix hides which IPv4 address it reaches.
        { "http://[64:ff9b:1:808:8:800::]/", privateIPv6("64:ff9b:1:808:8:800::") },
        { "http://mixed.example/", privateIPv4("mixed.example", "10.0.0.1") },
        { "http://mixed6.example/", privateIPv6("mixed6.example") },
        { "http://nowhere.example/", "Blocked: could not resolve hostname 'nowhere.example'" },
        { "http://8.8.8.8/", std::nullopt },
        { "HTTPS://8.8.8.8/path?q=1", std::nullopt },
        { "http://172.32.0.1/", std::nullopt },
        { "http://172.15.255.255/", std::nullopt },
        { "http://100.63.255.255/", std::nullopt },
        { "http://100.128.0.1/", std::nullopt },
        { "http://192.169.0.1/", std::nullopt },
        { "http://192.0.1.1/", std::nullopt },
        { "http://198.17.255.255/", std::nullopt },
        { "http://198.20.0.1/", std::nullopt },
        { "http://223.255.255.255/", std::nullopt },
        { "http://public.example:8443/", std::nullopt },
        { "http://[fbff::1]/", std::nullopt },
        { "http://[2001:4860:4860::8888]/", std::nullopt },
        { "http://[::ffff:8.8.8.8]/", std::nullopt },
        { "http://[::8.8.8.8]/", std::nullopt },
        { "http://[2002:808:808::1]/", std::nullopt },
        { "http://[64:ff9b::808:808]/", std::nullopt },
        { "http://[64:ff9b:1::808:808]/", std::nullopt },
    };
}

// Shared by two tests so that both judge the same rows. The expectations don't stop the loop, and
// the URL is printed on failure to identify the row.
void expectTableHolds()
{
    // Both sides are optional strings, so an allowed URL matches only an empty result and a
    // refused one needs the same text.
    for (const auto& [url, refusal] : guardCases())
        EXPECT_EQ(validateURLForSSRF(url, resolver()), refusal) << url;
}

} // namespace

TEST(SSRFGuard, RefusesAndAllowsAsTheTableSays)
{
    expectTableHolds();
}

// Turns the protection setting off and then expects the same refusals as before. The guard is
// given no settings object, so the result must not depend on that switch.
TEST(SSRFGuard, TheSecuritySettingChangesNothing)
{
    kiv::test::TempDir home;
    kiv::defaults::UserDefaults settings(home.file("settings.json"));
    auto keychain = kiv::keychain::Keychain::forDataDirectory(home.file("data"));
    kiv::notify::NotificationCenter center;
    kiv::config::AppConfig appConfig(settings, *keychain, center);
    // These two checks are fatal because the table would prove nothing if the setting had stayed
    // on.
    ASSERT_TRUE(appConfig.setSsrfProtectionEnabled(false));
    ASSERT_FALSE(appConfig.ssrfProtectionEnabled());
    expectTableHolds();
}

// No resolver is passed, so the default one is used. The hosts are all literals, which keeps the
// test independent of DNS.
TEST(SSRFGuard, TheSystemResolverAnswersLiterals)
{
    EXPECT_EQ(validateURLForSSRF("http://127.0.0.1:1984/"), privateIPv4("127.0.0.1", "127.0.0.1"));
    EXPECT_EQ(validateURLForSSRF("http://[::1]:1984/"), privateIPv6("::1"));
    EXPECT_EQ(validateURLForSSRF("http://8.8.8.8/"), std::nullopt);
}

// The checked result holds host, port and resolved addresses, so a caller can connect to what was
// judged without resolving the name again.
TEST(SSRFGuard, CheckedURLCarriesTheAddressesToConnectTo)
{
    // The URL gives no port, so 443 follows from https. Both addresses must come back in the
    // resolver's order.
    auto pinned = checkURLForSSRF("https://public.example/search?q=x", resolver());
    ASSERT_TRUE(pinned) << pinned.error();
    EXPECT_EQ(pinned->host, "public.example");
    EXPECT_EQ(pinned->port, 443);
    EXPECT_EQ(pinned->addresses, (std::vector<std::string> { "8.8.8.8", "2001:4860:4860::8888" }));

    // The brackets belong to the URL syntax and are gone from the host. The written port 8080
    // replaces the default for http.
    auto literal = checkURLForSSRF("http://[2001:4860:4860::8888]:8080/", resolver());
    ASSERT_TRUE(literal) << literal.error();
    EXPECT_EQ(literal->host, "2001:4860:4860::8888");
    EXPECT_EQ(literal->port, 8080);
    EXPECT_EQ(literal->addresses, std::vector<std::string> { "2001:4860:4860::8888" });

    EXPECT_EQ(checkURLForSSRF("http://mixed.example/", resolver()).error(), privateIPv4("mixed.example", "10.0.0.1"));

    // The screen is a callable tied to this resolver, and it applies the same check to each URL it
    // is given.
    auto screen = kiv::ssrf::fetchScreen(resolver());
    auto screened = screen("http://public.example/");
    // The result has two layers, success and a value that may be absent, so both are tested before
    // the double dereference below.
    ASSERT_TRUE(screened && *screened);
    EXPECT_EQ((*screened)->addresses.front(), "8.8.8.8");
    EXPECT_EQ(screen("http://mixed.example/").error(), privateIPv4("mixed.example", "10.0.0.1"));
}

// The length check is a minimum. Three bytes are rejected although they begin with 10, while five
// bytes are judged by their leading 192.168 and the extra one does no harm.
TEST(SSRFGuard, ShortByteListsAreNotPrivateIPv4)
{
    const std::vector<std::uint8_t> three { 10, 0, 0 };
    const std::vector<std::uint8_t> five { 192, 168, 1, 1, 7 };
    EXPECT_FALSE(kiv::ssrf::isPrivateIPv4(three));
    EXPECT_TRUE(kiv::ssrf::isPrivateIPv4(five));
}

// Peers live on the person's own network: private and tailnet addresses
// pass; this machine, link-local, multicast and unspecified ones never do,
// whether written as literals, inside an IPv6 form or behind a name.
TEST(SSRFGuard, ThePeerFormLetsTheLocalNetworkThroughButNotThisMachine)
{
    for (const auto* url : { "http://10.0.0.5:1984", "http://192.168.1.20:1984", "http://172.16.4.4", "http://100.100.7.7:1984",
             "http://[fd7a:115c:a1e0::1]:1984", "http://mixed.example", "https://public.example", "http://[64:ff9b::a00:5]",
             "http://[2002:c0a8:114::]", "http://[64:ff9b:1::a00:5]", "http://[::ffff:100.100.7.7]", "http://[fec0::5]" })
        EXPECT_TRUE(kiv::ssrf::checkPeerURLForSSRF(url, resolver())) << url;
    for (const auto* url : { "http://127.0.0.1:1984", "http://127.8.8.8", "http://169.254.169.254", "http://0.0.0.0:1984", "http://224.0.0.251",
             "http://239.255.255.250", "http://[::1]:1984", "http://[::]", "http://[fe80::1]", "http://[ff02::1]", "http://[::ffff:127.0.0.1]",
             "http://[::ffff:169.254.169.254]", "http://localhost:1984", "http://metadata.google.internal", "http://app.localhost",
             "http://Rebind.Example", "file:///etc/passwd", "http://[64:ff9b::7f00:1]", "http://[64:ff9b::a9fe:a9fe]",
             "http://[2002:7f00:1::]", "http://[::7f00:1]", "http://[64:ff9b:1::7f00:1]", "http://255.255.255.255", "http://240.0.0.1",
             "http://198.18.0.1", "http://192.0.0.8" })
        EXPECT_FALSE(kiv::ssrf::checkPeerURLForSSRF(url, resolver())) << url;
}
