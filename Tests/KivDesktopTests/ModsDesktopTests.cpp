// The Mods app in the running desktop under Xvfb: the dock opens it on
// "Your Mods", the assistant reads and switches its tab over the forge's MCP
// route, the Store tab lists its curated modules as tiles sorted by name, and
// the person's search narrows them.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivVirUrodo/RemoteCatalogStore.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::desktop::test {
namespace {

using mods::StoreBrowserModel;

// The store's catalogue as its site serves it: three public modules this
// machine has no app for, the web designer it has, and one coming soon.
constexpr std::string_view kCatalogue = R"({
  "version": 2,
  "curation": ["ai.qavo.apps.weather", "ai.qavo.apps.notes", "ai.qavo.apps.webdesigner", "ai.qavo.apps.radio"],
  "mods": {
    "ai.qavo.apps.weather": {"displayName": "Weather", "icon": "cloud", "status": "public", "description": "Forecasts for the places you follow."},
    "ai.qavo.apps.notes": {"displayName": "Notes", "icon": "star", "status": "public", "description": ""},
    "ai.qavo.apps.webdesigner": {"displayName": "Web Designer", "icon": "globe", "status": "public", "description": ""},
    "ai.qavo.apps.radio": {"displayName": "Radio", "icon": "star", "status": "comingSoon", "description": "Stations from everywhere."}
  }
})";

class ModsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& host = program.app->shell().parts().appHost;
        ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    }

    nlohmann::json tool(const std::string& name, const nlohmann::json& arguments) const
    {
        auto parsed = nlohmann::json::parse(toolText(name, arguments), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json();
    }
    std::string toolText(const std::string& name, const nlohmann::json& arguments) const
    {
        return forgeToolText(fetch(forgeToolRequest(port, name, arguments)));
    }

    void click(QQuickItem* item)
    {
        auto* window = program.mainWindow();
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        window->update();
        ASSERT_TRUE(waitFor([&] { return !frames.isEmpty(); }));
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    }

    void type(std::string_view text)
    {
        for (char key : text)
            QTest::keyClick(program.mainWindow(), key);
    }

    // The person scrolls the dock to the Mods tile and clicks it.
    StoreBrowserModel* openFromTheDock()
    {
        [&] {
            ASSERT_TRUE(waitFor([&] { return program.item("dockTile_kiv.virurodo"); }));
            auto* tile = program.item("dockTile_kiv.virurodo");
            auto* scroller = program.item("dockScroller");
            ASSERT_TRUE(scroller);
            auto* content = scroller->property("contentItem").value<QQuickItem*>();
            const auto at = tile->mapToItem(content, QPointF(0, 0));
            scroller->setProperty("contentY", std::clamp(at.y() - 40, 0.0, std::max(0.0, content->height() - scroller->height())));
            click(tile);
        }();
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = program.item("kiv.virurodo.view")) != nullptr && view->isVisible(); }))
            return nullptr;
        return qobject_cast<StoreBrowserModel*>(view->property("model").value<QObject*>());
    }

    std::vector<std::string> shownIDs(StoreBrowserModel& model) const
    {
        std::vector<std::string> ids;
        for (const auto& module : model.rows())
            ids.push_back(module.id);
        return ids;
    }

    void shoot(const char* name)
    {
        QDir().mkpath("screenshots");
        auto& theme = program.app->shell().parts().theme;
        for (const auto* mode : { "white", "black" }) {
            theme.setModeName(mode);
            QTest::qWait(150);
            EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString("screenshots/mods-%1-%2.png").arg(name, mode)));
        }
    }

    kiv::test::TestHttpServer site { kiv::test::Transport::tls };
    std::uint16_t port { 0 };
    ShellProgram program { [this](DesktopOptions& options) {
        site.reply("GET", "/catalog.json", kiv::test::ScriptedReply { .body = std::string(kCatalogue) });
        options.storeCatalogueURL = site.url("/catalog.json");
        options.storeCatalogueCAFile = site.caFile();
        port = options.port;
    } };
};

