// The Web Designer window's Publish: the Pages project name sheet over a
// real project store, and in the running desktop the whole publish through
// a stand-in wrangler on the program's PATH and a stand-in of the host's
// REST API (its v4 envelope over HTTPS on 127.0.0.1) as the Web Hosting
// section's API address.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"
#include "WebDesignerTestSupport.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivKeychain/FileKeychain.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesignerQt/WebDesignerAppControl.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using nlohmann::json;
using webdesigner::views::PagesPublisher;
using webdesigner::views::WebDesignerWindowModel;

// Lists the account's one project, creates, deploys; every call with its
// arguments lands in calls.txt beside it.
constexpr std::string_view kPagesWrangler = R"sh(#!/bin/bash
here="$(dirname "$0")"
printf '%s\n' "$*" >> "$here/calls.txt"
case "$1 $2 $3" in
  "pages project list")
    printf '┌────────────┬─────────────────────────────┐\n'
    printf '│ Name       │ Project Domains             │\n'
    printf '│ other-site │ other-site.pages.dev, o.org │\n'
    exit 0 ;;
  "pages project create") exit 0 ;;
esac
if [ "$1 $2" = "pages deploy" ]; then
  echo "✨ Deployment complete! Take a peek over at https://abc.site.pages.dev"
  exit 0
fi
exit 3
)sh";

// Wraps a result the way the host's API answers. hostEnvelope({ { "name", "example.com" } }) gives
// status 200 and the body {"errors":[],"result":{"name":"example.com"},"success":true}. Lists are
// passed in through json::array, so a list of one entry stays an array instead of being read as an
// object.
kiv::test::ScriptedReply hostEnvelope(json result)
{
    return { 200, { { "Content-Type", "application/json" } },
        json { { "success", true }, { "errors", json::array() }, { "result", std::move(result) } }.dump() };
}

// The sheet's model over a real store, with a publish service that finds no wrangler. The members
// are built in the order they are declared and destroyed in reverse, so whatever a later member
// takes by reference or by path must stand above it.
class PagesNameSheetTest : public ::testing::Test {
protected:
    // Each call builds a new window model on the fixture's one store, settings and service. The
    // test holds it in a local, so it is gone before the members it refers to.
    std::unique_ptr<WebDesignerWindowModel> window()
    {
        return std::make_unique<WebDesignerWindowModel>(webdesigner::views::WebDesignerWindowSetup { .store = store,
            .settings = settings,
            .center = center,
            .control = control,
            .gatewayBaseURL = "http://127.0.0.1:4242",
            .openURL = {},
            .reveal = {},
            .firstShown = {},
            .publishing = { .service = &service } });
    }

    // Declared first, so it is destroyed after the keychain, store, settings and service that were
    // given paths inside it.
    kiv::test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    webdesigner::TemplateSource templates;
    webdesigner::WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    defaults::UserDefaults settings { home.path() + "/settings.json" };
    appcontrol::KivControlRegistry registry;
    webdesigner::views::WebDesignerAppControl control { registry, center, store };
    // No wrangler anywhere on this PATH.
    webdesigner::WebPublishService service { { .homeDirectory = home.path(), .environment = { { "PATH", home.path() + "/empty" } } } };
};

// With no wrangler to ask, the list fails, yet the sheet must stay usable: it shows the error,
// falls back to a typed name and suggests one made from the project's id.
TEST_F(PagesNameSheetTest, TheSheetSuggestsANameWarnsOfAnotherOwnerAndRefusesWhatCannotBePublished)
{
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::blank).id;
    const auto other = store.createProject("Old Bakery", webdesigner::WebProjectTemplate::blank).id;
    // Set before the window starts, and in mixed case, so that the collision further down can only
    // be found by a comparison that ignores case.
    ASSERT_TRUE(store.updateProject(other, [](webdesigner::WebProject& record) { record.meta.pagesProjectName = "Rosa-Site"; }));
    auto model = window();
    model->start();
    model->select(QString::fromStdString(id));
    auto& sheet = model->pagesPublisher();

    // The selected project has no Pages name yet, so publish() opens the sheet for it instead of
    // deploying.
    model->publish();
    EXPECT_EQ(model->pagesPromptID().toStdString(), id);
    // Read straight after publish() with no wait between: the list is fetched in the background,
    // and this is the state the sheet shows in the meantime.
    EXPECT_TRUE(sheet.loading());
    EXPECT_FALSE(sheet.canPublish()) << "nothing is published while the list loads";
    ASSERT_TRUE(waitFor([&] { return !sheet.loading(); }));
    EXPECT_EQ(sheet.listError().toStdString(), std::string(webdesigner::WebPublishService::kNotFound));
    EXPECT_EQ(sheet.promptName().toStdString(), "kiv-" + id);
    EXPECT_TRUE(sheet.useCustomName());
    EXPECT_EQ(sheet.createNote().toStdString(), "Will create new Pages project 'kiv-" + id + "' on publish");
    EXPECT_TRUE(sheet.canPublish());

    // One name for each kind of refusal: blank, the reserved entry, a leading hyphen, a space
    // inside, and 70 letters.
    for (const auto& name : std::vector<std::string> { "  ", "__custom", "-x", "My Site", std::string(70, 'a') }) {
        sheet.setPromptName(QString::fromStdString(name));
        EXPECT_FALSE(sheet.canPublish()) << name;
    }
    // Reads the state left by the last turn of the loop, the name of 70 letters, so it has to come
    // before the next setPromptName().
    EXPECT_FALSE(sheet.publishBlocker().isEmpty()) << "a name the host refuses says why";
    sheet.setPromptName(QStringLiteral("__custom"));
    EXPECT_EQ(sheet.promptName(), "") << "the reserved entry empties the field";

    // Surrounding blanks and letter case do not count: " rosa-SITE " meets the stored "Rosa-Site".
    // The note gives the owner's display name, not its id.
    sheet.setPromptName(QStringLiteral(" rosa-SITE "));
    EXPECT_EQ(sheet.collisionNote().toStdString(), "Already used by 'Old Bakery'. Publishing will overwrite that site.");
    // The name in the sheet is unchanged; passing the owner's own id as the project that asks is
    // what makes the answer empty.
    EXPECT_EQ(sheet.collisionOwner(other), std::nullopt) << "a project never collides with itself";
    sheet.cancel();
    EXPECT_TRUE(model->pagesPromptID().isEmpty());
}

