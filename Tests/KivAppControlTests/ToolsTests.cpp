/*
 * Drives the five app-control tools the way a model would, by name and JSON arguments, and checks
 * the text that comes back. A call goes from the tools through the registry to a TestApp, or to
 * the dock when app_open finds no open action to use. Errors come back as plain sentences and
 * successes as JSON, so success cases parse the answer first. The last test makes its call from a
 * second thread and runs the main queue by hand.
 */
#include "KivAppControl/KivAppControlTools.h"
#include "TestApp.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace kiv::appcontrol;
using kiv::appcontrol::test::TestApp;

namespace {

class AppControlToolsTest : public ::testing::Test {
protected:
    // The arguments must be a JSON object, since the conversion to object_t throws for any other
    // kind of value.
    std::string run(const std::string& tool, const char* args = "{}")
    {
        return tools.execute(tool, nlohmann::json::parse(args).get<nlohmann::json::object_t>());
    }

    // The test and the registry share the returned app, so changes made to it after registration
    // affect later calls.
    std::shared_ptr<TestApp> addApp(const std::string& id, const std::string& name)
    {
        auto app = std::make_shared<TestApp>(id, name);
        registry.registerApp(app);
        return app;
    }

    // Calls made on the test's own thread finish without this queue being run; only the last test
    // needs runOne.
    kiv::ManualMainQueue mainQueue;
    KivControlRegistry registry;
    DockNavigationBridge dock;
    // Declared last because it is built from the three members above, which must be constructed
    // before it and destroyed after it.
    KivAppControlTools tools { registry, dock, mainQueue };
};

KivAppSchema schemaWithActions(std::vector<std::string> names)
{
    KivAppSchema schema;
    schema.params.push_back({ "visible", "Visible", std::nullopt, { KivAppParamKind::Bool {} } });
    for (auto& name : names)
        schema.actions.push_back({ std::move(name), "Action", std::nullopt, {} });
    return schema;
}

} // namespace

TEST_F(AppControlToolsTest, DefinitionsAreTheFiveToolsByExactName)
{
    EXPECT_EQ(KivAppControlTools::toolNames(), (std::vector<std::string> { "app_list", "app_get", "app_set", "app_invoke", "app_open" }));
    auto list = KivAppControlTools::definition("app_list");
    ASSERT_TRUE(list.has_value());
    // A tool without arguments still carries the full schema shape, with empty properties and an
    // empty required list.
    EXPECT_EQ((*list)["parameters"], nlohmann::json::parse(R"({"type": "object", "properties": {}, "required": []})"));
    EXPECT_EQ((*KivAppControlTools::definition("app_invoke"))["parameters"]["required"], nlohmann::json::parse(R"(["app_id", "action"])"));
    // Tool names are matched exactly, case included.
    EXPECT_FALSE(KivAppControlTools::definition("App_List").has_value());
    EXPECT_FALSE(KivAppControlTools::definition("app_close").has_value());
    EXPECT_EQ(run("app_close"), "Unknown app-control tool: app_close");
}

TEST_F(AppControlToolsTest, ListIsOrderedByDisplayName)
{
    EXPECT_EQ(nlohmann::json::parse(run("app_list")), nlohmann::json::array());
    addApp("kiv.settings", "Settings");
    addApp("kiv.system.launchpad", "Launchpad");
    addApp("kiv.agents", "Agents");
    // Sorted by display name, not id: by id, kiv.settings would come before kiv.system.launchpad.
    EXPECT_EQ(nlohmann::json::parse(run("app_list")), nlohmann::json::parse(R"([
        {"appId": "kiv.agents", "displayName": "Agents"},
        {"appId": "kiv.system.launchpad", "displayName": "Launchpad"},
        {"appId": "kiv.settings", "displayName": "Settings"}])"));
}

