import QtQuick
import QtTest
import Kiv.Theme
import Kiv.AppKit

// Three cards on a canvas in the glass and the black mode, side by side,
// grabbed into one picture.
Item {
    id: root
    width: 2 * 480
    height: 360

    Component {
        id: stripComponent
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

                    Rectangle {
                        anchors.fill: parent
                        color: parent.theme.canvasBackground
                    }

                    CardLayout {
                        objectName: "canvas_" + modelData
                        anchors.fill: parent
                        appID: "screenshot/" + modelData
                        CanvasCard {
                            objectName: "notes_" + modelData
                            title: "Notes"
                            cardId: "notes"
                            defaultPlacement: ({ kind: "topLeft", width: 200, height: 150 })
                            Text { x: 10; y: 6; text: "Buy oat milk"; color: "white"; font.pixelSize: 12 }
                        }
                        CanvasCard {
                            title: "Clock"
                            cardId: "clock"
                            collapsible: false
                            defaultPlacement: ({ kind: "topRight", width: 220, height: 110 })
                            Text { x: 10; y: 6; text: "09:41"; color: "white"; font.pixelSize: 28 }
                        }
                        CanvasCard {
                            objectName: "weather_" + modelData
                            title: "Weather"
                            cardId: "weather"
                            defaultPlacement: ({ kind: "position", x: 140, y: 160, width: 240, height: 130 })
                            Text { x: 10; y: 6; text: "Light rain, 12°"; color: "white"; font.pixelSize: 12 }
                        }
                    }
                }
            }
        }
    }

    TestCase {
        name: "CardCanvasScreenshot"
        when: windowShown

        function test_threeCardsInGlassAndBlack() {
            var strip = createTemporaryObject(stripComponent, root)
            verify(strip)
            // Every card takes part in the entrance reveal; the clock runs it
            // through and the springs come to rest.
            testClock.advance(1000)
            for (var i = 0; i < strip.scopes.count; ++i) {
                var canvas = findChild(strip.scopes.itemAt(i), "canvas_" + strip.scopes.itemAt(i).modelData)
                compare(canvas.layoutState.visibleCardIDs().length, 3)
            }
            for (var j = 0; j < strip.scopes.count; ++j) {
                var mode = strip.scopes.itemAt(j).modelData
                tryCompare(findChild(strip.scopes.itemAt(j), "weather_" + mode), "opacity", 1, 5000)
            }
            waitForRendering(strip)
            var image = grabImage(strip)
            image.save(screenshotDir + "/card-canvas.png")
            // The glass card shows the translucent fill, the black one the card surface.
            var glass = image.pixel(20 + 100, 20 + 100)
            var black = image.pixel(480 + 20 + 100, 20 + 100)
            verify(!Qt.colorEqual(glass, black), glass + " vs " + black)
        }
    }
}
