import QtQuick
import QtTest
import Kiv.Theme

// One card in each mode, side by side on its mode's canvas, grabbed into
// one picture.
Item {
    id: root
    width: 4 * 260
    height: 200

    Row {
        id: strip
        Repeater {
            id: scopes
            model: ["white", "glass", "black", "jetBlack"]
            ThemeScope {
                required property string modelData
                width: 260
                height: 200
                theme: Theme { mode: modelData }

                Rectangle {
                    anchors.fill: parent
                    color: parent.theme.canvasBackground
                }

                Card {
                    objectName: "card_" + modelData
                    x: 20
                    y: 20
                    width: 220
                    title: parent.theme.displayName
                    icon: "gearshape.fill"
                    showsResizer: true
                    showsDragHandle: true
                    size: "medium"
                    Rectangle { implicitHeight: 90; color: "transparent" }
                }
            }
        }
    }

    TestCase {
        name: "ThemeCards"
        when: windowShown

        function channelsClose(actual, expected, tag) {
            var tolerance = 2 / 255
            verify(Math.abs(actual.r - expected.r) <= tolerance, tag + " red " + actual + " vs " + expected)
            verify(Math.abs(actual.g - expected.g) <= tolerance, tag + " green " + actual + " vs " + expected)
            verify(Math.abs(actual.b - expected.b) <= tolerance, tag + " blue " + actual + " vs " + expected)
        }

        function test_eachModesCardShowsItsSurfaceToken() {
            waitForRendering(strip)
            var image = grabImage(strip)
            image.save(screenshotDir + "/theme-cards.png")
            for (var i = 0; i < scopes.count; ++i) {
                var scope = scopes.itemAt(i)
                var card = findChild(scope, "card_" + scope.modelData)
                verify(card.theme === scope.theme, scope.modelData + " card reads its scope's theme")
                // Inside the card body, clear of content, outline and corners.
                var x = scope.x + card.x + card.width / 2
                var y = card.y + card.height - 6
                var expected = Qt.tint(scope.theme.canvasBackground, scope.theme.cardBackground)
                channelsClose(image.pixel(x, y), expected, scope.modelData)
            }
        }
    }
}