TEST_F(AppControlToolsTest, MissingArgumentsAndUnknownAppsAnswerTheirSentences)
{
    struct Case {
        const char* tool;
        const char* args;
        const char* answer;
    };
    // A missing, empty or non-string app_id gets the same answer. The order of the checks shows
    // too: app_set looks up the app before it checks the patch, while app_invoke asks for the
    // action before it looks up the app. app_open does not reject an unregistered id but turns to
    // the dock, which has no callback set here.
    const Case cases[] = {
        { "app_get", "{}", "app_get requires `app_id`." },
        { "app_get", R"({"app_id": ""})", "app_get requires `app_id`." },
        { "app_get", R"({"app_id": 5})", "app_get requires `app_id`." },
        { "app_get", R"({"app_id": "x"})", "Unknown app_id 'x'. Call app_list to see what's registered." },
        { "app_set", R"({"app_id": "x"})", "Unknown app_id 'x'. Call app_list to see what's registered." },
        { "app_set", R"({"app_id": "kiv.memory", "patch": [1]})", "app_set requires a `patch` object." },
        { "app_invoke", R"({"app_id": "x"})", "app_invoke requires `action`." },
        { "app_invoke", R"({"action": "open"})", "app_invoke requires `app_id`." },
        { "app_open", "{}", "app_open requires `app_id`." },
        { "app_open", R"({"app_id": "kiv.elsewhere"})", "app_open: dock host not ready." },
    };
    // Needed for the case with a list as patch, which has to get past the app lookup to reach the
    // patch check.
    addApp("kiv.memory", "Memory");
    for (const auto& c : cases)
        EXPECT_EQ(run(c.tool, c.args), c.answer) << c.tool << " " << c.args;
}

TEST_F(AppControlToolsTest, GetSetAndInvokeAnswerTheAppsWholeState)
{
    auto app = addApp("kiv.system.launchpad", "Launchpad");
    app->appSchema = schemaWithActions({ "add_note" });
    app->state = { { "visible", false }, { "count", 2 } };

    auto got = nlohmann::json::parse(run("app_get", R"({"app_id": "kiv.system.launchpad"})"));
    EXPECT_EQ(got["appId"], "kiv.system.launchpad");
    EXPECT_EQ(got["displayName"], "Launchpad");
    EXPECT_EQ(got["schema"], toJson(app->appSchema).value());
    EXPECT_EQ(got["state"], nlohmann::json::parse(R"({"visible": false, "count": 2})"));

    // The dotted key must reach the app unsplit, because merging is the app's business. TestApp
    // stores it flat, which is why the expected state has a flat key as well. The count was not in
    // the patch but is in the answer, which holds the whole state.
    auto set = run("app_set", R"({"app_id": "kiv.system.launchpad", "patch": {"visible": true, "latticeRender.shader": "glass"}})");
    ASSERT_EQ(app->patches.size(), 1u);
    EXPECT_EQ(app->patches[0], (KivAppState { { "visible", true }, { "latticeRender.shader", "glass" } }));
    EXPECT_EQ(nlohmann::json::parse(set), nlohmann::json::parse(R"({"appId": "kiv.system.launchpad",
        "state": {"visible": true, "count": 2, "latticeRender.shader": "glass"}})"));
    // Parsed JSON hides the layout, so the raw text is checked separately.
    EXPECT_EQ(set.find("{\n  \"appId\""), 0u) << "pretty-printed with sorted keys";

    // Here 1e3 arrives as the double 1000.0, although KivAppValue::fromJson reads it as the int
    // 1000. The two do not compare equal, so tool arguments have to keep this separate treatment
    // of numbers.
    run("app_set", R"({"app_id": "kiv.system.launchpad", "patch": {"a": 3, "b": 0.5, "c": 1e3, "d": null, "e": [1, "x"], "f": {"g": 1}}})");
    EXPECT_EQ(app->patches[1], (KivAppState { { "a", 3 }, { "b", 0.5 }, { "c", 1000.0 }, { "d", KivAppValue::null() },
                                   { "e", KivAppValue::Array { 1, "x" } }, { "f", KivAppValue::Object { { "g", 1 } } } }));

    // Arguments that are not an object count as none, and the action still runs. app_set, by
    // contrast, refuses a patch of the wrong type.
    auto invoked = nlohmann::json::parse(run("app_invoke", R"({"app_id": "kiv.system.launchpad", "action": "add_note", "args": "text"})"));
    EXPECT_EQ(invoked["action"], "add_note");
    ASSERT_EQ(app->invocations.size(), 1u);
    EXPECT_TRUE(app->invocations[0].second.empty());

    app->failure = KivAppControlError::unknownAction("fly");
    EXPECT_EQ(run("app_invoke", R"({"app_id": "kiv.system.launchpad", "action": "fly"})"),
        "app_invoke failed for 'kiv.system.launchpad' action 'fly': Unknown action 'fly'.");
    EXPECT_EQ(run("app_get", R"({"app_id": "kiv.system.launchpad"})"),
        "app_get failed for 'kiv.system.launchpad': Unknown action 'fly'.");

    app->failure.reset();
    // Infinity cannot be written as JSON, and the answer then shrinks to an empty object instead
    // of an error sentence.
    app->state = { { "ratio", std::numeric_limits<double>::infinity() } };
    EXPECT_EQ(run("app_get", R"({"app_id": "kiv.system.launchpad"})"), "{}");
}

