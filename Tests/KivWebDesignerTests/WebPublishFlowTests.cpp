// The window's Publish from name release to the final status, over a real
// project store, a stand-in wrangler on PATH and a stand-in of the host's
// REST API speaking its v4 envelope over HTTPS on 127.0.0.1.

#include "KivWebDesigner/Publish/WebPublishFlow.h"
#include "KivWebDesigner/Publish/WebPublishService.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

namespace kiv::webdesigner {
namespace {

using nlohmann::json;
using Statuses = std::vector<std::string>;

// Lists the table it is given, creates and deploys; every call lands in calls.txt.
constexpr std::string_view kWrangler = R"sh(#!/bin/bash
here="$(dirname "$0")"
printf '%s\n' "$*" >> "$here/calls.txt"
case "$1 $2 $3" in
  "pages project list") cat "$here/table.txt" 2>/dev/null; exit 0 ;;
  "pages project create") exit 0 ;;
esac
if [ "$1 $2" = "pages deploy" ]; then
  echo "✨ Deployment complete! Take a peek over at https://abc.site.pages.dev"
  exit "$(cat "$here/exit" 2>/dev/null || echo 0)"
fi
exit 3
)sh";

// Wraps a result in the API's envelope. The success flag follows from the status: 200 gives true,
// while 300 and above give false, with an empty error list.
test::ScriptedReply v4Answer(json result, int status = 200)
{
    return { status, { { "Content-Type", "application/json" } },
        json { { "success", status < 300 }, { "errors", json::array() }, { "result", std::move(result) } }.dump() };
}

const std::string kDomains = "/client/v4/accounts/acc1/pages/projects/site/domains";

// Publishes through the real flow, service and store, with a script for wrangler and a local
// server for the API. Each test begins with answers that let a publish succeed and replaces only
// those it wants to change, by setting a new reply for the same method and path.
class WebPublishFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base::createDirectories(bin) && base::createDirectories(home.path() + "/.wrangler/config"));
        // The mode makes the script executable, without which it could not be run from PATH.
        ASSERT_TRUE(base::writeFileAtomically(bin + "/wrangler", kWrangler, 0755));
        // The service is given the temporary folder as its home directory, so this login file is
        // found there and not in the real user's home.
        ASSERT_TRUE(base::writeFileAtomically(home.path() + "/.wrangler/config/default.toml", "oauth_token = \"login-token\"\n"));
        api.reply("GET", "/client/v4/accounts", v4Answer(json::array({ { { "id", "acc1" } } })));
        api.reply("GET", kDomains, v4Answer(json::array()));
        api.reply("POST", kDomains, v4Answer({ { "name", "Example.com" } }));
        // The zone name is lowercase while the tests publish Example.com, so finding the zone must
        // not depend on case.
        api.reply("GET", "/client/v4/zones", v4Answer(json::array({ { { "id", "z1" }, { "name", "example.com" } } })));
        api.reply("GET", "/client/v4/accounts/acc1/pages/projects/site", v4Answer({ { "subdomain", "site.pages.dev" } }));
        // The zone starts without records, so wiring the domain has to create one.
        api.reply("GET", "/client/v4/zones/z1/dns_records", v4Answer(json::array()));
        api.reply("POST", "/client/v4/zones/z1/dns_records", v4Answer({ { "id", "r1" } }));
    }

    std::string project(const std::string& name, std::optional<std::string> domain = {}, std::optional<std::string> pagesName = {})
    {
        const auto id = store.createProject(name, WebProjectTemplate::blank).id;
        // An expectation is used because the fatal assertions of the test library need a function
        // that returns nothing, and this one returns the id.
        EXPECT_TRUE(store.updateProject(id, [&](WebProject& record) {
            record.meta.customDomain = domain;
            record.meta.pagesProjectName = pagesName;
        }));
        return id;
    }

    // Returns the statuses in order. The callbacks hold references to local variables, so this
    // relies on the flow finishing before publish returns; the count of one also catches an end
    // reported twice or not at all.
    Statuses publish(const std::string& id, const std::string& name)
    {
        Statuses statuses;
        int finished = 0;
        flow.publish(id, name, { .status = [&](const std::string& text) { statuses.push_back(text); }, .finished = [&] { ++finished; },
                                   .open = [&](const std::string& url) { opened.push_back(url); } });
        EXPECT_EQ(finished, 1) << "every end clears the running publish once";
        return statuses;
    }

    std::string calls() const { return base::readFile(bin + "/calls.txt").value_or(""); }
    // Counts only POST requests whose target is exactly this path, so the GET requests to the same
    // address do not count.
    std::size_t posts(const std::string& path) const
    {
        auto requests = api.requests();
        return std::ranges::count_if(requests, [&](const auto& request) { return request.method == "POST" && request.target == path; });
    }

    test::TempDir home;
    std::string bin = home.path() + "/bin";
    // Declared before the service, which takes its base address and its certificate file from it.
    test::TestHttpServer api { test::Transport::tls };
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    TemplateSource templates;
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    // The script's folder comes first on PATH, so it is chosen over an installed wrangler. The
    // system folders follow because the script itself needs bash, dirname and cat.
    WebPublishService service { { .homeDirectory = home.path(),
        .environment = { { "PATH", bin + ":/usr/bin:/bin" } },
        .apiBase = [base = api.baseUrl()] { return base; },
        .apiSession = { .caFile = api.caFile() } } };
    WebPublishFlow flow { store, service, "pages.dev" };
    std::vector<std::string> opened;
};

