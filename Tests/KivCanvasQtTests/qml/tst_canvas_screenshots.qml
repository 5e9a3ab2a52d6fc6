import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Canvas

// The timeline and the fireworks half a second in, in the glass and the
// black mode side by side, saved under the build's screenshot folder.
Item {
    id: root
    width: 2 * 480
    height: 360

    Component {
        id: timelineStrip
        Row {
            property alias scopes: scopes
            Repeater {
                id: scopes
                model: ["glass", "black"]
                ThemeScope {
                    required property string modelData
                    width: 480
                    height: 120
                    theme: Theme { mode: modelData }
                    Rectangle { anchors.fill: parent; color: parent.theme.canvasBackground }
                    ProcessTimelineView {
                        objectName: "timeline_" + modelData
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        height: implicitHeight
                        store: canvasFixture.store
                    }
                }
            }
        }
    }

    Component {
        id: fireworksStrip
        Row {
            property alias scopes: scopes
            Repeater {
                id: scopes
                model: ["glass", "black"]
                ThemeScope {
                    required property string modelData
                    width: 480
                    height: 360
                    theme: Theme { mode: modelData }
                    Rectangle { anchors.fill: parent; color: parent.theme.canvasBackground }
                    ForgeInstallFireworks {
                        objectName: "fireworks_" + modelData
                        anchors.fill: parent
                        accent: parent.theme.dotColor
                    }
                }
            }
        }
    }

    TestCase {
        name: "CanvasScreenshots"
        when: windowShown

        function test_timelineInGlassAndBlack() {
            canvasFixture.reset()
            canvasFixture.writeStage("Logo", "<svg>1</svg>", 1)
            canvasFixture.writeStage("Logo", "<svg>2</svg>", 2)
            canvasFixture.writeStage("Logo", "<svg>3</svg>", 3)
            var strip = createTemporaryObject(timelineStrip, root)
            var glass = findChild(strip, "timeline_glass")
            tryCompare(glass, "hasFrames", true)
            mouseClick(findChild(glass, "canvas.timeline.card.Color & Surface"))
            mouseClick(findChild(findChild(strip, "timeline_black"), "canvas.timeline.card.Color & Surface"))
            waitForRendering(strip)
            var image = grabImage(strip)
            image.save(screenshotDir + "/canvas-timeline.png")
            // The selected card is tinted, its neighbour is not.
            verify(!Qt.colorEqual(image.pixel(12 + 88 + 40, 120 - 37), image.pixel(12 + 40, 120 - 37)))
        }

        function test_fireworksHalfASecondInInGlassAndBlack() {
            var strip = createTemporaryObject(fireworksStrip, root)
            testClock.advance(500)
            var glass = findChild(strip, "fireworks_glass")
            verify(glass.elapsed >= 0.49 && glass.elapsed <= 0.5)
            compare(glass.envelope, 1)
            waitForRendering(strip)
            var image = grabImage(strip)
            image.save(screenshotDir + "/canvas-fireworks.png")
            // The glow lights the centre above the plain background.
            verify(!Qt.colorEqual(image.pixel(240, 180), image.pixel(2, 2)))
        }
    }
}
