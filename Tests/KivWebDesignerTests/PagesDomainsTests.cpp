// Custom domains and DNS over the host's REST API, against a stand-in that
// speaks its v4 envelope over HTTPS on 127.0.0.1, with wrangler's sign-in
// file in a home folder of the test's own.

#include "KivWebDesigner/Publish/WebPublishService.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

namespace kiv::webdesigner {
namespace {

using nlohmann::json;
using test::ScriptedReply;

// WebPublishService is driven through its zone, CNAME and Pages domain calls, and both its answers
// and the requests it sent are checked. The fixture writes the sign-in file and scripts the
// accounts reply, each test adds its own routes before it calls, and service() builds a publisher
// aimed at that server and home folder. The server records what it receives, and requestsTo()
// reads the headers and bodies back afterwards. Requests pile up over the whole test, so counts
// and positions in the recorded list depend on the order of the calls.
ScriptedReply envelope(json result, int status = 200)
{
    // The success flag follows the status: 200 gives true, 403 gives false. The errors list stays
    // empty either way, so a refusal built here can be told only by its status and flag.
    return { status, { { "Content-Type", "application/json" } },
        json { { "success", status < 300 }, { "errors", json::array() }, { "result", std::move(result) } }.dump() };
}

json zone(std::string id, std::string name)
{
    return { { "id", std::move(id) }, { "name", std::move(name) } };
}

class PagesDomainsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base::createDirectories(home.path() + "/.wrangler/config"));
        ASSERT_TRUE(base::writeFileAtomically(home.path() + "/.wrangler/config/default.toml", "oauth_token = \"login-token\"\n"));
        // The id "acc1" returns in the project paths of the domain test, which the service can
        // form only after it has read this reply.
        api.reply("GET", "/client/v4/accounts", envelope(json::array({ { { "id", "acc1" }, { "name", "Rosa" } } })));
    }

    // Each call makes a new publisher, so nothing learned by an earlier one carries over. The
    // environment is handed in as a map, which lets a test set KIV_CF_DNS_TOKEN without touching
    // the process. The lambdas capture copies, and the CA file lets the client accept the test
    // server's certificate.
    WebPublishService service(std::map<std::string, std::string> environment = {}, std::string stored = {}) const
    {
        return WebPublishService({ .homeDirectory = home.path(),
            .environment = std::move(environment),
            .apiBase = [base = api.baseUrl()] { return base; },
            .apiSession = { .caFile = api.caFile() },
            .storedDNSToken = [stored] { return stored; } });
    }

    // The target is matched by prefix, so a path is found with or without its query, but longer
    // paths under it are found too. Compare the whole target where an exact count matters.
    std::vector<test::ReceivedRequest> requestsTo(std::string_view method, std::string_view prefix) const
    {
        std::vector<test::ReceivedRequest> found;
        for (auto& request : api.requests())
            if (request.method == method && request.target.starts_with(prefix))
                found.push_back(request);
        return found;
    }

    test::TempDir home;
    test::TestHttpServer api { test::Transport::tls };
};

TEST_F(PagesDomainsTest, TheZoneIsTheLongestWholeLabelSuffixOnAnyPage)
{
    // Two real candidates and 48 fillers make a first page of 50. The zone "z-sub" is only on the
    // second page, so finding it proves that the search reads on.
    json first = json::array({ zone("z-example", "example.com"), zone("z-ample", "ample.com") });
    for (int i = 0; first.size() < 50; ++i)
        first.push_back(zone("z" + std::to_string(i), "filler" + std::to_string(i) + ".net"));
    api.handle("GET", "/client/v4/zones", [first](const test::ReceivedRequest& request) {
        // The second entry has a name but no id and has to be passed over without spoiling the
        // rest of the page.
        if (request.target.find("page=2") != std::string::npos)
            return envelope(json::array({ zone("z-sub", "Sub.Example.com"), { { "name", "no-id.com" } } }));
        return envelope(first);
    });
    const auto publisher = service();
    // Both "example.com" and "Sub.Example.com" fit this host. The longer one wins, although it
    // comes on the later page and differs in case.
    EXPECT_EQ(publisher.findZoneID("a.SUB.example.com"), "z-sub");
    EXPECT_EQ(publisher.findZoneID("shop.example.com"), "z-example");
    EXPECT_EQ(publisher.findZoneID("example.com"), "z-example");
    // The letters "ample.com" end this name as well, but the character before them is an "x" and
    // not a dot, so the zone of that name does not own it.
    EXPECT_EQ(publisher.findZoneID("xample.com"), std::nullopt);
    EXPECT_EQ(publisher.findZoneID("notample.com"), std::nullopt) << "a zone matches on a label boundary only";
    for (const auto& request : requestsTo("GET", "/client/v4/zones"))
        EXPECT_EQ(request.header("Authorization"), "Bearer login-token");
    // Zones are looked up by token alone, so no account is asked for.
    EXPECT_EQ(requestsTo("GET", "/client/v4/accounts").size(), 0U);
}