TEST_F(ModsDesktopTest, TheDockOpensYourModsAndTheAssistantSwitchesToTheStore)
{
    auto& registry = program.app->shell().parts().registry;
    EXPECT_NE(dynamic_cast<ControlledApp*>(registry.app("kiv.virurodo").get()), nullptr) << "the Mods app, not a stand-in";

    // Before any view published, the control answers its first snapshot.
    auto before = tool("app_get", { { "app_id", "kiv.virurodo" } });
    EXPECT_EQ(before["state"].dump(), R"({"count":0,"hoveredID":null,"modules":[],"tab":"yours"})") << before.dump();

    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->tab(), "yours");
    ASSERT_TRUE(waitFor([&] { return tool("app_get", { { "app_id", "kiv.virurodo" } })["state"]["count"] == model->totalCount(); }));
    EXPECT_GT(model->count(), 0);
    EXPECT_TRUE(program.item("kiv.virurodo.tile.kiv.virurodo")) << "Mods lists itself among Your Mods";

    auto switched = tool("app_invoke", { { "app_id", "kiv.virurodo" }, { "action", "switch_tab" }, { "args", { { "tab", "store" } } } });
    ASSERT_TRUE(switched.is_object()) << switched.dump();
    ASSERT_TRUE(waitFor([&] { return model->tab() == "store"; }));
    ASSERT_TRUE(waitFor([&] { return tool("app_get", { { "app_id", "kiv.virurodo" } })["state"]["tab"] == "store"; }));

    // The Store lists the catalogue's curated modules, by name, once the
    // catalogue fetched when the view was shown has landed.
    const std::vector<std::string> curated { "ai.qavo.apps.notes", "ai.qavo.apps.radio", "ai.qavo.apps.weather", "ai.qavo.apps.webdesigner" };
    ASSERT_TRUE(waitFor([&] { return shownIDs(*model) == curated; }))
        << model->count() << " " << program.app->virUrodo().catalogue().lastFetchError().value_or("no fetch error");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner") != nullptr; }));
    auto* weather = program.item("kiv.virurodo.tile.ai.qavo.apps.weather");
    auto* radio = program.item("kiv.virurodo.tile.ai.qavo.apps.radio");
    auto* webDesigner = program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner");
    ASSERT_TRUE(weather && radio && webDesigner);
    EXPECT_EQ(findItem(weather, "kiv.virurodo.tile.name")->property("text").toString(), "Weather");
    EXPECT_LT(weather->mapToScene({}).x(), webDesigner->mapToScene({}).x());
    EXPECT_EQ(findItem(radio, "kiv.virurodo.tile.badgeText")->property("text").toString(), "SOON");
    EXPECT_FALSE(findItem(webDesigner, "kiv.virurodo.tile.badge")->isVisible());
    EXPECT_EQ(findItem(webDesigner, "kiv.virurodo.tile.price")->property("text").toString(), "Free");
    shoot("store");

    // Hovering a tile fills the preview; leaving every tile brings the welcome back.
    auto previewText = [&](const char* name) {
        auto* item = program.item(name);
        return item ? item->property("text").toString() : QString("<no %1>").arg(name);
    };
    EXPECT_EQ(previewText("kiv.virurodo.preview.title"), "Vir Urodo");
    EXPECT_EQ(previewText("kiv.virurodo.preview.description"), "Browse modules built for Kiv. Hover any tile to preview.");
    auto* window = program.mainWindow();
    QTest::mouseMove(window, webDesigner->mapToScene(QPointF(webDesigner->width() / 2, 40)).toPoint());
    ASSERT_TRUE(waitFor([&] { return previewText("kiv.virurodo.preview.title") == "Web Designer"; }));
    EXPECT_EQ(previewText("kiv.virurodo.preview.reviewCount"), "No reviews yet");
    EXPECT_EQ(previewText("kiv.virurodo.preview.identifier"), "ai.qavo.apps.webdesigner");
    shoot("preview");
    QTest::mouseMove(window, QPoint(window->width() - 10, window->height() - 60));
    ASSERT_TRUE(waitFor([&] { return previewText("kiv.virurodo.preview.title") == "Vir Urodo"; }));

    // Outside developer mode a Store tile's menu only opens the module.
    auto itemLabels = model->menuItems("ai.qavo.apps.webdesigner");
    ASSERT_EQ(itemLabels.size(), 1);
    EXPECT_EQ(itemLabels.front().toMap()["label"], "Open Web Designer");
    QTest::mouseClick(window, Qt::RightButton, {}, webDesigner->mapToScene(QPointF(webDesigner->width() / 2, 40)).toPoint());
    ASSERT_TRUE(waitFor([&] { return findItem(window, "kiv.virurodo.tile.menu.open") != nullptr; }));
    EXPECT_EQ(findItem(window, "kiv.virurodo.tile.menu.open")->property("text").toString(), "Open Web Designer");
    EXPECT_EQ(findItem(window, "kiv.virurodo.tile.menu.remove"), nullptr);
    QTest::keyClick(window, Qt::Key_Escape);

    // The refused calls, as the assistant reads them.
    const std::pair<nlohmann::json, std::string> refused[] = {
        { { { "action", "switch_tab" }, { "args", { { "tab", "published" } } } },
            appcontrol::KivAppControlError::outOfRange("tab", "published").description() },
        { { { "action", "switch_tab" }, { "args", { { "tab", 3 } } } },
            appcontrol::KivAppControlError::typeMismatch("tab", "string").description() },
        { { { "action", "Refresh" }, { "args", nlohmann::json::object() } },
            appcontrol::KivAppControlError::unknownAction("Refresh").description() },
    };
    for (auto [call, message] : refused) {
        call["app_id"] = "kiv.virurodo";
        auto text = toolText("app_invoke", call);
        EXPECT_NE(text.find(message), std::string::npos) << text;
    }
    EXPECT_EQ(model->tab(), "store");

    // The person searches: "wea" narrows to Weather, spaces list all.
    click(program.item("kiv.virurodo.search"));
    type("wea");
    ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "wea"; }));
    EXPECT_EQ(shownIDs(*model), (std::vector<std::string> { "ai.qavo.apps.weather" }));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner") == nullptr; }));
    shoot("search");
    click(program.item("kiv.virurodo.search.clear"));
    ASSERT_TRUE(waitFor([&] { return model->searchQuery().isEmpty(); }));
    type("   ");
    ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "   "; }));
    EXPECT_EQ(shownIDs(*model), curated);
}

} // namespace
} // namespace kiv::desktop::test
