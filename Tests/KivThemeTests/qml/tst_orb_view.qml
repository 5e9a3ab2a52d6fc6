import QtQuick
import QtTest
import Kiv.Theme

// The agent orb: still pictures, the branch that resets a renderer's state,
// the fallback disc, the glow, and every style inactive in the glass mode.
Item {
    id: root
    width: 6 * 110
    height: 4 * 130 + 140

    readonly property var styles: ["core", "nebula", "firefly", "pulse", "helix", "prism", "plasma", "fractal",
        "aureole", "ravu", "verav2", "perceptron", "roygbiv", "perkivn", "murmuration", "echo", "synapse", "lorenz",
        "mercury", "lightning", "knot", "spectrum", "letter"]

    ThemeScope {
        id: gallery
        width: root.width
        height: 4 * 130
        theme: Theme { mode: "glass" }

        Rectangle {
            anchors.fill: parent
            color: gallery.theme.canvasBackground
        }

        Grid {
            columns: 6
            Repeater {
                id: stills
                model: root.styles
                Item {
                    required property string modelData
                    width: 110
                    height: 130
                    AgentOrbView {
                        x: 7
                        y: 7
                        width: 96
                        height: 96
                        styleID: modelData
                        color: "#5a9cff"
                        agentID: "vadi"
                    }
                    Text {
                        y: 108
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        color: gallery.theme.textSecondary
                        font.pixelSize: 11
                    }
                }
            }
        }
    }

    AgentOrbView {
        id: orb
        y: 4 * 130 + 10
        width: 96
        height: 96
        styleID: "nebula"
        color: "orange"
        isActive: true
        agentID: "ava"
    }

    AgentOrbView {
        id: unregistered
        x: 120
        y: 4 * 130 + 10
        width: 96
        height: 96
        styleID: "helix"
        color: "lime"
        isActive: true
    }

    AgentOrbView {
        id: pictureless
        x: 240
        y: 4 * 130 + 10
        width: 96
        height: 96
        styleID: "firefly"
        color: "magenta"
    }

    Item {
        x: 360
        y: 4 * 130 + 10
        StaticOrbThumbnail { id: wide; width: 100; height: 60 }
        StaticOrbThumbnail { id: tiny; y: 70; width: 10; height: 10 }
    }

    // The same still, plain and with a glow, on black.
    Rectangle {
        id: glowPair
        x: 460
        y: 4 * 130 + 10
        width: 200
        height: 100
        color: "black"
        Repeater {
            model: [1.0, 3.0]
            AgentOrbView {
                required property real modelData
                required property int index
                x: index * 100 + 2
                y: 2
                width: 96
                height: 96
                styleID: "pulse"
                color: "red"
                appearance: Object.assign({}, OrbKit.defaultAppearance, { glow: modelData })
            }
        }
    }

    TestCase {
        name: "AgentOrbView"
        when: windowShown

        // The default appearance runs no effect stage: the drawing is shown
        // once, through one texture; a glow adds a halo in the orb's colour
        // where the plain orb shows the background.
        function test_aGlowAddsAHaloAndThePlainOrbRunsNoStage() {
            var plain = glowPair.children[0]
            var glowing = glowPair.children[1]
            verify(!plain.glows && !plain.blurs && !plain.shiftsSaturation && !plain.shiftsBrightness)
            verify(findChild(plain, "orbDrawing").visible)
            verify(glowing.glows)
            verify(!findChild(glowing, "orbDrawing").visible)
            tryVerify(function() { return plain.drawing.image.status === Image.Ready && glowing.drawing.image.status === Image.Ready })
            waitForRendering(glowPair)
            var image = grabImage(glowPair)
            var plainRed = 0
            var glowRed = 0
            for (var y = 0; y < 96; y += 3) {
                for (var x = 0; x < 96; x += 3) {
                    plainRed += image.pixel(2 + x, 2 + y).r
                    glowRed += image.pixel(102 + x, 2 + y).r
                }
            }
            verify(glowRed > plainRed * 1.2, "red of the glowing orb " + glowRed + " against the plain one's " + plainRed)
        }

        function test_staticThumbnailDiscAndOutline() {
            compare(wide.radius, 30)
            fuzzyCompare(wide.strokeWidth, 1.2, 1e-9)
            compare(tiny.strokeWidth, 0.5)
        }

        function test_activeStyleWithoutRendererDrawsItsStill() {
            verify(unregistered.isActive)
            verify(!unregistered.showsRenderer)
            tryCompare(unregistered.drawing.image, "status", Image.Ready)
            compare(unregistered.drawing.image.sourceSize, Qt.size(96, 96))
        }

        // Firefly's renderer is installed but draws no still frame.
        function test_inactiveOrbWithoutPictureShowsTheDisc() {
            tryVerify(function() { return pictureless.drawing.image.status === Image.Error })
            verify(!pictureless.drawing.image.visible)
        }

        function test_switchingTheStyleResetsTheDrawingsState() {
            var first = orb.drawing
            compare(first.arguments.customSaturation, 1)
            compare(first.agentID, "")
            first.drawState = 7
            orb.color = "red"
            orb.agentID = "bo"
            orb.styleID = "Nebula"
            compare(orb.drawing, first, "the same branch keeps its drawing")
            compare(orb.drawing.drawState, 7)
            compare(orb.drawing.color, Qt.color("red"))

            orb.styleID = "pulse"
            verify(orb.drawing !== first)
            compare(orb.drawing.drawState, 0)
            orb.drawing.drawState = 3
            orb.styleID = "nebula"
            compare(orb.drawing.drawState, 0, "coming back starts afresh")

            orb.isActive = false
            verify(orb.drawing.image !== undefined, "an inactive orb shows its still")
            orb.isActive = true
            compare(orb.drawing.drawState, 0)
        }

        function test_scaleAndGlowFollowTheAppearance() {
            var tuned = Object.assign({}, OrbKit.defaultAppearance)
            tuned.scale = 0.5
            tuned.glow = 2.0
            orb.appearance = tuned
            orb.styleID = "fractal"
            fuzzyCompare(orb.effectiveScale, 0.7, 1e-9)
            fuzzyCompare(OrbKit.glowOpacity(tuned.glow), 0.4, 1e-9)
            compare(OrbKit.glowRadius(tuned.glow), 12)
            orb.appearance = OrbKit.defaultAppearance
            orb.styleID = "nebula"
        }

        function test_everyStyleInactiveInTheGlassMode() {
            for (var i = 0; i < stills.count; ++i) {
                var view = stills.itemAt(i).children[0]
                tryVerify(function() { return view.drawing.image.status !== Image.Loading }, 5000, root.styles[i])
            }
            waitForRendering(gallery)
            var image = grabImage(gallery)
            image.save(screenshotDir + "/orb-stills.png")
            // The pulse still's centre dot comes through the effects in the orb's colour.
            var pulse = image.pixel(3 * 110 + 7 + 48, 7 + 48)
            fuzzyCompare(pulse.r, Qt.color("#5a9cff").r, 0.02)
            fuzzyCompare(pulse.b, Qt.color("#5a9cff").b, 0.02)
        }
    }
}