TEST_F(PagesDomainsTest, ACNAMEIsMadeOnceWithTheTokenThatMayWriteDNS)
{
    // The answer depends on the name in the query: one host already has the right CNAME behind a
    // TXT record, one has a CNAME to another target, and the others have no record, which leads to
    // a POST.
    api.handle("GET", "/client/v4/zones/z1/dns_records", [](const test::ReceivedRequest& request) {
        if (request.target.find("name=www.example.com") != std::string::npos)
            return envelope(json::array({ { { "type", "TXT" }, { "content", "x" } }, { { "type", "CNAME" }, { "content", "Site.Pages.dev" } } }));
        if (request.target.find("name=old.example.com") != std::string::npos)
            return envelope(json::array({ { { "type", "CNAME" }, { "content", "elsewhere.net" } } }));
        return envelope(json::array());
    });
    api.reply("POST", "/client/v4/zones/z1/dns_records", envelope({ { "id", "r1" } }));

    // The TXT record is skipped and the targets are compared without regard to case, so
    // "Site.Pages.dev" counts as already in place and the call succeeds without writing.
    const auto same = service().ensureCNAMERecord("z1", "www.example.com", "site.pages.dev");
    EXPECT_TRUE(same.ok);
    EXPECT_EQ(same.stdoutTail, "CNAME exists");
    EXPECT_EQ(service().ensureCNAMERecord("z1", "old.example.com", "site.pages.dev").errorMessage,
        "A CNAME for old.example.com already points at elsewhere.net. Delete it manually if you want site.pages.dev instead.");
    // Neither the matching record nor the conflicting one led to a write; a CNAME that points
    // elsewhere is reported and left alone.
    EXPECT_TRUE(requestsTo("POST", "/client/v4/zones").empty());

    struct Case {
        std::map<std::string, std::string> environment;
        std::string stored;
        std::string sent;
    };
    // The token is chosen in the order environment, stored setting, wrangler sign-in. A blank
    // environment value counts as unset, so the first row falls to the stored token, which is sent
    // without its surrounding blanks.
    for (const auto& [environment, stored, sent] : std::vector<Case> { { { { "KIV_CF_DNS_TOKEN", " \n" } }, " dns-setting\n", "dns-setting" },
             { { { "KIV_CF_DNS_TOKEN", "dns-env" } }, "dns-setting", "dns-env" }, { {}, "", "login-token" } }) {
        EXPECT_TRUE(service(environment, stored).ensureCNAMERecord("z1", "Example.com", "site.pages.dev").ok) << sent;
        // Earlier rounds have left their POSTs in the list, so the last one belongs to this round.
        // The check for an empty list has to come before back() is used.
        const auto posts = requestsTo("POST", "/client/v4/zones/z1/dns_records");
        ASSERT_FALSE(posts.empty());
        EXPECT_EQ(posts.back().header("Authorization"), "Bearer " + sent);
        EXPECT_EQ(json::parse(posts.back().body),
            (json { { "type", "CNAME" }, { "name", "Example.com" }, { "content", "site.pages.dev" }, { "proxied", true },
                { "comment", "kiv webdesigner: site.pages.dev" } }));
    }

    // This reply takes over from the one set above for the same method and path, so the next POST
    // is refused with 403. That status is answered with advice on how to add the record by hand.
    api.reply("POST", "/client/v4/zones/z1/dns_records", envelope(nullptr, 403));
    const auto refused = service().ensureCNAMERecord("z1", "Example.com", "site.pages.dev");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorMessage,
        "Pages domain bound, but I can't create the CNAME automatically — current token has zone:read only. Settings → Web hosting → "
        "paste a DNS:Edit token, or add CNAME Example.com → site.pages.dev (proxied) in the Cloudflare dashboard yourself.");
}

