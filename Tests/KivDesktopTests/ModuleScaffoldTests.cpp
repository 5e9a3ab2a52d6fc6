// Each of the three draft scaffolds, as the desktop program creates it from
// a name or a canvas page, publishes into a signed bundle, passes the store
// install gate, builds against this build's host SDK, loads into the
// program and registers its app; the plain one shows its name on the
// theme's canvas colour.

#include "DesktopTestSupport.h"
#include "ModuleBuildLimit.h"

#include "KivDesktop/Shell/DesktopApp.h"
#include "RunningDesktop.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivTestSupport/TempDir.h"
#include "KivTheme/Theme.h"
#include "KivTheme/ThemeEnvironment.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace kiv::desktop::test {
namespace {

struct Scaffold {
    std::string name;
    std::optional<std::string> page;
    std::string type;
};

TEST(ModuleScaffoldTest, EachScaffoldBuildsLoadsAndRegistersItsApp)
{
    kiv::test::TempDir home;
    kiv::test::ScopedEnv sdk("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR);
    application();
    auto options = desktopOptions({ .root = home.path() });
    auto program = std::make_unique<KivDesktopApp>(std::move(options));
    ASSERT_TRUE(program->forge().modules());
    auto& store = program->forge().services().draftStore();

    const Scaffold scaffolds[] = {
        // A quote, a backslash and a line break in the name still compile.
        { "Weather \"Orb\" \\\nTwo", std::nullopt, "WeatherOrbTwoApp" },
        { "Canvas Page", "<html><body><p>)kiv0\" stays inside</p></body></html>", "CanvasPageApp" },
        { "Big Canvas", "<html><body>" + std::string(50'001, 'x') + "</body></html>", "BigCanvasApp" },
    };
    std::string plainAppId;
    for (const auto& scaffold : scaffolds) {
        auto draft = scaffold.page ? store.create(scaffold.name, std::nullopt, *scaffold.page) : store.create(scaffold.name);
        ASSERT_TRUE(draft) << draft.error().message;
        auto receipt = store.publish(draft->id);
        ASSERT_TRUE(receipt) << receipt.error().message;
        EXPECT_TRUE(program->forge().services().gate().isAcceptable(receipt->manifestPath));

        auto installing = std::async(std::launch::async,
            [&] { return program->forge().modules()->loader().install(receipt->manifestPath, std::string(KIV_HOST_SDK_DIR)); });
        ASSERT_TRUE(waitFor([&] { return installing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kModuleBuildLimit));
        auto installed = installing.get();
        ASSERT_TRUE(installed) << scaffold.type << ": " << installed.error().description();
        EXPECT_EQ(installed->targetAppId, draft->targetAppId);
        if (!scaffold.page)
            plainAppId = draft->targetAppId;

        auto app = program->shell().parts().registry.app(draft->targetAppId);
        ASSERT_TRUE(app) << scaffold.type;
        EXPECT_EQ(app->icon(), scaffold.page ? "doc.richtext" : "shippingbox");
        EXPECT_EQ(app->displayName(), scaffold.page ? scaffold.name : "Weather \"Orb\" \\ Two");
    }

    // The plain scaffold's view, in a window of the program's theme.
    program->shell().parts().theme.setModeName("black");
    auto plain = program->shell().parts().registry.app(plainAppId);
    ASSERT_TRUE(plain);
    auto view = makeAppView(*plain);
    EXPECT_TRUE(view->source().toString().startsWith("data:"));
    auto& engine = program->core().engine;
    engine.addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
    QQmlComponent component(&engine, view->source());
    ASSERT_TRUE(waitFor([&] { return component.status() != QQmlComponent::Loading; }));
    QQuickWindow window;
    window.resize(640, 400);
    theme::ThemeEnvironment::of(&window)->setTheme(&program->shell().parts().theme);
    std::unique_ptr<QObject> root(component.createWithInitialProperties(view->properties()));
    auto* item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(window.width(), window.height()));
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed(); }));
    QTest::qWait(200);
    auto shot = window.grabWindow();
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/module-scaffold-plain.png"));
    // The grab holds 8-bit channels; the theme's colour may round either way.
    auto corner = shot.pixelColor(4, 4);
    auto canvas = program->shell().parts().theme.canvasBackground();
    EXPECT_LE(std::abs(corner.red() - canvas.red()) + std::abs(corner.green() - canvas.green()) + std::abs(corner.blue() - canvas.blue()), 3)
        << corner.name().toStdString() << " vs " << canvas.name().toStdString();
    auto texts = item->findChildren<QQuickItem*>();
    bool titleShown = std::any_of(texts.begin(), texts.end(), [](QQuickItem* text) {
        return text->property("text").toString() == QStringLiteral("Weather \"Orb\" \\ Two");
    });
    EXPECT_TRUE(titleShown);
}

} // namespace
} // namespace kiv::desktop::test