// Opens the Web Designer the way a developer does: unlocked, installed, chosen.

void press(ShellProgram& program, QQuickItem* item)
{
    // An ASSERT here leaves press() but not the test that called it. The failure is recorded and
    // the caller goes on to its next line.
    ASSERT_TRUE(item);
    // An item without a size has its centre on its own corner, so the click waits for the layout.
    // An item of 80 by 30 is then clicked at 40, 15, mapped to the scene.
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Follows one publish from the toolbar button to the stored result: the name sheet, wrangler's
// create and deploy, the domain, its DNS record, the opened address and the project's saved
// fields.
TEST(WebDesignerPublishDesktopTest, PublishingFromTheSheetDeploysBindsTheDomainAndWiresItsDNS)
{
    kiv::test::TempDir tools;
    // The mode makes the script executable. It writes calls.txt into its own folder, which is
    // where the end of the test reads it.
    ASSERT_TRUE(base::writeFileAtomically(tools.path() + "/wrangler", kPagesWrangler, 0755));
    // The server speaks TLS, so its CA file is handed to the desktop below; without it the client
    // would have no reason to accept the certificate.
    kiv::test::TestHttpServer api(kiv::test::Transport::tls);
    // The account id in this path has to match the one the accounts reply gives, "acc1", just as
    // "z1" links the zones reply to the DNS paths.
    const std::string pagesProject = "/client/v4/accounts/acc1/pages/projects/site";
    api.reply("GET", "/client/v4/accounts", hostEnvelope(json::array({ { { "id", "acc1" } } })));
    // No domain is bound yet, and further down no DNS record exists, so both have to be created by
    // a POST.
    api.reply("GET", pagesProject + "/domains", hostEnvelope(json::array()));
    api.reply("POST", pagesProject + "/domains", hostEnvelope({ { "name", "example.com" } }));
    api.reply("GET", "/client/v4/zones", hostEnvelope(json::array({ { { "id", "z1" }, { "name", "example.com" } } })));
    api.reply("GET", pagesProject, hostEnvelope({ { "subdomain", "site.pages.dev" } }));
    api.reply("GET", "/client/v4/zones/z1/dns_records", hostEnvelope(json::array()));
    api.reply("POST", "/client/v4/zones/z1/dns_records", hostEnvelope({ { "id", "r1" } }));
    // Stands before the program because the launcher captures it by reference and may write to it
    // as long as the program lives.
    std::vector<std::string> opened;
    ShellProgram program([&](DesktopOptions& options) {
        // The script's folder comes first, so its wrangler wins over an installed one. The system
        // folders stay on the path because the script calls dirname.
        options.publishEnvironment = { { { "PATH", tools.path() + ":/usr/bin:/bin" } } };
        options.webHostingCAFile = api.caFile();
        (void)defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setString("kiv.webHosting.cloudflareAPIBaseURL", api.baseUrl());
        options.urlLauncher = [&opened](const std::string& url) -> Expected<void> {
            opened.push_back(url);
            return {};
        };
    });
    // The unlock file and the flag are both written before relaunch(), so the new start finds
    // them.
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    ASSERT_TRUE(base::createDirectories(program.home.path() + "/.wrangler/config"));
    // Gives the temporary home a wrangler login of its own, so the test does not depend on one on
    // the machine.
    ASSERT_TRUE(base::writeFileAtomically(program.home.path() + "/.wrangler/config/default.toml", "oauth_token = \"login-token\"\n"));
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto old = store.createProject("Old Bakery", webdesigner::WebProjectTemplate::blank).id;
    // In capitals on purpose: the name typed later is "site", and the two must still count as the
    // same Pages project.
    ASSERT_TRUE(store.updateProject(old, [](webdesigner::WebProject& record) { record.meta.pagesProjectName = "SITE"; }));
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    // The custom domain is what brings in the domain and DNS steps, and it becomes the address
    // reported at the end.
    ASSERT_TRUE(store.updateProject(id, [](webdesigner::WebProject& record) { record.meta.customDomain = "example.com"; }));

    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    window->select(QString::fromStdString(id));
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == id && window->hasProject(); }));
    // Saving an image does not create its folder, so without this the screenshot checks below
    // would fail.
    QDir().mkpath("screenshots");

    // Publish opens the sheet on the suggested name once the list is in.
    press(program, program.item("kiv.webdesigner.publish"));
    auto& sheet = window->pagesPublisher();
    // Both halves are needed. Before the click is handled nothing is loading either, so loading()
    // alone could pass too early.
    ASSERT_TRUE(waitFor([&] { return !sheet.promptID().isEmpty() && !sheet.loading(); }));
    auto* nameField = program.item("kiv.webdesigner.pagesSheet.name");
    ASSERT_TRUE(nameField);
    ASSERT_TRUE(waitFor([&] { return nameField->isVisible() && nameField->property("text").toString().toStdString() == "kiv-" + id; }));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.pagesSheet.createNote")->isVisible(); }));
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-pages-sheet.png"));

    // The person types the name over the suggestion: another project holds it.
    press(program, nameField);
    // Selects the suggestion so that the first letter replaces it; otherwise "site" would be added
    // to the suggested name.
    QTest::keyClick(program.mainWindow(), Qt::Key_A, Qt::ControlModifier);
    for (char letter : std::string_view("site"))
        QTest::keyClick(program.mainWindow(), letter);
    ASSERT_TRUE(waitFor([&] { return sheet.promptName() == "site"; }));
    auto* collision = program.item("kiv.webdesigner.pagesSheet.collision");
    ASSERT_TRUE(waitFor([&] { return collision && collision->isVisible(); }));
    EXPECT_EQ(sheet.collisionNote().toStdString(), "Already used by 'Old Bakery'. Publishing will overwrite that site.");
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-pages-sheet-collision.png"));

    // The collision is a warning and not a block, so the button still publishes.
    press(program, program.item("kiv.webdesigner.pagesSheet.publish"));
    ASSERT_TRUE(waitFor([&] { return sheet.promptID().isEmpty(); })) << "Publish closes the sheet";
    // The wait is long because a process and several HTTPS requests run behind it. The address is
    // the custom domain, not the pages.dev one the script prints.
    ASSERT_TRUE(waitFor([&] { return sheet.status() == "Deployed: https://example.com"; }, std::chrono::seconds(60)))
        << sheet.status().toStdString();
    EXPECT_TRUE(sheet.publishingID().isEmpty());
    auto* statusText = program.item("kiv.webdesigner.publishStatus.text");
    ASSERT_TRUE(waitFor([&] { return statusText && statusText->isVisible() && statusText->property("text").toString() == "Deployed: https://example.com"; }));
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/webdesigner-publish-status.png"));

    const auto calls = base::readFile(tools.path() + "/calls.txt").value_or("");
    // The script writes each call's arguments on one line, so the closing line break also proves
    // that no further argument follows. The create is needed because the list holds only
    // other-site.
    EXPECT_NE(calls.find("pages project create site --production-branch=main\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("pages deploy site --project-name=site --branch=main --commit-dirty=true\n"), std::string::npos) << calls;
    auto requests = api.requests();
    auto posted = [&](const std::string& path) {
        // Compares the whole target and is checked against exactly 1, so a skipped request and a
        // repeated one both fail.
        return std::ranges::count_if(requests, [&](const auto& request) { return request.method == "POST" && request.target == path; });
    };
    EXPECT_EQ(posted(pagesProject + "/domains"), 1);
    EXPECT_EQ(posted("/client/v4/zones/z1/dns_records"), 1);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.com" }));
    EXPECT_EQ(store.getProject(id)->meta.pagesProjectName, "site");
    EXPECT_EQ(store.getProject(id)->meta.lastDeployURL, "https://example.com");
    // Publishing moves the name to the new project: the former holder's field is emptied, so two
    // projects do not share one site.
    EXPECT_FALSE(store.getProject(old)->meta.pagesProjectName);

    press(program, program.item("kiv.webdesigner.publishStatus.dismiss"));
    ASSERT_TRUE(waitFor([&] { return !program.item("kiv.webdesigner.publishStatus")->isVisible(); }));
}

} // namespace
} // namespace kiv::desktop::test
