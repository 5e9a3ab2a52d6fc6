// Publishing through wrangler: a stand-in wrangler on PATH that records
// what it was given and prints what the real tool prints, and the publish
// tool over a real project store.

#include "KivWebDesigner/Publish/WebPublishService.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace kiv::webdesigner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Answers like wrangler: a project table with colours, deploy lines with
// the address, and a whoami that renews the sign-in file. What it was run
// with lands beside it.
constexpr std::string_view kFakeWrangler = R"sh(#!/bin/bash
here="$(dirname "$0")"
printf '%s\n' "$@" > "$here/argv.txt"
env | grep -E '^(NO_COLOR|FORCE_COLOR)=' | sort > "$here/env-$1.txt"
case "$1 $2" in
  "pages project")
    if [ "$3" = create ]; then
      # wrangler asks before it creates; a closed input answers at once.
      cat > "$here/stdin.txt"
      echo "created"
      exit 0
    fi
    printf '┌──────────────┬──────────────────────────────────┐\n'
    printf '│ Project Name │ Project Domains                  │\n'
    printf '├──────────────┼──────────────────────────────────┤\n'
    printf '│ \033[1mmy-site\033[0m      │ my-site.pages.dev, shop.example  │ x │\n'
    printf '│ My-Site      │ bad.pages.dev                    │\n'
    printf '│ %s │ long.pages.dev │\n' "$(printf 'a%.0s' $(seq 64))"
    printf '| solo |\n'
    exit 0 ;;
  "pages deploy")
    # A test that wants to act while the deploy runs holds it here.
    if [ -p "$here/started" ]; then echo started > "$here/started"; read -r go < "$here/go"; fi
    pwd > "$here/cwd.txt"
    find . -type f | sort > "$here/tree.txt"
    echo "Uploading... (3/3)"
    echo "✨ Deployment complete! Take a peek over at https://abc123.bakery-site.pages.dev"
    echo "also https://other.pages.dev" >&2
    exit "$(cat "$here/exit" 2>/dev/null || echo 0)" ;;
  "whoami ")
    echo whoami >> "$here/whoami.txt"
    printf 'oauth_token = "renewed"\n' > "$HOME_FOR_TEST/.wrangler/config/default.toml"
    exit 0 ;;
esac
exit 3
)sh";

// Missing parent folders are made before the write, and a failure of either step gives false, so
// callers wrap it in ASSERT_TRUE and stop before testing a half-built project.
bool putText(const std::string& path, std::string_view content)
{
    return base::createDirectories(base::parentDirectory(path)) && base::writeFileAtomically(path, content);
}

// Each test gets its own temporary home with the script in its bin folder. The script writes
// beside itself, so what one test records is never seen by another, while runs inside one test
// overwrite argv.txt, tree.txt and env-pages.txt and append to whoami.txt.
class WebPublishTest : public ::testing::Test {
protected:
    // Mode 0755 matters: the script is started as a program found through PATH, so it needs its
    // execute bit.
    void SetUp() override
    {
        ASSERT_TRUE(base::createDirectories(bin));
        ASSERT_TRUE(base::writeFileAtomically(bin + "/wrangler", text(), 0755));
    }
    // The whoami branch has to rewrite the sign-in file in this test's home, so the placeholder in
    // the script gives way to the real path. The 14 is the length of the placeholder with its
    // dollar sign, and only its first occurrence is replaced, which is enough as it stands there
    // once.
    std::string text() const
    {
        std::string script(kFakeWrangler);
        return script.replace(script.find("$HOME_FOR_TEST"), 14, home.path());
    }
    // A file that was never written reads as an empty string, the same as one written empty.
    std::string recorded(std::string_view name) const { return base::readFile(bin + "/" + std::string(name)).value_or(""); }
    // Builds a new service on every call, so anything that carries over between two calls lives in
    // files below the home folder. The bin folder comes first on PATH so that the script is the
    // wrangler found; /usr/bin and /bin follow because the script itself needs env, grep, sort,
    // find and cat. A test of token expiry passes a fixed clock.
    WebPublishService service(std::function<std::chrono::system_clock::time_point()> now = {}) const
    {
        // The deployments' addresses are the real host's; nothing leaves this machine.
        net::FetchSession offline;
        // Refuses every host with an error instead of returning addresses. The password gate check
        // in the publish tool's test depends on this refusal.
        offline.screen = [](std::string_view) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            return std::unexpected(std::string("no outside network in tests"));
        };
        return WebPublishService({ .homeDirectory = home.path(), .environment = { { "PATH", bin + ":/usr/bin:/bin" } }, .session = offline, .now = now });
    }

    test::TempDir home;
    // Must stay below home, since members are initialised in declaration order and this one reads
    // home.path().
    std::string bin = home.path() + "/bin";
};

