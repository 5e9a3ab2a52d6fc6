import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Workbench

// The drawer handles and the content around them, over a stand-in of the
// desktop state and of the panel controller's room.
Item {
    id: root
    width: 736
    height: 900
    ThemeEnvironment.theme: blackTheme

    Theme { id: blackTheme; mode: "black" }

    QtObject {
        id: desk
        property real drawerHeight: 0
        property real lastOpenHeight: 280
        property bool chromeExpanded: true
        property bool isWorkbenchVisible: true
        property var chatVM: transcript
    }
    QtObject {
        id: room
        property real maxDrawerHeight: 600
    }

    Component {
        id: handleComponent
        DrawerHandle { width: 720; workbench: desk }
    }
    Component {
        id: contentComponent
        WorkbenchPanelContent {
            width: 736
            height: 900
            workbench: desk
            controller: room
            theme: blackTheme
        }
    }

    TestCase {
        name: "DrawerHandle"
        when: windowShown

        function init() {
            desk.drawerHeight = 0
            desk.lastOpenHeight = 280
            desk.chromeExpanded = true
            desk.isWorkbenchVisible = true
            room.maxDrawerHeight = 600
        }

        function test_aClickOpensWithinTheRoomAndKeepsTheRememberedHeight() {
            var handle = createTemporaryObject(handleComponent, root, { maxHeight: 300 })
            desk.lastOpenHeight = 500
            compare(handle.help, "Click to open transcript")
            mouseClick(handle)
            compare(desk.drawerHeight, 300)
            compare(desk.lastOpenHeight, 500)
            compare(handle.help, "Click to close, drag to resize")
            desk.drawerHeight = 220
            mouseClick(handle)
            compare(desk.drawerHeight, 0)
            compare(desk.lastOpenHeight, 220)
        }

        function test_dragsResizeUpToTheRoomAndADragToZeroKeepsTheEarlierHeight() {
            var handle = createTemporaryObject(handleComponent, root, { maxHeight: 600, y: 400 })
            desk.drawerHeight = 200
            desk.lastOpenHeight = 200
            var x = handle.width / 2
            mousePress(handle, x, 5)
            mouseMove(handle, x, 5 - 20)
            verify(handle.isDragging)
            mouseMove(handle, x, 5 - 50)
            compare(desk.drawerHeight, 250)
            mouseRelease(handle, x, 5 - 50)
            verify(!handle.isDragging)
            compare(desk.lastOpenHeight, 250)

            mousePress(handle, x, 5)
            mouseMove(handle, x, 5 + 100)
            mouseMove(handle, x, 5 + 300)
            compare(desk.drawerHeight, 0)
            mouseRelease(handle, x, 5 + 300)
            compare(desk.lastOpenHeight, 250)

            desk.drawerHeight = 500
            mousePress(handle, x, 5)
            mouseMove(handle, x, 5 - 150)
            mouseMove(handle, x, 5 - 200)
            compare(desk.drawerHeight, 600)
            mouseRelease(handle, x, 5 - 200)
        }

        function test_theHandlesSizes_data() {
            return [
                { tag: "standard", size: "standard", width: 64, height: 5, total: 13 },
                { tag: "compact", size: "compact", width: 48, height: 4, total: 18 },
            ]
        }
        function test_theHandlesSizes(data) {
            var handle = createTemporaryObject(handleComponent, root, { size: data.size })
            var capsule = findChild(handle, "capsule")
            compare(capsule.width, data.width)
            compare(capsule.height, data.height)
            compare(handle.implicitHeight, data.total)
        }
    }

    TestCase {
        name: "WorkbenchPanelContent"
        when: windowShown

        function init() {
            desk.drawerHeight = 0
            desk.lastOpenHeight = 280
            desk.chromeExpanded = true
            desk.isWorkbenchVisible = true
            room.maxDrawerHeight = 600
            transcript.clear()
            transcript.isStreaming = false
        }

        function test_aShrinkingRoomClampsTheDrawerAndACollapsedBarAddsItsHeight() {
            var content = createTemporaryObject(contentComponent, root)
            desk.drawerHeight = 500
            compare(content.maxDrawerHeight, 600)
            room.maxDrawerHeight = 400
            compare(desk.drawerHeight, 400)
            room.maxDrawerHeight = 700
            compare(desk.drawerHeight, 400)
            desk.chromeExpanded = false
            compare(content.maxDrawerHeight, 748)
            verify(!findChild(content, "kiv.workbench.barPlace").visible)
            desk.drawerHeight = 748
            desk.chromeExpanded = true
            compare(desk.drawerHeight, 700)
        }

        function test_theCloseButtonRemembersTheHeightAndClosesAndHideClearsTheFlag() {
            var content = createTemporaryObject(contentComponent, root)
            var close = findChild(content, "kiv.workbench.drawerClose")
            verify(!close.visible)
            desk.drawerHeight = 340
            tryCompare(findChild(content, "kiv.workbench.transcriptRow"), "height", 340)
            verify(close.visible)
            compare(close.help, "Close transcript")
            mouseClick(close)
            compare(desk.lastOpenHeight, 340)
            compare(desk.drawerHeight, 0)
            tryCompare(findChild(content, "kiv.workbench.transcriptRow"), "visible", false)
            // A negative height counts as closed.
            desk.drawerHeight = -20
            verify(!content.isDrawerOpen)
            compare(findChild(content, "kiv.workbench.transcriptRow").height, 0)
            var hide = findChild(content, "kiv.workbench.hide")
            compare(hide.help, "Hide workbench (Ctrl+Shift+T or the Kiv menu's Show Kiv brings it back)")
            mouseClick(hide)
            verify(!desk.isWorkbenchVisible)
        }

        function test_theCompactHandleOpensTheDrawerAndTheStripMasksOnlyWhatItShows() {
            var content = createTemporaryObject(contentComponent, root)
            var cluster = findChild(content, "kiv.workbench.cluster")
            // Closed: the strip is the bar cluster alone, 10 above the
            // bottom, with room for its shadow.
            var room = content.shadowRoom
            compare(content.occupiedRect.height, cluster.height + 2 * room)
            compare(content.occupiedRect.y + content.occupiedRect.height, 890 + room)
            mouseClick(findChild(content, "kiv.workbench.standardHandle"))
            compare(desk.drawerHeight, 280)
            tryVerify(function () { return content.occupiedRect.height === cluster.height + 280 + 2 * room })
        }
    }
}