TEST_F(WebPublishFlowTest, ANewPagesProjectIsMadeDeployedBoundAndWired)
{
    // The spaces around the domain must be trimmed; the statuses below show it without them but
    // with its capital letter kept.
    const auto id = project("Rosa's Bakery", "  Example.com ");
    // Another project already holds the same Pages name in capitals, to show that names are
    // compared without regard to case.
    const auto other = project("Old Bakery", std::nullopt, "SITE");

    // The table file does not exist, so the Pages project is unknown and has to be created. That
    // is why the deploying status appears twice, before and after the creation.
    EXPECT_EQ(publish(id, "site"),
        (Statuses { "Deploying site…", "Creating Pages project site…", "Deploying site…", "Binding Example.com…",
            "Wiring DNS Example.com → site.pages.dev…", "Deployed: https://Example.com" }));
    EXPECT_EQ(opened, (std::vector<std::string> { "https://Example.com" }));
    // Three runs of wrangler, in this order: the lookup, the creation and a single deploy.
    EXPECT_EQ(calls(), "pages project list\npages project create site --production-branch=main\n"
                       "pages deploy site --project-name=site --branch=main --commit-dirty=true\n");
    EXPECT_EQ(posts(kDomains), 1U);
    EXPECT_EQ(posts("/client/v4/zones/z1/dns_records"), 1U);
    const auto record = store.getProject(id)->meta;
    EXPECT_EQ(record.pagesProjectName, "site");
    EXPECT_EQ(record.lastDeployURL, "https://Example.com");
    EXPECT_TRUE(record.lastDeployAt);
    // A Pages name belongs to one project at a time, so the earlier holder loses SITE when this
    // project publishes as site.
    EXPECT_FALSE(store.getProject(other)->meta.pagesProjectName);
}

