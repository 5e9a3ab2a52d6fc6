import QtQuick
import QtTest
import Kiv.Desktop

Item {
    id: root
    width: 600
    height: 300

    AppSwitcherView {
        id: hud
        anchors.fill: parent
        controller: switcher
    }

    TestCase {
        name: "AppSwitcherView"
        when: windowShown

        function test_theHUDShowsTheRecentAppsMagnifiesUnderThePointerAndATapSwitches() {
            verify(!hud.visible)
            compare(switcher.apps.count, 3)
            compare([0, 1, 2].map(row => switcher.apps.get(row).id), ["a", "b", "c"])
            keyPress(Qt.Key_QuoteLeft, Qt.ControlModifier)
            compare(switcher.highlightIndex, 1)
            verify(!hud.visible)
            testClock.advance(220)
            verify(hud.visible)
            compare(findChild(hud, "appSwitcherTile0").width, 56)

            // Over the centre of tile 0: it grows to 1.45, tile 1 (66 points away) to 1.288.
            var row = findChild(hud, "appSwitcherRow")
            mouseMove(row, 18 + 28, 30)
            tryVerify(() => hud.cursorX !== undefined)
            fuzzyCompare(findChild(hud, "appSwitcherTile0").magnification, 1.45, 0.0001)
            fuzzyCompare(findChild(hud, "appSwitcherTile1").magnification, 1.288, 0.0001)
            compare(findChild(hud, "appSwitcherTile2").magnification, 1)

            mouseClick(findChild(hud, "appSwitcherTile2"))
            verify(!switcher.sessionActive)
            tryCompare(appHost, "activeAppID", "c")
            keyRelease(Qt.Key_QuoteLeft, Qt.ControlModifier)
            compare(appHost.activeAppID, "c")
            verify(!hud.visible)
        }

        function test_aClickOnTheBackdropCancelsTheSession() {
            var before = appHost.activeAppID
            keyPress(Qt.Key_QuoteLeft, Qt.ControlModifier)
            testClock.advance(220)
            verify(hud.visible)
            mouseClick(hud, 5, 5)
            verify(!switcher.sessionActive)
            verify(!hud.visible)
            keyRelease(Qt.Key_QuoteLeft, Qt.ControlModifier)
            wait(0)
            compare(appHost.activeAppID, before)
        }
    }
}