// Of the six entries put in the project, three reach wrangler: index.html and css/site.css under
// site, and the middleware under functions next to it. The record, the dot file and the link stay
// behind.
TEST_F(WebPublishTest, DeploysAStagedCopyWithTheFunctionsBesideIt)
{
    const auto project = home.path() + "/projects/p1";
    ASSERT_TRUE(putText(project + "/index.html",
        "<html><head>\n<script id=\"kiv-cards-data\" type=\"application/json\">[]</script>\n<title>x</title></head></html>"));
    ASSERT_TRUE(putText(project + "/project.json", "{}"));
    ASSERT_TRUE(putText(project + "/.secret", "x"));
    ASSERT_TRUE(putText(project + "/functions/_middleware.js", "export {}"));
    ASSERT_TRUE(putText(project + "/css/site.css", "body{}"));
    // The script lists regular files only, so linked.css would appear in the tree if the link had
    // been followed and its target copied in.
    fs::create_symlink("/etc/passwd", project + "/css/linked.css");

    const auto deployed = service().deployToCloudflare(project, "bakery-site", "main");
    EXPECT_TRUE(deployed.ok) << deployed.errorMessage.value_or("");
    // The script prints one address on stdout and another on stderr; the stdout one is the result.
    EXPECT_EQ(deployed.deploymentURL, "https://abc123.bakery-site.pages.dev");
    // One argument per line. The folder is given as plain "site", which resolves only because
    // wrangler runs inside the staging folder.
    EXPECT_EQ(recorded("argv.txt"), "pages\ndeploy\nsite\n--project-name=bakery-site\n--branch=main\n--commit-dirty=true\n");
    EXPECT_NE(recorded("cwd.txt").find("kiv-publish-"), std::string::npos);
    EXPECT_EQ(recorded("tree.txt"), "./functions/_middleware.js\n./site/css/site.css\n./site/index.html\n");
    // pwd ends its line with a newline, which is cut off here to get a usable path.
    EXPECT_FALSE(fs::exists(fs::path(recorded("cwd.txt").substr(0, recorded("cwd.txt").size() - 1)))) << "the staging folder goes";

    // The script reads its exit status from this file after it has printed the address, so a
    // failed deploy still carries a URL next to its error.
    ASSERT_TRUE(base::writeFileAtomically(bin + "/exit", "1"));
    const auto failed = service().deployToCloudflare(project, "bakery-site", "main");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.deploymentURL, "https://abc123.bakery-site.pages.dev");
    EXPECT_EQ(failed.errorMessage, "wrangler exited with status 1");
    EXPECT_EQ(service().deployToCloudflare(project, "-x", "main").errorMessage, "invalid Pages project name: -x");
    // The script creates this file on every run; it is empty because grep found neither colour
    // variable. Project commands do set them, as the next test shows.
    EXPECT_EQ(recorded("env-pages.txt"), "") << "a deploy keeps wrangler's own colours";
}

