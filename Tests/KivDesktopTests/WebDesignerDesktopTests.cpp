// The web designer's project store in the running desktop: a project it
// makes is served by the program's own gateway, its secrets never reach the
// served record, and its change notice arrives on the main thread.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

TEST(WebDesignerDesktop, TheStoresProjectIsServedAtItsWebAddressWithoutItsSecrets)
{
    ShellProgram program;
    std::vector<std::string> noticed;
    bool onMainThread = true;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(
        std::string(webdesigner::WebDesignerStore::didChangeNotification), [&](const notify::Notification& notice) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            noticed.push_back(notice.userInfo.value("projectID", ""));
        });

    auto& store = program.app->webDesigner().store();
    const auto project = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage);
    ASSERT_TRUE(store.updateProject(project.id, [](webdesigner::WebProject& record) { record.meta.accessPassword = "flour-and-water"; }));
    ASSERT_TRUE(waitFor([&] { return noticed.size() == 2; }));
    EXPECT_EQ(noticed, (std::vector<std::string> { project.id, project.id }));
    EXPECT_TRUE(onMainThread);

    auto page = gateway(*program.app, "GET", "/web/" + project.id + "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<h1>Rosa's Bakery</h1>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("Get started"), std::string::npos);

    auto record = gateway(*program.app, "GET", "/web/" + project.id + "/project.json");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, 200);
    EXPECT_NE(record->body.find("\"name\": \"Rosa's Bakery\""), std::string::npos) << record->body;
    EXPECT_EQ(record->body.find("flour-and-water"), std::string::npos);
    EXPECT_EQ(record->body.find("access"), std::string::npos);
    EXPECT_EQ(store.getProject(project.id)->meta.accessPassword, "flour-and-water");
}

} // namespace
} // namespace kiv::desktop::test
