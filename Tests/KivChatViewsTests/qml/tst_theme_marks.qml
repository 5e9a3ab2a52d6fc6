import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Chat

// The marks the chat views draw in the theme's accent, read from their
// drawn pixels in every theme: a running tool's icon and an install offer's
// icon on its wash of the accent each read at 3:1 at least.
Item {
    id: root
    width: 4 * 480
    height: 220

    Component {
        id: scopesComponent
        Row {
            property alias scopes: scopes
            Repeater {
                id: scopes
                model: ["white", "glass", "black", "jetBlack"]
                ThemeScope {
                    required property string modelData
                    width: 480
                    height: 220
                    theme: Theme { mode: modelData }
                    Rectangle {
                        anchors.fill: parent
                        color: parent.theme.canvasBackground
                    }
                    Column {
                        x: 20
                        y: 20
                        spacing: 12
                        ToolCallStrip {
                            objectName: "strip_" + modelData
                            toolCalls: [{ name: "web_search", isRunning: true, startedAt: new Date() }]
                        }
                        InstallOfferCard {
                            objectName: "offer_" + modelData
                            width: 440
                            offer: ({ providerID: "diffusionbee", displayName: "DiffusionBee", tagline: "Stable Diffusion, no setup.",
                                      iconName: "photo.on.rectangle.angled", capability: "image", sizeMB: 1200, installMethodTag: "dmg", originalPrompt: "" })
                        }
                    }
                }
            }
        }
    }

    TestCase {
        name: "ThemeMarks"
        when: windowShown

        function luminance(c) {
            function linear(v) { return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
            return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
        }
        // The ground is the colour most of the area shows, the mark the pixel
        // that differs most from it.
        function contrastIn(image, area) {
            var counts = {}
            var colours = {}
            for (var y = Math.ceil(area.y); y < Math.floor(area.y + area.height); ++y)
                for (var x = Math.ceil(area.x); x < Math.floor(area.x + area.width); ++x) {
                    var pixel = image.pixel(x, y)
                    var key = pixel.toString()
                    counts[key] = (counts[key] || 0) + 1
                    colours[key] = pixel
                }
            var groundKey = null
            for (var k in counts)
                if (groundKey === null || counts[k] > counts[groundKey])
                    groundKey = k
            var ground = luminance(colours[groundKey])
            var most = 1
            for (var key2 in colours) {
                var ink = luminance(colours[key2])
                most = Math.max(most, (Math.max(ink, ground) + 0.05) / (Math.min(ink, ground) + 0.05))
            }
            return most
        }

        function test_aRunningToolsIconAndAnOffersIconReadInEveryTheme() {
            var row = createTemporaryObject(scopesComponent, root)
            verify(row)
            waitForRendering(row)
            var image = grabImage(row)
            image.save(screenshotDir + "/chat-theme-marks.png")
            for (var i = 0; i < row.scopes.count; ++i) {
                var scope = row.scopes.itemAt(i)
                var mode = scope.modelData
                var running = findChild(findChild(scope, "strip_" + mode), "toolChipIcon")
                var offerIcon = findChild(findChild(scope, "offer_" + mode), "offerIcon")
                verify(running && offerIcon, mode)
                for (var mark of [["the running tool's icon", running], ["the offer's icon", offerIcon]]) {
                    var area = mark[1].mapToItem(row, 0, 0, mark[1].width, mark[1].height)
                    var reads = contrastIn(image, area)
                    verify(reads >= 3.0, mark[0] + " in " + mode + " reads " + reads.toFixed(2) + ":1")
                }
            }
        }
    }
}
