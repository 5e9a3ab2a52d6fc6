// The Wiki app in the running desktop under Xvfb, the brain in the process:
// its registration traced step by step, the dock opening its grid of cards
// over the real routes, a card's sheet editing its scroll, and the panel
// "What Kiv Knows".

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Wiki/WikiAssembly.h"
#include "KivTheme/Theme.h"
#include "KivWiki/WikiAppModel.h"
#include "ShellProgram.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kWikiToken = "wiki-test-token";

std::vector<std::string> wikiTraceLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        auto tag = line.find("] [Wiki] ");
        if (tag != std::string::npos)
            lines.push_back(line.substr(tag + 9));
    }
    return lines;
}

// What the test does as a person: a click on an item, keys typed.
struct WikiPerson {
    static void typeInto(QWindow* window, std::string_view text)
    {
        for (char key : text)
            QTest::keyClick(window, key);
    }
    static void click(QQuickWindow* window, QQuickItem* item);
};

void WikiPerson::click(QQuickWindow* window, QQuickItem* item)
{
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
    ASSERT_TRUE(waitForFrame(window));
    auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

TEST(WikiRegistrationTest, TheRegistrationTracesFiveStepsAndInstallsTheApp)
{
    ShellProgram program;
    auto& registry = program.app->shell().parts().registry;
    ASSERT_TRUE(waitFor([&] { return registry.app(kWikiAppID) != nullptr; }));
    auto app = registry.app(kWikiAppID);
    EXPECT_EQ(app->displayName(), "Wiki");
    EXPECT_EQ(app->icon(), "books.vertical.fill");
    EXPECT_FALSE(app->isRemovable());
    EXPECT_TRUE(registry.installedIDs().contains(kWikiAppID));

    auto tracePath = program.home.path() + "/state/kiv-debug.log";
    ASSERT_TRUE(waitFor([&] { return wikiTraceLines(tracePath).size() >= 5; }));
    auto lines = wikiTraceLines(tracePath);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("registerWikiApp called (memoryStore=")) << lines[0];
    EXPECT_EQ(lines[1], "WikiApp instance created (id=ai.qavo.apps.knowledge-wiki)");
    EXPECT_EQ(lines[2], "registry.register returned");
    EXPECT_EQ(lines[3], "ensureCoreInstalled returned");
    EXPECT_EQ(lines[4], "Verify: registry.app(id) != nil \u2192 true, installed.contains \u2192 true");

    program.relaunch();
    ASSERT_TRUE(waitFor([&] { return wikiTraceLines(tracePath).size() >= 10; }));
    EXPECT_EQ(wikiTraceLines(tracePath).size(), 10u) << "a second launch appends";
}

TEST(WikiDesktopTest, TheDockOpensTheGridWhoseCardIsEditedAndFoundAgain)
{
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", std::string(kWikiToken));
    ShellProgram program;
    ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    const std::vector<std::string> texts { "Ada keeps her sailing boat at the north pier", "Grace drinks green tea every morning at seven",
        "The spare house key hangs behind the blue shed door" };
    for (const auto& text : texts) {
        auto added = gateway(*program.app, "POST", "/v1/memory/add", nlohmann::json { { "text", text }, { "category", "note" } }.dump());
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }

    auto* window = program.mainWindow();
    // The person scrolls the dock to the tile, then clicks it.
    ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }));
    ASSERT_TRUE(waitFor([&] { return program.item("dockTile_ai.qavo.apps.knowledge-wiki"); }));
    auto* tile = program.item("dockTile_ai.qavo.apps.knowledge-wiki");
    auto* scroller = program.item("dockScroller");
    ASSERT_TRUE(scroller);
    auto* content = scroller->property("contentItem").value<QQuickItem*>();
    const auto at = tile->mapToItem(content, QPointF(0, 0));
    scroller->setProperty("contentY", std::clamp(at.y() - 40, 0.0, std::max(0.0, content->height() - scroller->height())));
    WikiPerson::click(window, tile);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = program.item("kiv.wiki.view")) != nullptr && view->isVisible(); })) << "the grid, not the placeholder";
    auto* model = qobject_cast<wiki::WikiAppModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(model);
    auto cardWith = [&](std::string_view text) -> QQuickItem* {
        for (int row = 0; row < model->cardCount(); ++row) {
            auto* card = findItem(view, QStringLiteral("kiv.wiki.card.%1").arg(row));
            auto* body = card ? findItem(card, "kiv.wiki.cardBody") : nullptr;
            if (body && body->property("text").toString().toStdString() == text)
                return card;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return !model->isLoading() && cardWith(texts[0]) && cardWith(texts[1]) && cardWith(texts[2]); }))
        << model->subtitle().toStdString() << " " << model->error().toStdString();

    QDir().mkpath("screenshots");
    auto& theme = program.app->shell().parts().theme;
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        QTest::qWait(150);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/wiki-grid-%1.png").arg(mode)));
    }

    WikiPerson::click(window, cardWith(texts[1]));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.wiki.detailEdit") && program.item("kiv.wiki.detailEdit")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.wiki.detailEdit"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.memoryEditor.editText") && program.item("kiv.memoryEditor.editText")->isVisible(); }));
    WikiPerson::click(window, program.item("kiv.memoryEditor.editText"));
    QTest::keyClick(static_cast<QWindow*>(window), Qt::Key_End, Qt::ControlModifier);
    WikiPerson::typeInto(window, " and oolong on Fridays");
    WikiPerson::click(window, program.item("kiv.memoryEditor.editSave"));
    ASSERT_TRUE(waitFor([&] {
        auto* save = program.item("kiv.memoryEditor.editSave");
        return !save || !save->isVisible();
    }));

    WikiPerson::click(window, program.item("kiv.wiki.search"));
    WikiPerson::typeInto(window, "oolong");
    program.clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitFor([&] { return !model->isLoading() && cardWith(texts[1] + " and oolong on Fridays"); }))
        << model->subtitle().toStdString();

    WikiPerson::click(window, program.item("kiv.wiki.knowledgeButton"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.knowledge.title") && program.item("kiv.knowledge.title")->isVisible(); }));
    EXPECT_EQ(program.item("kiv.knowledge.title")->property("text").toString(), "What Kiv Knows");
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        QTest::qWait(150);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/wiki-knowledge-%1.png").arg(mode)));
    }
    theme.setModeName("black");
}

} // namespace
} // namespace kiv::desktop::test
