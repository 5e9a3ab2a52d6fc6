import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Dock

// A left dock with auto-hide over a plain work area, and docks built per
// case from the same four apps.
Item {
    id: root
    width: 800
    height: 600

    readonly property var fourApps: [
        { id: "a", displayName: "Alpha", icon: "star" },
        { id: "b", displayName: "Beta", icon: "folder" },
        { id: "c", displayName: "Gamma Ray", icon: "gearshape.fill" },
        { id: "d", displayName: "Delta", icon: "asset:kiv-mark" },
    ]

    // The dock's list model over plain app records.
    Component { id: appRows; ListModel {} }
    function rowsOf(apps) {
        var rows = appRows.createObject(root)
        for (var app of apps)
            rows.append(app)
        return rows
    }

    property var selected: []
    property var reorders: []
    property var removed: []
    property var submitted: []

    function reset() {
        selected = []
        reorders = []
        removed = []
        submitted = []
    }

    Component {
        id: dockComponent
        DockView {
            anchors.fill: parent
            apps: root.rowsOf(root.fourApps)
            activeAppID: "b"
            iconSize: 20
            magnification: 1.6
            selectAction: function (id) { root.selected.push(id) }
            reorderAction: function (ids) { root.reorders.push(ids) }
            removeAction: function (id) { root.removed.push(id) }
            submitToStoreAction: function (id) { root.submitted.push(id) }
        }
    }

    TestCase {
        id: test
        name: "DockView"
        when: windowShown

        // Each dock starts with the pointer away from it.
        function makeDock(properties) {
            reset()
            mouseMove(root, root.width - 1, root.height - 1)
            var dock = createTemporaryObject(dockComponent, root, properties || {})
            verify(dock)
            waitForRendering(dock)
            return dock
        }

        function tile(dock, id) {
            return findChild(dock, "dockTile_" + id)
        }

        function centerIn(dock, item) {
            return item.mapToItem(dock, item.width / 2, item.height / 2)
        }

        function openMenu(dock, id) {
            var target = tile(dock, id)
            mouseClick(target, target.width / 2, target.height / 2, Qt.RightButton)
            var menu = findChild(target, "dockTileMenu")
            tryVerify(function () { return menu.opened })
            return menu
        }

        function menuTexts(menu) {
            var texts = []
            for (var i = 0; i < menu.count; ++i) {
                var item = menu.itemAt(i)
                texts.push(item.objectName === "separator" ? "-" : item.text)
            }
            return texts
        }

        function closeMenu(menu) {
            menu.close()
            tryVerify(function () { return !menu.visible })
        }

        function dragTile(dock, fromID, toID) {
            var from = centerIn(dock, tile(dock, fromID))
            var to = centerIn(dock, tile(dock, toID))
            mousePress(dock, from.x, from.y)
            var steps = 8
            for (var i = 1; i <= steps; ++i)
                mouseMove(dock, from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps + (toID === fromID ? 12 * i / steps : 0))
            mouseRelease(dock, to.x, to.y + (toID === fromID ? 12 : 0))
        }

        function test_autoHideRestsOffTheEdgeTheTriggerRevealsAndTheBandHidesLater() {
            var dock = makeDock()
            var frame = findChild(dock, "dockStripFrame")
            var scroller = findChild(dock, "dockScroller")
            compare(dock.hideOffset.x, -72.6)
            tryCompare(frame, "offsetX", -72.6)
            verify(!dock.dockState.isRevealed)
            // Wholly past the window's edge the tiles are not drawn, nor made
            // before the dock first shows.
            compare(scroller.opacity, 0)
            compare(tile(dock, "a"), null)

            mouseMove(dock, 3, 10)
            verify(dock.dockState.isRevealed)
            compare(scroller.opacity, 1)
            verify(tile(dock, "a"))
            tryCompare(frame, "offsetX", 0)

            mouseMove(dock, 60, 10)
            mouseMove(dock, 300, 10)
            tryVerify(function () { return dock.dockState.hasPendingHide })
            testClock.advance(299)
            verify(dock.dockState.isRevealed)
            testClock.advance(1)
            verify(!dock.dockState.isRevealed)
            tryCompare(frame, "offsetX", -72.6)
            verify(tile(dock, "a"), "made once, the tiles stay")

            // Out of the band and back within 0.3 s: the strip stays.
            mouseMove(dock, 3, 10)
            mouseMove(dock, 300, 10)
            tryVerify(function () { return dock.dockState.hasPendingHide })
            testClock.advance(200)
            mouseMove(dock, 60, 10)
            tryVerify(function () { return !dock.dockState.hasPendingHide })
            testClock.advance(1000)
            verify(dock.dockState.isRevealed)

            // Onto a tile, over the strip and its stack: no hide is pending.
            tryCompare(frame, "offsetX", 0)
            var b = centerIn(dock, tile(dock, "b"))
            mouseMove(dock, 30, b.y)
            mouseMove(dock, b.x, b.y)
            testClock.advance(1000)
            verify(dock.dockState.isRevealed)
            verify(!dock.dockState.hasPendingHide)
            tryVerify(function () { return dock.dockState.cursorAlongAxis !== undefined })
            mouseMove(dock, 300, b.y)
            tryVerify(function () { return dock.dockState.hasPendingHide })
            testClock.advance(300)
            verify(!dock.dockState.isRevealed)
        }

        function test_withoutAutoHideThereAreNoZonesAndHiddenShowsNothing() {
            var dock = makeDock({ autoHide: false })
            verify(dock.dockState.isRevealed)
            compare(dock.hideOffset, Qt.point(0, 0))
            verify(!findChild(dock, "dockTriggerZone").visible)
            verify(!findChild(dock, "dockStayOpenBand").visible)
            dock.autoHide = true
            verify(!dock.dockState.isRevealed)
            dock.position = "hidden"
            verify(!dock.visible)
            dock.position = "Left"
            compare(dock.edge, "left")
        }

        function test_theMenuOffersTheTilesActionsInOrder() {
            var dock = makeDock({ autoHide: false, apps: root.rowsOf(root.fourApps.concat([{ id: "kiv.draft.x", displayName: "Draft", icon: "hammer" }])) })
            var menu = openMenu(dock, "kiv.draft.x")
            compare(menuTexts(menu), ["Open", "Submit to Vir Urodo", "-", "Move to End", "Edit Dock"])
            menu.itemAt(1).triggered()
            compare(root.submitted, ["kiv.draft.x"])
            menu.itemAt(3).triggered()
            compare(root.removed, ["kiv.draft.x"])
            menu.itemAt(4).triggered()
            closeMenu(menu)
            verify(dock.isEditing)

            menu = openMenu(dock, "a")
            compare(menuTexts(menu), ["Open", "-", "Move to End", "Done editing"])
            menu.itemAt(0).triggered()
            compare(root.selected, ["a"])
            closeMenu(menu)

            var bare = makeDock({ autoHide: false, reorderAction: null, removeAction: null, submitToStoreAction: null })
            menu = openMenu(bare, "c")
            compare(menuTexts(menu), ["Open", "-", "Edit Dock"])
            closeMenu(menu)
        }

        function test_dragAOntoCReportsTheNewOrderAfterTheDrop() {
            var dock = makeDock({ autoHide: false, magnification: 1 })
            dragTile(dock, "a", "c")
            compare(tile(dock, "a").lastDropResult !== Qt.IgnoreAction, true)
            // Reported once the drop handling has returned, not inside it.
            compare(root.reorders.length, 0)
            tryVerify(function () { return root.reorders.length === 1 })
            compare(root.reorders[0], ["b", "c", "a", "d"])

            dragTile(dock, "b", "b")
            compare(tile(dock, "b").lastDropResult, Qt.IgnoreAction)
            wait(0)
            compare(root.reorders.length, 1)
        }

        function test_withoutAReorderActionDropsAreRefusedAndEditModeHasNoArrows() {
            var dock = makeDock({ autoHide: false, magnification: 1, reorderAction: null })
            dragTile(dock, "a", "c")
            compare(tile(dock, "a").lastDropResult, Qt.IgnoreAction)
            dock.isEditing = true
            var c = tile(dock, "c")
            verify(!findChild(c, "moveArrows").visible)
            verify(findChild(c, "removeBadge").visible)
        }

        function test_editModeArrowsClicksWiggleDotAndPulse() {
            var dock = makeDock({ autoHide: false, magnification: 1, recentlyInstalledID: "d" })
            var d = tile(dock, "d")
            // The arrival pulse springs the icon to 1.4× as it comes on screen.
            testClock.advance(350)
            fuzzyCompare(d.iconScale, 1.4, 0.01)
            testClock.advance(1200)
            compare(d.pulsePhase, 0)

            dock.isEditing = true
            var b = tile(dock, "b")
            var phases = []
            for (var i = 0; i < 30; ++i) {
                testClock.advance(20)
                phases.push(b.wigglePhase)
            }
            verify(Math.max.apply(null, phases) <= 1.4 && Math.max.apply(null, phases) > 1.3, phases)
            verify(Math.min.apply(null, phases.slice(10)) < 0.1, phases)

            mouseClick(b, b.width / 2, b.height / 2)
            compare(root.selected, [])

            var badge = findChild(b, "removeBadge")
            compare(badge.width, 16)
            compare(badge.height, 16)
            compare(badge.color, "#ff3b30")
            var down = findChild(b, "arrow_chevron.down")
            var downCenter = down.mapToItem(dock, down.width / 2, down.height / 2)
            mouseClick(dock, downCenter.x, downCenter.y)
            compare(root.reorders, [["a", "c", "b", "d"]])
            var up = findChild(tile(dock, "a"), "arrow_chevron.up")
            var upCenter = up.mapToItem(dock, up.width / 2, up.height / 2)
            mouseClick(dock, upCenter.x, upCenter.y)
            compare(root.reorders.length, 1)

            // An inactive tile keeps the dot's space, clear.
            var dot = findChild(tile(dock, "a"), "activeDot")
            compare(dot.width, 4)
            compare(dot.color, Qt.rgba(0, 0, 0, 0))
            verify(findChild(tile(dock, "b"), "activeDot").color !== Qt.rgba(0, 0, 0, 0))

            dock.isEditing = false
            testClock.advance(200)
            compare(b.wigglePhase, 0)
            compare(b.rotation, 0)
        }

        function test_aLongDockIsLimitedToTheScreenAndScrollingDropsTheMagnification() {
            var many = []
            for (var i = 0; i < 24; ++i)
                many.push({ id: "app" + i, displayName: "App " + i, icon: "star" })
            var dock = makeDock({ apps: root.rowsOf(many), autoHide: false })
            var strip = findChild(dock, "dockStrip")
            var scroller = findChild(dock, "dockScroller")
            compare(strip.height, DockKit.stripMaxLength("left", dock.width, dock.height))
            verify(scroller.contentHeight > strip.height)

            dock.dockState.setCursor(40)
            scroller.contentY = 0.5
            compare(dock.dockState.cursorAlongAxis, 40)
            scroller.contentY = 1.2
            compare(dock.dockState.cursorAlongAxis, undefined)
            compare(dock.dockState.lastScrollOffset, -1.2)

            // An empty dock is padding only, and still hides and shows.
            var empty = makeDock({ apps: root.rowsOf([]) })
            verify(!empty.dockState.isRevealed)
            mouseMove(empty, 3, 10)
            verify(empty.dockState.isRevealed)
        }

        function test_tilesMeasureTheirSlotsAndMagnifyUnderThePointer() {
            var dock = makeDock({ autoHide: false, position: "bottom", iconSize: 40, magnification: 2.5 })
            var a = tile(dock, "a")
            compare(a.width, 75.6 + 12)
            compare(a.height, 65 + 12)
            var center = centerIn(dock, findChild(a, "tileIcon"))
            mouseMove(dock, center.x, center.y)
            tryVerify(function () { return a.magnifiedScale > 2.3 })
            verify(tile(dock, "d").magnifiedScale < 1.01)
        }
    }
}
