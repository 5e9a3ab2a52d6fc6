import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Dock

// The dock's look against its goldens (Tests/KivDockTests/golden; a new
// look is copied there from the build's screenshot folder): a left dock of
// five apps in the white and the glass mode, and a bottom dock magnified
// under the pointer.
Item {
    id: root
    width: 900
    height: 520

    Component { id: appRows; ListModel {} }
    function rowsOf(apps) {
        var rows = appRows.createObject(root)
        for (var app of apps)
            rows.append(app)
        return rows
    }

    readonly property var fiveApps: rowsOf([
        { id: "ai.qavo.apps.chat", displayName: "Chats", icon: "bubble.left.and.bubble.right" },
        { id: "ai.qavo.apps.canvas", displayName: "Canvas", icon: "star" },
        { id: "kiv.agents", displayName: "Agents", icon: "person.2" },
        { id: "kiv.store", displayName: "Vir Urodo Store", icon: "folder" },
        { id: "kiv.mark", displayName: "Kiv", icon: "asset:kiv-mark" },
    ])

    Row {
        id: leftDocks
        Repeater {
            id: scopes
            model: ["white", "glass"]
            ThemeScope {
                required property string modelData
                width: 200
                height: 520
                theme: Theme { mode: modelData }
                Rectangle { anchors.fill: parent; color: parent.theme.canvasBackground }
                DockView {
                    objectName: "leftDock_" + modelData
                    anchors.fill: parent
                    apps: root.fiveApps
                    activeAppID: "ai.qavo.apps.canvas"
                    position: "left"
                    iconSize: 24
                    autoHide: false
                    magnification: 1
                }
            }
        }
    }

    ThemeScope {
        id: bottomScope
        x: 400
        width: 500
        height: 260
        theme: Theme { mode: "black" }
        Rectangle { anchors.fill: parent; color: parent.theme.canvasBackground }
        DockView {
            id: bottomDock
            anchors.fill: parent
            apps: root.fiveApps
            activeAppID: "kiv.agents"
            position: "bottom"
            iconSize: 28
            autoHide: false
            magnification: 2
        }
    }

    TestCase {
        name: "DockScreenshots"
        when: windowShown

        function matchesGolden(image, name) {
            image.save(screenshotDir + "/" + name)
            var difference = goldens.difference(screenshotDir + "/" + name, name)
            verify(difference >= 0 && difference < 0.001, name + " differs from its golden in a share of " + difference)
        }

        function test_leftDocksInWhiteAndGlass() {
            waitForRendering(leftDocks)
            var image = grabImage(leftDocks)
            matchesGolden(image, "dock-left-white-glass.png")
            for (var i = 0; i < scopes.count; ++i) {
                var scope = scopes.itemAt(i)
                var dock = findChild(scope, "leftDock_" + scope.modelData)
                var background = findChild(dock, "dockBackground")
                // Just inside the strip's rounded rectangle, between tiles.
                var p = background.mapToItem(leftDocks, background.width - 3, background.height / 2)
                var expected = Qt.tint(scope.theme.canvasBackground, scope.theme.barBackground)
                var actual = image.pixel(p.x, p.y)
                verify(Math.abs(actual.r - expected.r) < 0.06 && Math.abs(actual.g - expected.g) < 0.06, scope.modelData + " " + actual + " vs " + expected)
            }
            // The asset icon is drawn from the kit's image.
            var mark = findChild(findChild(scopes.itemAt(0), "leftDock_white"), "dockTile_kiv.mark")
            verify(findChild(mark, "appIconImage").found)
        }

        function test_bottomDockMagnifiedUnderThePointer() {
            waitForRendering(bottomDock)
            // The pointer on the third icon's estimated centre along the dock.
            var agents = findChild(bottomDock, "dockTile_kiv.agents")
            var stack = findChild(bottomDock, "dockStack")
            var along = DockKit.estimatedIconCenter(2, 28, "bottom") + DockKit.dockPadding
            var point = stack.mapToItem(bottomDock, along, stack.height / 2)
            mouseMove(bottomDock, point.x, point.y)
            tryVerify(function () { return Math.abs(agents.magnifiedScale - 2) < 1e-3 })
            var neighbour = findChild(bottomDock, "dockTile_kiv.store")
            var expected = DockKit.magnifiedScale(DockKit.estimatedIconCenter(3, 28, "bottom"), along - DockKit.dockPadding, 28, 2)
            tryVerify(function () { return Math.abs(neighbour.magnifiedScale - expected) < 1e-3 })
            verify(expected >= 1 && expected < 2)
            waitForRendering(bottomScope)
            matchesGolden(grabImage(bottomScope), "dock-bottom-magnified.png")
        }
    }
}
