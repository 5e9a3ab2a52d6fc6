// The views that show what usage.db, research.db and the picture library's
// library.db hold, each over a file that cannot be read: opened from the
// dock with the X pointer and keyboard as a person opens them, each says on
// the X screen which file it is, why it cannot be read and what to do, where
// its figures or pictures would be, never zeros or "no creations yet".

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivDesktop/Chrome/ChromeAssembly.h"
#include "KivDesktop/Chrome/TitleBarAccessory.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

constexpr int kBadStoreBytes = 64 * 1024;

void writeBadStore(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::mt19937 bytes(304);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (int at = 0; at < kBadStoreBytes; ++at)
        file.put(static_cast<char>(bytes() & 0xff));
}

class StoreStateViews {
public:
    StoreStateViews()
        : program([](DesktopOptions& options) {
            const auto& data = *options.dataDirectory;
            writeBadStore(data + "/usage/usage.db");
            writeBadStore(data + "/research.db");
            std::filesystem::create_directories(data + "/Kiv/ImageLibrary/library.db");
        })
    {
    }

    QQuickWindow* window() const { return program.mainWindow(); }

    // The shown item of that name (a section a key replaced stays in the
    // tree, hidden, until it is deleted).
    QQuickItem* shown(const QString& name) const
    {
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* root) -> QQuickItem* {
            if (!root || !root->isVisible())
                return nullptr;
            if (root->objectName() == name)
                return root;
            for (auto* child : root->childItems())
                if (auto* found = find(child))
                    return found;
            return nullptr;
        };
        return window() ? find(window()->contentItem()) : nullptr;
    }

    void openFromDock(const std::string& appID)
    {
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = program.item(("dockTile_" + appID).c_str())) != nullptr; })) << appID;
        ASSERT_TRUE(program.scrollDockTo(tile)) << appID;
        ASSERT_NO_FATAL_FAILURE(clickOnX(window(), tile));
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID() == appID; }))
            << program.app->shell().parts().appHost.activeAppID().value_or("no app");
    }

    // Settings from the dock (unless it is in front), the query typed into
    // its search, and the section opened by a click on its header.
    void openSection(const QString& id, const QString& query)
    {
        if (program.app->shell().parts().appHost.activeAppID() != "kiv.settings") {
            ASSERT_NO_FATAL_FAILURE(openFromDock("kiv.settings"));
        }
        QQuickItem* search = nullptr;
        ASSERT_TRUE(waitFor([&] { return (search = shown("kiv.settings.search")) != nullptr; }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(window(), search));
        ASSERT_TRUE(waitFor([&] { return search->hasActiveFocus(); }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a", "BackSpace" }));
        // The letters are typed after the earlier query has gone from the field.
        ASSERT_TRUE(waitFor([&] { return search->property("text").toString().isEmpty(); })) << search->property("text").toString().toStdString();
        ASSERT_EQ(typeIntoOnX(search, query), "");
        QQuickItem* section = nullptr;
        ASSERT_TRUE(waitFor([&] { return (section = shown("kiv.settings.section." + id)) != nullptr; })) << id.toStdString();
        if (!section->property("expanded").toBool()) {
            auto* header = shown("kiv.settings.section." + id + ".header");
            ASSERT_TRUE(header);
            ASSERT_NO_FATAL_FAILURE(clickOnX(window(), header));
        }
        ASSERT_TRUE(waitFor([&] { return section->property("expanded").toBool() && section->property("settled").toBool(); })) << id.toStdString();
    }

    ShellProgram program;
};

TEST(StoreStateViewsDesktopTest, EachViewOfABadStoreNamesItsFileCauseAndFixOnTheXScreen)
{
    StoreStateViews desk;
    ASSERT_TRUE(desk.program.passSplash());
    ASSERT_TRUE(waitFor([&] { return desk.program.app->brainHost().isRunning(); }));
    desk.program.clock.advance(DesktopAppHost::kBootGuardHold);

    struct View {
        const char* name;
        std::function<void()> open;
        // Where the view's figures or pictures would be.
        const char* line;
        const char* error;
        const char* fix;
        // What the view shows of an empty store, which it must not show here.
        std::vector<const char*> emptyShows;
        // Figures of an empty store, read as they are written where the
        // view (`figuresIn`) shows.
        std::vector<const char*> emptyFigures = {};
        const char* figuresIn = nullptr;
    };
    const std::vector<View> views {
        { "usage", [&] { desk.openSection("usage", "usage"); }, "kiv.settings.usage.ledgerLine", "usage.db cannot be read",
            "restore it from a backup in backups/usage", { "30-DAY DAILY COST", "30d cost", "CLAUDE CODE BUDGET" }, { "$0.00" }, "kiv.settings.usage" },
        { "self-healing", [&] { desk.openSection("selfHealing", "self heal"); }, "kiv.settings.selfHealing.storeLine", "research.db cannot be read",
            "restore it from a backup in backups/research", { "No proposals yet", "Latest cycle" } },
        { "creations", [&] { desk.openFromDock("ai.qavo.apps.creations"); }, "kiv.creations.storeLine", "library.db cannot be read: it is a directory",
            "move the directory out of the data folder", { "No creations yet", "0 images" } },
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        ASSERT_NO_FATAL_FAILURE(view.open());
        QQuickItem* line = nullptr;
        ASSERT_TRUE(waitFor([&] { return (line = desk.shown(view.line)) != nullptr && line->width() > 0; }));
        ASSERT_NO_FATAL_FAILURE(bringIntoViewOnX(desk.window(), line));
        const auto area = onXScreen(*desk.window(), *line).adjusted(-4, -4, 4, 4);
        auto screen = xScreenShowing(desk.window(), area, view.error);
        keepXScreen(screen, QStringLiteral("x-screen-bad-store-%1").arg(QString::fromLatin1(view.name)));
        EXPECT_TRUE(showsText(screen, area, view.fix)) << readText(screen, area);
        const auto whole = onXScreen(*desk.window(), *desk.window()->contentItem()).intersected(screen.rect());
        const auto read = lettersOf(readText(screen, whole));
        for (const auto* empty : view.emptyShows)
            EXPECT_EQ(read.find(lettersOf(empty)), std::string::npos) << "the view shows \"" << empty << "\": " << read;
        if (view.figuresIn) {
            const auto shownView = onXScreen(*desk.window(), *desk.shown(view.figuresIn)).intersected(whole);
            const auto viewWords = readText(screen, shownView);
            for (const auto* figure : view.emptyFigures)
                EXPECT_EQ(viewWords.find(figure), std::string::npos) << "the view shows \"" << figure << "\": " << viewWords;
        }
    }

    // The title bar's cost shows no figure over the ledger it cannot read:
    // a sum of nothing would read as money not spent. Its help says why.
    auto& accessory = desk.program.app->chrome().titleBarAccessory();
    EXPECT_TRUE(waitFor([&] { return accessory.costLabel() == QString::fromUtf8("Cost \u2014"); })) << accessory.costLabel().toStdString();
    EXPECT_TRUE(accessory.costHelp().contains("usage.db cannot be read")) << accessory.costHelp().toStdString();
    auto* cost = desk.shown("kiv.titlebar.cost");
    ASSERT_TRUE(cost);
    const auto area = onXScreen(*desk.window(), *cost).adjusted(-4, -4, 4, 4);
    auto screen = xScreenShowing(desk.window(), area, "Cost");
    keepXScreen(screen, QStringLiteral("x-screen-bad-store-title-bar-cost"));
    EXPECT_EQ(readText(screen, area).find('$'), std::string::npos) << readText(screen, area);
}

} // namespace
} // namespace kiv::desktop::test