// The script's table has five rows below its header and two survive. my-site is kept with its bold
// codes stripped and its third column ignored, and solo is kept without any domain. My-Site falls
// out for its capitals and the last name for its 64 letters.
TEST_F(WebPublishTest, ListsProjectsAndRenewsTheSignInOnce)
{
    const auto listed = service().listPagesProjects();
    ASSERT_FALSE(listed.errorMessage) << *listed.errorMessage;
    ASSERT_EQ(listed.projects.size(), 2U);
    EXPECT_EQ(listed.projects[0], (PagesProjectInfo { "my-site", { "my-site.pages.dev", "shop.example" } }));
    // A domain outside the given suffix wins, so shop.example comes before my-site.pages.dev
    // although it is listed second.
    EXPECT_EQ(listed.projects[0].primaryDomain("pages.dev"), "shop.example");
    EXPECT_EQ(listed.projects[1].name, "solo");
    EXPECT_EQ(WebPublishService::tail("a\nb\nc\n", 2), "c\n");
    // A limit larger than the text returns the text whole.
    EXPECT_EQ(WebPublishService::tail("a\nb", 5), "a\nb");
    for (std::string_view bad : { "-abc", "abc-", "", "A" })
        EXPECT_FALSE(WebPublishService::isValidProjectSlug(bad)) << bad;

    // The token runs out 30 seconds after the fixed clock, which is near enough to renew: whoami
    // runs, rewrites this file, and the new token is read back from it.
    ASSERT_TRUE(putText(home.path() + "/.wrangler/config/default.toml",
        "oauth_token = \"first\"\nexpiration_time = \"2030-01-01T00:00:30Z\"\n"));
    const auto soon = [] { return time::parseIso8601("2030-01-01T00:00:00Z").value(); };
    EXPECT_EQ(service(soon).cloudflareOAuthToken(), "renewed");
    EXPECT_EQ(recorded("whoami.txt"), "whoami\n");
    // Now 120 seconds remain, so the stored token is used as it is. The script appends to
    // whoami.txt on each run, and its single line shows that no second renewal took place.
    ASSERT_TRUE(putText(home.path() + "/.wrangler/config/default.toml",
        "oauth_token = \"first\"\nexpiration_time = \"2030-01-01T00:02:00Z\"\n"));
    EXPECT_EQ(service(soon).cloudflareOAuthToken(), "first");
    EXPECT_EQ(recorded("whoami.txt"), "whoami\n");

    const auto created = service().createPagesProject("bakery-site");
    EXPECT_TRUE(created.ok) << created.errorMessage.value_or("");
    EXPECT_EQ(created.stdoutTail, "created\n");
    // The script reads its input to the end before it answers, so an input left open would hang
    // the test; an empty record means that nothing was sent.
    EXPECT_EQ(recorded("stdin.txt"), "");
    EXPECT_EQ(recorded("env-pages.txt"), "FORCE_COLOR=0\nNO_COLOR=1\n");
    EXPECT_EQ(service().createPagesProject("--help").errorMessage, "invalid Pages project name: --help");

    // With the script gone the search goes on through /usr/bin and /bin, so this expectation needs
    // both to be without a wrangler.
    fs::remove(bin + "/wrangler");
    EXPECT_EQ(service().runWrangler({ "whoami" }).errorMessage, std::string(WebPublishService::kNotFound));
}