TEST_F(PagesDomainsTest, ADomainIsBoundOnlyWhenThisProjectListsIt)
{
    // The entry without a name is dropped from the result, and one without a status is kept with
    // an empty status.
    api.reply("GET", "/client/v4/accounts/acc1/pages/projects/site/domains",
        envelope(json::array({ { { "name", "Example.com" }, { "status", "active" } }, { { "name", "other.com" } }, { { "status", "x" } } })));
    api.reply("GET", "/client/v4/accounts/acc1/pages/projects/site", envelope({ { "subdomain", "site-3x.pages.dev" } }));
    // Every POST gets this same conflict, so the service has to tell from the project's own list
    // whether the domain is already bound here.
    api.reply("POST", "/client/v4/accounts/acc1/pages/projects/site/domains",
        { 409, {}, R"({"success":false,"errors":[{"code":8000018,"message":"You have already added this custom domain."}]})" });
    const auto publisher = service();

    EXPECT_EQ(publisher.listPagesDomainsDetailed("site"),
        (std::vector<PagesDomainInfo> { { "Example.com", "active" }, { "other.com", "" } }));
    EXPECT_EQ(publisher.pagesProjectSubdomain("site"), "site-3x.pages.dev");
    // The conflict counts as success because the list holds "Example.com", which matches without
    // regard to case. "taken.com" is not in the list, so for it the same 409 stays an error.
    EXPECT_TRUE(publisher.addPagesCustomDomain("site", "example.com").ok);
    const auto elsewhere = publisher.addPagesCustomDomain("site", "taken.com");
    EXPECT_FALSE(elsewhere.ok);
    EXPECT_TRUE(elsewhere.errorMessage && elsewhere.errorMessage->starts_with("Cloudflare returned HTTP 409. ")) << *elsewhere.errorMessage;
    const auto posts = requestsTo("POST", "/client/v4/accounts/acc1/pages/projects/site/domains");
    // Both domains were posted, including the one already bound: the list is consulted to judge
    // the conflict, not to skip the request.
    ASSERT_EQ(posts.size(), 2U);
    EXPECT_EQ(json::parse(posts[1].body), (json { { "name", "taken.com" } }));
    const auto requests = api.requests();
    // The target is compared whole because the project paths begin with the same text and
    // requestsTo() would count them as well.
    EXPECT_EQ(std::ranges::count_if(requests, [](const auto& request) { return request.target == "/client/v4/accounts"; }), 1)
        << "the account is asked once for the token";

    // A project name is one path segment, whatever it holds.
    EXPECT_TRUE(publisher.listPagesDomains("../../zones").empty());
    // The slashes in the name go out as %2F, so the request stays under the projects path instead
    // of climbing to the zones.
    EXPECT_EQ(requestsTo("GET", "/client/v4/accounts/acc1/pages/projects/..%2F..%2Fzones/domains").size(), 1U);

    // A file without an oauth_token line stands for being signed out. New services are built from
    // here on, because the earlier publisher has already worked with the old token.
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/.wrangler/config/default.toml", "# signed out\n"));
    EXPECT_EQ(service().addPagesCustomDomain("site", "example.com").errorMessage,
        "Couldn't read Cloudflare OAuth token from ~/.wrangler/config/default.toml. Run `wrangler login` once.");
    EXPECT_TRUE(service().listPagesDomains("site").empty());
    // The DNS call has its own wording because it can also use a pasted DNS token, while binding a
    // domain asks for the wrangler sign-in.
    EXPECT_EQ(service().ensureCNAMERecord("z1", "a.com", "site.pages.dev").errorMessage,
        "No Cloudflare token. Settings → Web hosting → paste a DNS:Edit token, or run `wrangler login`.");
}

} // namespace
} // namespace kiv::webdesigner
