import QtQuick
import QtTest
import Kiv.Theme
import Kiv.AppKit

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: canvasComponent
        CardLayout {
            width: 800
            height: 600
            property alias first: first
            property alias second: second
            CanvasCard {
                id: first
                title: "First"
                cardId: "first"
                defaultPlacement: ({ kind: "position", x: 100, y: 100, width: 240, height: 200 })
            }
            CanvasCard {
                id: second
                title: "Second"
                cardId: "second"
                defaultPlacement: ({ kind: "position", x: 200, y: 150, width: 240, height: 200 })
            }
        }
    }

    Component {
        id: fourCards
        CardLayout {
            width: 800
            height: 600
            Repeater {
                model: ["c0", "c1", "c2", "c3"]
                CanvasCard {
                    required property string modelData
                    required property int index
                    objectName: modelData
                    title: modelData
                    cardId: modelData
                    defaultPlacement: ({ kind: "position", x: 20 + 30 * index, y: 20 + 30 * index, width: 200 })
                }
            }
        }
    }

    Component {
        id: lateCard
        CanvasCard {
            title: "Late"
            cardId: "late"
            defaultPlacement: ({ kind: "topRight", width: 200, height: 120 })
        }
    }

    TestCase {
        name: "CardCanvas"
        when: windowShown

        function makeCanvas(component, appID) {
            var canvas = createTemporaryObject(component, root, { appID: appID })
            verify(canvas)
            verify(canvas.layoutState)
            waitForRendering(canvas)
            return canvas
        }

        function test_buttonTooltipsFollowTheCollapsedFlag() {
            var canvas = makeCanvas(canvasComponent, "tooltips")
            var collapse = findChild(canvas.first, "collapseButton")
            compare(collapse.toolTipText, "Collapse")
            compare(findChild(canvas.first, "closeButton").toolTipText, "Close")
            mouseClick(collapse)
            verify(canvas.layoutState.isCollapsed("first"))
            compare(collapse.toolTipText, "Expand")
            compare(findChild(canvas.first, "cardBody").visible, false)
            mouseClick(findChild(canvas.first, "closeButton"))
            compare(canvas.first.visible, false)
            compare(canvas.layoutState.isVisible("first"), false)
        }

        function test_aCardDroppedFarBottomRightRestsInsideTheCanvas() {
            var canvas = makeCanvas(canvasComponent, "drop")
            var card = canvas.first
            compare(Qt.point(card.x, card.y), Qt.point(100, 100))
            // Pointer positions in the window, since the card follows the drag.
            var bar = findChild(card, "cardTitleBar")
            var grip = bar.mapToItem(root, 40, 14)
            mousePress(root, grip.x, grip.y)
            for (var step = 1; step <= 10; ++step)
                mouseMove(root, grip.x + 60 * step, grip.y + 45 * step)
            verify(card.dragging)
            compare(card.x, 100 + 600)
            compare(canvas.layoutState.position("first"), Qt.point(100, 100))
            compare(canvas.layoutState.zOrder[canvas.layoutState.zOrder.length - 1], "first")
            mouseRelease(root, grip.x + 600, grip.y + 450)
            compare(canvas.layoutState.position("first"), Qt.point(560, 256))
            compare(Qt.point(card.x, card.y), Qt.point(560, 256))
            compare(card.dragging, false)
            compare(canvas.layoutState.draggingID, "")
        }

        function test_tappingACardBehindBringsItToFrontAndTappingTheFrontmostWritesNothing() {
            var canvas = makeCanvas(canvasComponent, "taps")
            var state = canvas.layoutState
            compare(state.zOrder.length, 2)
            var backId = state.zOrder[0]
            var back = backId === "first" ? canvas.first : canvas.second
            var front = backId === "first" ? canvas.second : canvas.first
            // A point of the back card that the front one does not cover.
            var spot = backId === "first" ? Qt.point(20, 150) : Qt.point(220, 190)
            testClock.advance(500)
            verify(testFiles.exists("layout/taps.json"))
            mouseClick(back, spot.x, spot.y)
            compare(state.zOrder[1], backId)
            verify(back.z > front.z)
            testClock.advance(500)
            testFiles.remove("layout/taps.json")
            mouseClick(back, spot.x, spot.y)
            testClock.advance(1000)
            verify(!testFiles.exists("layout/taps.json"))
        }

        function test_aFreshCanvasRevealsItsCardsOnAGrowingStaggerAndALateCardAtOnce() {
            var canvas = makeCanvas(fourCards, "stagger")
            var ids = ["c0", "c1", "c2", "c3"]
            function shown() {
                var list = []
                for (var i = 0; i < ids.length; ++i) {
                    if (findChild(canvas, ids[i]).revealed)
                        list.push(ids[i])
                }
                return list
            }
            compare(shown(), [])
            compare(findChild(canvas, "c0").opacity, 0)
            var steps = [[0, 1], [79, 1], [1, 2], [159, 2], [1, 3], [239, 3], [1, 4]]
            for (var i = 0; i < steps.length; ++i) {
                testClock.advance(steps[i][0])
                compare(shown().length, steps[i][1], "after " + steps[i][0] + " ms more")
            }
            var late = lateCard.createObject(findChild(canvas, "cardCanvasContent"))
            verify(late.revealed)
            compare(Qt.point(late.x, late.y), Qt.point(580, 20))
            late.destroy()
        }
    }
}