TEST_F(WebPublishFlowTest, APagesProjectServingAnotherDomainIsNotDeployedInto)
{
    ASSERT_TRUE(base::writeFileAtomically(bin + "/table.txt", "│ site │ site.pages.dev, other.com │\n"));
    // Only other.com stands in the way. The pages.dev address is the project's own, example.com is
    // the domain being published despite its different case, and old.com is deactivated. A pending
    // domain counts as served.
    api.reply("GET", kDomains,
        v4Answer(json::array({ { { "name", "site.pages.dev" }, { "status", "active" } }, { { "name", "example.com" }, { "status", "active" } },
            { { "name", "old.com" }, { "status", "deactivated" } }, { { "name", "other.com" }, { "status", "Pending" } } })));
    const auto id = project("Rosa's Bakery", "Example.COM");

    EXPECT_EQ(publish(id, "site"),
        (Statuses { "Deploying site…",
            "Pages project 'site' already serves other.com. Pick a different Pages project for example.com so they don't share content." }));
    // Only the lookup ran, so the refusal came before anything was deployed.
    EXPECT_EQ(calls(), "pages project list\n");
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebPublishFlowTest, WhatAFailedStepKeepsAndWhatItLeaves)
{
    ASSERT_TRUE(base::writeFileAtomically(bin + "/table.txt", "│ site │ site.pages.dev │\n"));
    const auto id = project("Rosa's Bakery", "Example.com");
    const auto other = project("Old Bakery", std::nullopt, "SITE");
    // The script prints its success line even when told to exit with 1, so this shows that the
    // exit status decides and not the output.
    ASSERT_TRUE(base::writeFileAtomically(bin + "/exit", "1"));
    EXPECT_EQ(publish(id, "site").back(), "Publish failed: wrangler exited with status 1");
    EXPECT_FALSE(store.getProject(other)->meta.pagesProjectName) << "the name is released before the deploy";
    // The name is recorded only after success, so at this point neither project holds it.
    EXPECT_FALSE(store.getProject(id)->meta.pagesProjectName);
    EXPECT_EQ(calls().find("create"), std::string::npos) << "a listed project is not made again";

    std::filesystem::remove(bin + "/exit");
    // Gives the project an earlier address, to show that a failed bind does not overwrite it.
    ASSERT_TRUE(store.updateProject(id, [](WebProject& record) { record.meta.lastDeployURL = "https://before.site.pages.dev"; }));
    api.reply("POST", kDomains, { 400, {}, R"({"success":false,"errors":[{"message":"Invalid domain"}]})" });
    const auto failedBind = publish(id, "site");
    EXPECT_TRUE(failedBind.back().starts_with("Deployed, but couldn't bind Example.com: Cloudflare returned HTTP 400. ")) << failedBind.back();
    // The deploy itself went through, but without the bind the record stays as it was: the old
    // address, no deploy time and no Pages name.
    EXPECT_EQ(store.getProject(id)->meta.lastDeployURL, "https://before.site.pages.dev");
    EXPECT_FALSE(store.getProject(id)->meta.lastDeployAt);
    EXPECT_FALSE(store.getProject(id)->meta.pagesProjectName);

    api.reply("POST", kDomains, v4Answer({ { "name", "Example.com" } }));
    // The only zone belongs to a different domain, so no zone matches Example.com.
    api.reply("GET", "/client/v4/zones", v4Answer(json::array({ { { "id", "z9" }, { "name", "elsewhere.org" } } })));
    const auto noZone = publish(id, "site");
    ASSERT_GE(noZone.size(), 2U);
    // A missing zone is a warning and not an end: it comes second to last, the publish still
    // finishes as deployed and the new address is recorded.
    EXPECT_EQ(noZone[noZone.size() - 2], "Deployed, but couldn't resolve zone for Example.com. Add the CNAME manually.");
    EXPECT_EQ(noZone.back(), "Deployed: https://Example.com");
    EXPECT_EQ(store.getProject(id)->meta.lastDeployURL, "https://Example.com");

    // A site with a password whose gate cannot be written is not deployed
    // without it.
    const auto gated = project("Locked Bakery");
    ASSERT_TRUE(store.updateProject(gated, [](WebProject& record) { record.meta.accessPassword = "flour-and-water"; }));
    // A plain file takes the name of the folder the gate needs, so the gate's files cannot be
    // written.
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(gated) + "/functions", "not a folder"));
    const auto callsBefore = calls();
    // The script appends one line for each run, so an unchanged number of line breaks means it was
    // not called, not even for the lookup.
    const auto deploysBefore = std::count(callsBefore.begin(), callsBefore.end(), '\n');
    const auto locked = publish(gated, "site");
    EXPECT_TRUE(locked.back().starts_with("Not published: the password gate's files could not be written (")) << locked.back();
    const auto everyCall = calls();
    EXPECT_EQ(std::count(everyCall.begin(), everyCall.end(), '\n'), deploysBefore) << "wrangler was not run for it";

    // A full address with scheme and slash is refused as a domain, not cut down to its host.
    ASSERT_TRUE(store.updateProject(id, [](WebProject& record) { record.meta.customDomain = "https://example.com/"; }));
    EXPECT_EQ(publish(id, "site").back(), "Not a domain name.");
    // The bad domain is still set, yet the message is about the Pages name, so the name is checked
    // before the domain.
    EXPECT_EQ(publish(id, "My Site").back(), "invalid Pages project name: My Site");
}

} // namespace
} // namespace kiv::webdesigner