TEST_F(AppControlToolsTest, OpenPrefersTheAppsOpenActionAndOtherwiseNavigatesTheDock)
{
    auto sheet = addApp("kiv.system.modules", "Modules");
    sheet->appSchema = schemaWithActions({ "open" });
    auto shouting = addApp("kiv.shouting", "Shouting");
    // The action name has to be exactly "open", so this app is sent to the dock, which is not
    // ready until its callback is set.
    shouting->appSchema = schemaWithActions({ "OPEN" });

    auto viaAction = nlohmann::json::parse(run("app_open", R"({"app_id": "kiv.system.modules"})"));
    EXPECT_EQ(viaAction["via"], "action");
    EXPECT_EQ(run("app_open", R"({"app_id": "kiv.shouting"})"), "app_open: dock host not ready.");

    std::vector<std::string> navigated;
    dock.setActiveAppID = [&](const std::string& id) { navigated.push_back(id); };
    EXPECT_EQ(nlohmann::json::parse(run("app_open", R"({"app_id": "kiv.shouting"})")),
        nlohmann::json::parse(R"({"appId": "kiv.shouting", "displayName": "Shouting", "via": "dock"})"));
    // The dock accepts an id that no app is registered under, and the answer then has no
    // displayName.
    EXPECT_EQ(nlohmann::json::parse(run("app_open", R"({"app_id": "kiv.canvas"})")), nlohmann::json::parse(R"({"appId": "kiv.canvas", "via": "dock"})"));

    // When the open action fails, its error is the answer. There is no second try through the
    // dock, so navigated gains no third entry.
    sheet->failure = KivAppControlError::actionFailed("open", "no window");
    EXPECT_EQ(run("app_open", R"({"app_id": "kiv.system.modules"})"), "app_open failed for 'kiv.system.modules': Action 'open' failed: no window");
    EXPECT_EQ(navigated, (std::vector<std::string> { "kiv.shouting", "kiv.canvas" }));
}

TEST_F(AppControlToolsTest, ACallFromAToolLoopThreadRunsTheAppOnTheMainQueue)
{
    auto app = addApp("kiv.memory", "Memory");
    std::thread::id appThread;
    app->state = { { "ok", true } };

    // Notes which thread reads the state, then answers as TestApp does.
    struct Recording : TestApp {
        using TestApp::TestApp;
        std::thread::id* seen {};
        kiv::Expected<KivAppState> getState() override
        {
            *seen = std::this_thread::get_id();
            return TestApp::getState();
        }
    };
    auto recording = std::make_shared<Recording>("kiv.recording", "Recording");
    // Must be set before the first read, because getState writes through the pointer without
    // checking it.
    recording->seen = &appThread;
    registry.registerApp(recording);

    std::string answer;
    std::thread toolLoop([&] { answer = run("app_get", R"({"app_id": "kiv.recording"})"); });
    // Has to come before join: the worker waits for its call to run on this thread, so joining
    // first would never return.
    mainQueue.runOne();
    // After the join, answer can be read here without racing the worker's write.
    toolLoop.join();
    // The app ran on the test's thread, not on the one that made the call.
    EXPECT_EQ(appThread, std::this_thread::get_id());
    EXPECT_EQ(nlohmann::json::parse(answer)["appId"], "kiv.recording");
}
