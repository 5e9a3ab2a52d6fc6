// The desktop program hands its stored dock settings to a dock made in its
// own QML engine.

#include "DesktopTestSupport.h"

#include "RunningDesktop.h"
#include "KivDockQt/DockSettings.h"
#include "KivTestSupport/TempDir.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace kiv::desktop::test {
namespace {

// The scene never defines dockSettings: the name has to come from the program's engine, and that
// is the wiring under test. The one app gives the dock something to show.
constexpr const char* kDockScene = R"(
import QtQuick
import Kiv.Dock
DockView {
    width: 400
    height: 300
    apps: ListModel { Component.onCompleted: append({ id: "a", displayName: "Alpha", icon: "star" }) }
    position: dockSettings.position
    iconSize: dockSettings.iconSize
    autoHide: dockSettings.autoHide
    magnification: dockSettings.magnification
}
)";

// An empty field means the key is never written, so the program falls back to its default.
struct StoredDock {
    std::optional<std::string> position;
    std::optional<double> iconSize;
    std::optional<bool> autoHide;
    std::optional<double> magnification;
};

// What the dock should end up with, after case folding and clamping, not what was stored.
struct Expected {
    const char* edge;
    double iconSize;
    bool autoHide;
    double magnification;
};

std::unique_ptr<KivDesktopApp> programWith(const kiv::test::TempDir& home, const StoredDock& stored)
{
    application();
    defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv.json");
    if (stored.position)
        (void)settings.setString(dock::DockSettings::kPositionKey, *stored.position);
    if (stored.iconSize)
        (void)settings.setDouble(dock::DockSettings::kIconSizeKey, *stored.iconSize);
    // This asks whether a value was given, not whether it is true: the second case's false is
    // still written.
    if (stored.autoHide)
        (void)settings.setBool(dock::DockSettings::kAutoHideKey, *stored.autoHide);
    if (stored.magnification)
        (void)settings.setDouble(dock::DockSettings::kMagnificationKey, *stored.magnification);
    // The same root holds the file just written, so the settings must be stored before the program
    // is made.
    auto options = desktopOptions({ .root = home.path() });
    return std::make_unique<KivDesktopApp>(std::move(options));
}

TEST(DockWiringTest, TheProgramsDockSettingsReachADockInItsEngine)
{
    // Nothing stored gives the defaults, "Left" is read as "left", and values over the limit are
    // cut: size 50 becomes 40 and magnification 3 becomes 2.5.
    const std::pair<StoredDock, Expected> cases[] = {
        { {}, { "left", 20, true, 1.6 } },
        { { "Left", 32, false, 2 }, { "left", 32, false, 2 } },
        { { "bottom", 50, true, 3 }, { "bottom", 40, true, 2.5 } },
    };
    for (const auto& [stored, expected] : cases) {
        // A new home for each case keeps stored keys from leaking into the next. Declared before
        // the program, it outlives it.
        kiv::test::TempDir home;
        auto program = programWith(home, stored);
        auto& settings = program->shell().parts().dockSettings;
        EXPECT_EQ(settings.position().toStdString(), expected.edge);

        auto& engine = program->core().engine;
        // The import path must be set before setData(), which compiles the scene and resolves
        // Kiv.Dock.
        engine.addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QQmlComponent component(&engine);
        component.setData(kDockScene, QUrl());
        // Declared after the program, so the dock is destroyed before the engine it runs in.
        std::unique_ptr<QObject> dock(component.create());
        ASSERT_TRUE(dock) << component.errorString().toStdString();
        EXPECT_EQ(dock->property("edge").toString().toStdString(), expected.edge);
        EXPECT_DOUBLE_EQ(dock->property("clampedIconSize").toDouble(), expected.iconSize);
        EXPECT_DOUBLE_EQ(dock->property("clampedMagnification").toDouble(), expected.magnification);
        auto* state = dock->property("dockState").value<QObject*>();
        ASSERT_TRUE(state);
        // Auto-hide hides the strip as the dock comes on screen.
        EXPECT_EQ(state->property("isRevealed").toBool(), !expected.autoHide);
    }
}

} // namespace
} // namespace kiv::desktop::test
