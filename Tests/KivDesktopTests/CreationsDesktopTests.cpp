// The creations list in the running desktop: a picture the assistant makes
// is listed in the program's one list, read and deleted through the app
// tools, offered in the dock, and found again after a relaunch.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Creations/CreationsAssembly.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageGen/ImageGenStore.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

struct CreationsDesktop {
    kiv::test::FakeComfyUI comfy;
    // The server is declared first because the options need its address while the program starts.
    // Members are destroyed in reverse, so it also outlives the program that talks to it.
    ShellProgram program { [this](DesktopOptions& options) { options.comfyUIBaseURL = comfy.baseUrl(); } };

    // The brain has to be running before this is called, since nothing on the way to the
    // dispatcher is checked for null. The dispatcher is looked up on each call, so after a
    // relaunch the new program's one is used.
    nlohmann::json call(const std::string& name, const nlohmann::json& args)
    {
        auto& tools = program.app->brainHost().brain()->hostedServices().toolHost->currentDispatcher();
        auto text = tools.dispatch(name, args).text;
        // With exceptions turned off, text that is not JSON gives a discarded value, and the check
        // below then shows the text itself.
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << text;
        return parsed;
    }

    nlohmann::json creationsState() { return call("app_get", { { "app_id", "ai.qavo.apps.creations" } })["state"]; }
    imagegen::CreationsList& list() { return program.app->creations().list(); }

    // The program ends only once the pictures its window asked for arrived:
    // a thumbnail still decoding when the engine goes is lost with the
    // decoder's pool inside Qt's image reader.
    ~CreationsDesktop()
    {
        // The body of a destructor runs before the members go, so the program and its window are
        // still there to wait for. A test that stopped before a window existed has nothing to wait
        // for.
        if (auto* window = program.mainWindow()) {
            EXPECT_TRUE(waitForImagesLoaded(window));
        }
    }
};

} // namespace

// Follows one picture from the tool that makes it to the file on disk, checking that list, library
// and file agree at both ends.
TEST(CreationsDesktop, APictureTheAssistantMakesIsListedReadAndDeletedThroughTheAppTools)
{
    CreationsDesktop desktop;
    desktop.comfy.setPicture(kiv::test::testPNG(64, 48));
    ASSERT_TRUE(desktop.program.passSplash());
    ASSERT_TRUE(waitFor([&] { return desktop.program.app->brainHost().isRunning(); }));
    auto& registry = desktop.program.app->shell().parts().registry;
    auto app = registry.app("ai.qavo.apps.creations");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->displayName(), "Creations");
    EXPECT_EQ(app->icon(), "wand.and.stars");
    EXPECT_TRUE(registry.isInstalled("ai.qavo.apps.creations"));
    // The list gets its library some time after the brain is up, and until then `library()` is
    // null.
    ASSERT_TRUE(waitFor([&] { return desktop.list().library() != nullptr; }));

    auto made = desktop.call("generate_image", { { "prompt", "a red fox" } });
    ASSERT_EQ(made["ok"], true) << made.dump();
    const std::string uuid = made["uuid"];
    // There is no wait here: by the time the tool has answered, the picture must already be in the
    // list.
    auto state = desktop.creationsState();
    EXPECT_EQ(state["count"], 1);
    EXPECT_EQ(state["items"][0]["id"], uuid);
    EXPECT_EQ(state["items"][0]["mediaType"], "image/png");

    auto library = desktop.program.app->brainHost().brain()->context().media->images->currentLibrary();
    // Fetched before the delete, because the file's path is needed after the library has dropped
    // the record.
    auto record = library->get(uuid);
    ASSERT_TRUE(record);
    auto deleted = desktop.call("app_invoke", { { "app_id", "ai.qavo.apps.creations" }, { "action", "delete" }, { "args", { { "id", uuid } } } });
    // The list drops the picture before the tool answers, while the library may follow later,
    // hence the wait on the next line.
    EXPECT_EQ(deleted["state"]["count"], 0) << deleted.dump();
    ASSERT_TRUE(waitFor([&] { return !library->get(uuid); }));
    EXPECT_FALSE(std::filesystem::exists(record->filePath));
}

// The list of the first run is gone after the relaunch, so the three pictures can only come back
// from what was kept on disk.
TEST(CreationsDesktop, AfterARelaunchTheListIsSeededFromTheLibrary)
{
    CreationsDesktop desktop;
    desktop.comfy.setPicture(kiv::test::testPNG(32, 32));
    ASSERT_TRUE(desktop.program.passSplash());
    ASSERT_TRUE(waitFor([&] { return desktop.program.app->brainHost().isRunning(); }));
    std::vector<std::string> made;
    for (auto prompt : { "a fox", "an owl", "a heron" })
        made.push_back(desktop.call("generate_image", { { "prompt", prompt } })["uuid"]);

    desktop.program.relaunch();
    ASSERT_TRUE(desktop.program.passSplash());
    // Seeding is not finished when the splash ends, so the test waits for the full number and not
    // just for a list that is not empty.
    ASSERT_TRUE(waitFor([&] { return desktop.list().items().size() == 3; }));
    // Compared as sets, so the test does not depend on the order in which the pictures were
    // seeded.
    std::set<std::string> listed;
    for (const auto& item : desktop.list().items())
        listed.insert(item.id);
    EXPECT_EQ(listed, std::set<std::string>(made.begin(), made.end()));
    EXPECT_EQ(desktop.creationsState()["count"], 3);
}

} // namespace kiv::desktop::test

namespace kiv::desktop::test {

// The web designer has its own view of the creations. It must show what the program's list shows,
// and a removal through it must reach that list.
TEST(CreationsDesktop, APictureTheAssistantMakesIsACreationOfTheWebDesigner)
{
    CreationsDesktop desktop;
    desktop.comfy.setPicture(kiv::test::testPNG(40, 30));
    ASSERT_TRUE(desktop.program.passSplash());
    ASSERT_TRUE(waitFor([&] { return desktop.program.app->brainHost().isRunning(); }));
    ASSERT_TRUE(waitFor([&] { return desktop.list().library() != nullptr; }));
    auto& source = *desktop.program.app->creations().webSource();
    int changes = 0;
    auto subscription = source.onChange([&] { ++changes; });

    auto made = desktop.call("generate_image", { { "prompt", "a lighthouse at dusk" } });
    ASSERT_EQ(made["ok"], true) << made.dump();
    const std::string uuid = made["uuid"];
    // Waits for at least one change and not for exactly one, as making a picture may be announced
    // more than once.
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    const auto listed = desktop.call("web_creation_list", nlohmann::json::object());
    // Looks for the id anywhere in the answer, so the tool's answer may change its shape without
    // breaking this.
    EXPECT_NE(listed.dump().find(uuid), std::string::npos) << listed.dump();
    ASSERT_EQ(source.items().size(), 1U);
    EXPECT_EQ(source.items()[0].mediaType, "image/png");

    // The removal shows in the program's list at once, without a wait. The second call returns
    // false because the id is no longer there.
    EXPECT_TRUE(source.remove(uuid));
    EXPECT_TRUE(desktop.list().items().empty());
    EXPECT_FALSE(source.remove(uuid)) << "nothing is left to remove";
}

} // namespace kiv::desktop::test