// Follows one project through a refused, a failed and several successful publishes. The steps
// build on each other: the Pages name saved by one call is what later calls without a name use.
TEST_F(WebPublishTest, ThePublishToolRecordsOnlyASuccessfulDeploy)
{
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    WebTemplateStore templates { { .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} } };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    WebDesignerTools tools { store, templates };
    const auto publisher = service();
    tools.usePublisher(publisher);
    auto call = [&](json args) { return json::parse(tools.execute("web_project_publish", args)); };
    const auto id = store.createProject("Bakery", WebProjectTemplate::blank).id;

    EXPECT_EQ(call({ { "project_id", id } })["error"], "missing 'pages_project_name' — pass it on first publish so it can be saved on the project");
    // The script writes argv.txt first thing on every run, so its absence proves that the call was
    // refused before wrangler started.
    EXPECT_FALSE(fs::exists(bin + "/argv.txt"));
    EXPECT_EQ(call({ { "project_id", "nope" } })["error"], "project not found: nope");

    ASSERT_TRUE(base::writeFileAtomically(bin + "/exit", "1"));
    auto failed = call({ { "project_id", id }, { "pages_project_name", "bakery-site" } });
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["error"], "wrangler exited with status 1");
    EXPECT_EQ(failed["deployment_url"], "https://abc123.bakery-site.pages.dev");
    // The answer names the address, yet the project keeps no Pages name, so a mistyped name is not
    // saved by a failed attempt.
    EXPECT_FALSE(store.getProject(id)->meta.pagesProjectName);

    fs::remove(bin + "/exit");
    // Without the exit file the script ends with 0. An empty branch counts as none given and
    // becomes main.
    auto published = call({ { "project_id", id }, { "pages_project_name", "bakery-site" }, { "branch", "" } });
    EXPECT_EQ(published["ok"], true) << published;
    EXPECT_EQ(published["branch"], "main");
    auto record = store.getProject(id);
    EXPECT_EQ(record->meta.pagesProjectName, "bakery-site");
    EXPECT_EQ(record->meta.lastDeployURL, "https://abc123.bakery-site.pages.dev");
    EXPECT_TRUE(record->meta.lastDeployAt);
    EXPECT_EQ(call({ { "project_id", id } })["pages_project_name"], "bakery-site");

    // An edit made in the window while the deploy runs is kept.
    ASSERT_EQ(::mkfifo((bin + "/started").c_str(), 0600), 0);
    // The script tests for the first pipe, writes to it, then waits on this one, so the deploy
    // stays open until the test writes here.
    ASSERT_EQ(::mkfifo((bin + "/go").c_str(), 0600), 0);
    std::thread publishing([&] { (void)call({ { "project_id", id }, { "pages_project_name", "rye-site" } }); });
    {
        // Opening the pipe blocks until the script opens its end, so past this block the deploy is
        // known to be running.
        std::ifstream started(bin + "/started");
        std::string line;
        EXPECT_TRUE(std::getline(started, line));
    }
    // If the tool wrote back a project it had read before the deploy, this description would be
    // lost. The two checks after the join need both the edit and the new Pages name to be there.
    EXPECT_TRUE(store.updateProject(id, [](WebProject& p) { p.meta.description = "Sourdough daily"; }));
    std::ofstream(bin + "/go") << "go\n";
    publishing.join();
    // Later deploys would stop at these pipes with nobody to answer, so they go before the next
    // publish.
    fs::remove(bin + "/started");
    fs::remove(bin + "/go");
    EXPECT_EQ(store.getProject(id)->meta.description, "Sourdough daily");
    EXPECT_EQ(store.getProject(id)->meta.pagesProjectName, "rye-site");

    // A site with a password whose deployment does not answer with the gate
    // is not recorded as published.
    ASSERT_TRUE(store.updateProject(id, [](WebProject& p) {
        p.meta.accessPassword = "flour";
        // Cleared so that an address found after the next call could only have come from that
        // call.
        p.meta.lastDeployURL.reset();
    }));
    // wrangler succeeds here and prints its address; the publish fails because the offline session
    // cannot reach the deployment to see the gate.
    auto gated = call({ { "project_id", id } });
    EXPECT_EQ(gated["ok"], false);
    EXPECT_NE(gated["error"].get<std::string>().find("password gate"), std::string::npos);
    EXPECT_FALSE(store.getProject(id)->meta.lastDeployURL);
    // The secret stays on the project although the publish failed.
    EXPECT_TRUE(store.getProject(id)->meta.accessSessionSecret);
    EXPECT_NE(recorded("tree.txt").find("./functions/_middleware.js"), std::string::npos);
    EXPECT_NE(recorded("tree.txt").find("./site/login.html"), std::string::npos);
    EXPECT_EQ(recorded("tree.txt").find("./site/functions"), std::string::npos);

    // A new password ends the old sessions: the next publish signs with a
    // new secret, kept before the deploy runs.
    const auto firstSecret = store.getProject(id)->meta.accessSessionSecret;
    ASSERT_TRUE(store.updateProject(id, [](WebProject& p) { p.meta.accessPassword = "rye"; }));
    // Changing the password through updateProject drops the secret at once, without waiting for
    // the next publish.
    EXPECT_FALSE(store.getProject(id)->meta.accessSessionSecret);
    (void)call({ { "project_id", id } });
    const auto secondSecret = store.getProject(id)->meta.accessSessionSecret;
    ASSERT_TRUE(secondSecret);
    EXPECT_NE(secondSecret, firstSecret);
    // The generated middleware in the project folder carries the same secret as the project's
    // record.
    EXPECT_NE(base::readFile(store.projectDir(id) + "/functions/_middleware.js").value_or("").find(*secondSecret), std::string::npos);
    ASSERT_TRUE(store.updateProject(id, [](WebProject& p) { p.meta.description = "Bread"; }));
    EXPECT_EQ(store.getProject(id)->meta.accessSessionSecret, secondSecret) << "other edits keep the sessions";
}

} // namespace
} // namespace kiv::webdesigner
