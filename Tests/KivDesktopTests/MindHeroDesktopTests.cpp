// The Mind page's hero rows in the running desktop, on a fresh profile whose
// library holds the seeds (technical, identity and system scrolls, each
// naming entities), a creative session and a fact that names nothing: each
// row counts a category the store holds and the rows add up to the total
// above them, and the Entities and Creative rows, clicked with the X
// server's own pointer, open the editor on the scrolls they count.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMind/MindPageModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kCreativeSession = "The user picked the teal palette for the festival poster and turned down the orange one";
constexpr std::string_view kPlainFact = "The recycling bin goes out on Tuesday evenings";

class MindHeroDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && s_program->passSplash());
        ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning() && app.core().controls.get("kiv.memory"); }));
        // The army seeds the empty library once it runs.
        ASSERT_TRUE(waitFor([] { return stats().value("army", nlohmann::json::object()).value("isRunning", false); }, std::chrono::seconds(60)));
        ASSERT_TRUE(waitFor([] { return stats().value("total_memories", 0) >= 7; }, std::chrono::seconds(60)));
        teach({ { "text", kCreativeSession }, { "category", "creative_session" }, { "entities", { "festival poster" } } });
        teach({ { "text", kPlainFact }, { "category", "fact" } });
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* window() { return s_program->mainWindow(); }
    static nlohmann::json answer(const std::string& path)
    {
        auto got = fetch(s_program->app->core().inApp.request("GET", path));
        return got && got->status == 200 ? nlohmann::json::parse(got->body, nullptr, false) : nlohmann::json::object();
    }
    static nlohmann::json stats() { return answer("/v1/memory/stats"); }
    static void teach(const nlohmann::json& scroll)
    {
        // With the launch's in-app token, as the desktop's own clients write.
        auto taught = fetch(s_program->app->core().inApp.request("POST", "/v1/zuz/teach", scroll.dump()));
        ASSERT_TRUE(taught && taught->status == 200) << (taught ? taught->body : taught.error().message);
    }
    static QString textOf(const QString& name)
    {
        auto* found = program().item(name.toUtf8().constData());
        return found ? found->property("text").toString() : QString("(no %1)").arg(name);
    }
    // The X pointer on the item, once the page has it in view and still.
    static void clickOnScreen(QQuickItem* item)
    {
        ASSERT_TRUE(waitUntilPlaced(window(), item)) << (item ? item->objectName().toStdString() : "no item");
        ASSERT_NO_FATAL_FAILURE(clickOnX(window(), item));
    }
    static std::set<std::string> entryTexts(memoryeditor::MemoryEditorModel& editor)
    {
        std::set<std::string> texts;
        for (const auto& entry : editor.viewModel().entries())
            texts.insert(entry.text);
        return texts;
    }

    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(MindHeroDesktopTest, EveryCategoryHasARowTheRowsAddUpAndEntitiesAndCreativeOpenWhatTheyCount)
{
    const auto stored = stats();
    const auto categories = stored.value("categories", nlohmann::json::object());
    ASSERT_EQ(categories.value("creative_session", 0), 1) << stored.dump();
    ASSERT_GE(categories.value("technical", 0), 1) << "the seeds are in: " << stored.dump();
    ASSERT_FALSE(categories.contains("episode")) << "no chat was held";

    auto* tile = program().item("dockTile_kiv.memory");
    ASSERT_TRUE(program().scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window(), tile));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = program().item("kiv.mind.view")) && view->isVisible(); }));
    auto* page = qobject_cast<mind::MindPageModel*>(view->property("model").value<QObject*>());
    auto* editor = page ? qobject_cast<memoryeditor::MemoryEditorModel*>(page->memoryEditor()) : nullptr;
    ASSERT_TRUE(page && editor);
    // The message row would lie over the page's lower half.
    qobject_cast<DesktopState*>(window()->property("desktop").value<QObject*>())->setDrawerHeight(0);

    // One row per category the store holds, each showing its count, and the
    // category rows add up to the total above them.
    const auto total = stored.value("total_memories", std::int64_t { -1 });
    ASSERT_TRUE(waitFor([&] { return textOf("kiv.mind.hero.total") == QString::number(total); })) << textOf("kiv.mind.hero.total").toStdString();
    std::int64_t shownSum = 0;
    for (const auto& [category, count] : categories.items()) {
        const auto key = category == "creative_session" ? QString("creative") : QString::fromStdString(category);
        ASSERT_TRUE(waitFor([&] { return textOf("kiv.mind.hero.value." + key) == QString::number(count.get<std::int64_t>()); }))
            << category << ": " << textOf("kiv.mind.hero.value." + key).toStdString();
        shownSum += count.get<std::int64_t>();
    }
    EXPECT_EQ(shownSum, total);
    EXPECT_EQ(textOf("kiv.mind.hero.value.entity"), QString::number(stored.value("entity_count", -1)));
    auto* card = program().item("kiv.mind.heroCard");
    ASSERT_TRUE(waitUntilPlaced(window(), card));
    const auto hero = grabXScreen();
    keepXScreen(hero, "mind-hero-rows-add-up");
    const auto read = lettersOf(readText(hero, onXScreen(*window(), *card).intersected(hero.rect())));
    for (const auto* label : { "technical", "identity", "system", "creative" })
        EXPECT_NE(read.find(label), std::string::npos) << label << " in: " << read;

    // Creative lists the creative session, its own category.
    ASSERT_NO_FATAL_FAILURE(clickOnScreen(program().item("kiv.mind.hero.row.creative")));
    ASSERT_TRUE(waitFor([&] { return editor->categoryFilter() == "creative_session" && !editor->isLoading() && editor->entryCount() == 1; }))
        << editor->categoryFilter().toStdString() << " " << editor->entryCount();
    EXPECT_EQ(entryTexts(*editor), std::set<std::string> { std::string(kCreativeSession) });
    EXPECT_EQ(textOf("kiv.memoryEditor.total"), "1 total");
    auto* list = program().item("kiv.memoryEditor.list");
    ASSERT_TRUE(waitUntilPlaced(window(), list));
    const auto creative = grabXScreen();
    keepXScreen(creative, "mind-hero-creative-opens-its-sessions");
    EXPECT_TRUE(showsText(creative, onXScreen(*window(), *list).intersected(creative.rect()), "teal palette")) << "the session's row is on the screen";

    // Entities lists the scrolls that name an entity, of every category, and
    // leaves out the fact that names none.
    const auto named = answer("/v1/zuz/browse?limit=500&withEntities=true").value("total", std::int64_t { -1 });
    ASSERT_GE(named, 8) << "the seeds and the creative session name entities";
    ASSERT_NO_FATAL_FAILURE(clickOnScreen(program().item("kiv.mind.hero.row.entity")));
    ASSERT_TRUE(waitFor([&] { return editor->showsEntityScrolls() && !editor->isLoading() && editor->entryCount() == named; }))
        << editor->entryCount() << " of " << named;
    const auto texts = entryTexts(*editor);
    EXPECT_TRUE(texts.contains(std::string(kCreativeSession)));
    EXPECT_FALSE(texts.contains(std::string(kPlainFact)));
    EXPECT_EQ(editor->categoryLabel(), "Naming entities");
    EXPECT_EQ(textOf("kiv.memoryEditor.total"), QString("%1 total").arg(named));
    ASSERT_TRUE(waitUntilPlaced(window(), list));
    keepXScreen(grabXScreen(), "mind-hero-entities-open-the-scrolls-naming-them");

    // A category that holds nothing says so, not that the library is empty.
    editor->showCategory("episode");
    ASSERT_TRUE(waitFor([&] { return editor->categoryFilter() == "episode" && !editor->isLoading() && editor->entryCount() == 0; }));
    EXPECT_EQ(textOf("kiv.memoryEditor.emptyText"), "No scrolls in this category.");
}

} // namespace
} // namespace kiv::desktop::test
