/*
 * Checks the registry of controllable apps, its two kinds of subscription and the separate
 * registry of 3D renderers. An observer of registrations gets the current list at once and again
 * after changes. An observer of state changes gets nothing until an app is announced, at which
 * point the registry reads the state from the app itself. Both subscriptions last as long as the
 * returned handle.
 */
#include "KivAppControl/AppHooks.h"
#include "KivAppControl/KivControlRegistry.h"
#include "TestApp.h"

#include <gtest/gtest.h>

using namespace kiv::appcontrol;
using kiv::appcontrol::test::TestApp;

namespace {

std::vector<std::string> names(const std::vector<KivAppEntry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.displayName);
    return result;
}

} // namespace

TEST(ControlRegistryTest, ListsByDisplayNameCodePointOrderAndReplacesBySameId)
{
    KivControlRegistry registry;
    std::vector<std::vector<KivAppEntry>> published;
    // The handle is declared after published, so it is destroyed first and the callback cannot
    // reach a dead list.
    auto handle = registry.observeRegistered([&](const auto& list) { published.push_back(list); });
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published.back().empty());

    registry.registerApp(std::make_shared<TestApp>("kiv.settings", "Settings"));
    registry.registerApp(std::make_shared<TestApp>("kiv.chats", "Chats"));
    registry.registerApp(std::make_shared<TestApp>("kiv.agents", "Agents"));
    registry.registerApp(std::make_shared<TestApp>("kiv.notes", "notes"));
    // Capitals sort before small letters in code point order, so "notes" comes after "Settings"
    // and not after "Chats".
    EXPECT_EQ(names(registry.list()), (std::vector<std::string> { "Agents", "Chats", "Settings", "notes" }));

    auto replacement = std::make_shared<TestApp>("kiv.chats", "Chat History");
    registry.registerApp(replacement);
    EXPECT_EQ(registry.list().size(), 4u);
    EXPECT_EQ(registry.get("kiv.chats"), replacement);
    // Ids are matched with their case, unlike a lookup that folds it.
    EXPECT_EQ(registry.get("KIV.CHATS"), nullptr);

    auto before = published.size();
    // Removing an unknown id still publishes the list, unchanged, so observers must cope with
    // repeated lists.
    registry.unregister("kiv.nothing");
    EXPECT_EQ(published.size(), before + 1);
    EXPECT_EQ(published.back(), registry.list());
}

TEST(ControlRegistryTest, StateChangesReachOnlyCurrentSubscribersAndSkipFailures)
{
    KivControlRegistry registry;
    auto app = std::make_shared<TestApp>("kiv.memory", "Memory");
    app->state = { { "count", 3 } };

    std::vector<KivAppStateChange> seen;
    registry.registerApp(app);
    registry.notifyStateChanged("kiv.memory");
    auto handle = registry.observeStateChanges([&](const KivAppStateChange& change) { seen.push_back(change); });
    EXPECT_TRUE(seen.empty()) << "registration and earlier announcements are not replayed";

    registry.notifyStateChanged("kiv.memory");
    // Neither an unknown id nor an app whose state cannot be read produces a change, so only the
    // first of these three announcements arrives.
    registry.notifyStateChanged("kiv.unknown");
    app->failure = KivAppControlError::actionFailed("read", "busy");
    registry.notifyStateChanged("kiv.memory");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].appId, "kiv.memory");
    EXPECT_EQ(seen[0].state, (KivAppState { { "count", 3 } }));

    handle.reset();
    // Cleared so that the silence below can only come from the dropped handle, not from a failing
    // read.
    app->failure.reset();
    registry.notifyStateChanged("kiv.memory");
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Creations3DRendererRegistryTest, BuildersAreFoundByExactMediaType)
{
    Creations3DRendererRegistry renderers;
    // Counts builder runs: asking hasBuilder or requesting an unregistered type must not run the
    // builder.
    int calls = 0;
    renderers.registerBuilder("model/gltf", [&](const std::string& id) -> std::optional<std::string> {
        ++calls;
        return "<html>" + id + "</html>";
    });
    EXPECT_TRUE(renderers.hasBuilder("model/gltf"));
    EXPECT_FALSE(renderers.hasBuilder("MODEL/GLTF"));
    EXPECT_EQ(renderers.htmlFor("model/gltf", "c1"), "<html>c1</html>");
    EXPECT_EQ(renderers.htmlFor("image/png", "c1"), std::nullopt);
    EXPECT_EQ(calls, 1);
}
