import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Canvas

// The canvas's main view over the real store: the primary surface it picks,
// the centre overlay behind a clear canvas, its background by theme mode,
// and one fireworks animation per token.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: canvasComponent
        ThemeScope {
            property alias canvas: canvas
            anchors.fill: parent
            theme: Theme { mode: "black" }
            CanvasView {
                id: canvas
                anchors.fill: parent
                store: webFixture.store
                centerOverlay: Rectangle { objectName: "overlayContent"; color: "orange" }
            }
        }
    }

    TestCase {
        name: "CanvasView"
        when: windowShown

        function init() {
            webFixture.reset()
        }

        function test_thePrimarySurfaceFollowsTheStoreInOrder() {
            var scope = createTemporaryObject(canvasComponent, root)
            var canvas = scope.canvas
            var cases = [
                { act: () => webFixture.write("T", " \n \n"), surface: "clear" },
                { act: () => webFixture.write("Clip", "\nfile:///tmp/clip.mp4\n"), surface: "video" },
                { act: () => webFixture.write("Clip", "file:///tmp/clip.mp4 later"), surface: "preview" },
                { act: () => webFixture.write("Page", "<!DOCTYPE html><p>page</p>"), surface: "web" },
                { act: () => webFixture.write("Note", "Plain prose."), surface: "preview" },
                { act: () => webFixture.set3DCreation(), surface: "clear" },
                { act: () => { webFixture.write("T", ""); webFixture.streamStart("<svg></svg>") }, surface: "web" },
            ]
            for (var i = 0; i < cases.length; ++i) {
                cases[i].act()
                tryCompare(canvas, "surfaceName", cases[i].surface, 5000, "case " + i)
                if (cases[i].surface === "clear")
                    verify(canvas.primaryItem === null, "case " + i)
                else
                    verify(canvas.primaryItem !== null, "case " + i)
            }
            compare(canvas.primaryItem.objectName, "canvas.web")
            tryVerify(() => canvas.primaryItem.item && canvas.primaryItem.item.svgFragment === "<svg></svg>")
            compare(canvas.primaryItem.item.htmlContent, webFixture.streamPage)
        }

        function test_aClearCanvasShowsTheOverlayOnTheThemesSurface() {
            var scope = createTemporaryObject(canvasComponent, root)
            var canvas = scope.canvas
            tryCompare(canvas, "surfaceName", "clear")
            var overlay = findChild(canvas, "canvas.centerOverlay")
            verify(overlay.active)
            compare(overlay.width, 260)
            compare(overlay.height, 260)
            compare(overlay.opacity, 0.85)
            var background = findChild(canvas, "canvas.background")
            compare(String(background.color), "#292929")
            scope.theme.mode = "jetBlack"
            compare(String(background.color), "#000000")
            scope.theme.mode = "glass"
            compare(String(background.color), "#242424")
        }

        function test_eachFireworksTokenGetsItsOwnAnimationAndClearsOnlyItself() {
            var scope = createTemporaryObject(canvasComponent, root)
            var canvas = scope.canvas
            var first = webFixture.newFireworks()
            tryVerify(() => findChild(canvas, "canvas.fireworks") !== null)
            var firstAnimation = findChild(canvas, "canvas.fireworks")
            compare(firstAnimation.modelData, first)
            testClock.advance(1500)
            var second = webFixture.newFireworks()
            tryVerify(() => { var shown = findChild(canvas, "canvas.fireworks"); return shown !== null && shown.modelData === second })
            var secondAnimation = findChild(canvas, "canvas.fireworks")
            compare(secondAnimation.elapsed, 0)
            // The first run's end passes: the newer token stays.
            testClock.advance(1200)
            compare(webFixture.fireworksToken(), second)
            testClock.advance(1500)
            compare(webFixture.fireworksToken(), "")
            tryVerify(() => findChild(canvas, "canvas.fireworks") === null)
        }
    }
}
