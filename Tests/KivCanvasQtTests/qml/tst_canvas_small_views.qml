import QtQuick
import QtTest
import QtMultimedia
import Kiv.Theme
import Kiv.Canvas

// The canvas's small views over the real store: the preview, the process
// timeline, the video preview with its hover bar, the share button and the
// install fireworks on the hand-driven clock.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: previewComponent
        CanvasPreviewView { anchors.fill: parent; content: "" }
    }
    Component {
        id: timelineComponent
        ProcessTimelineView { width: 600; store: canvasFixture.store }
    }
    Component {
        id: videoComponent
        CanvasVideoPreview { width: 640; height: 360; url: ""; title: "" }
    }
    Component {
        id: shareComponent
        CanvasShareButton {}
    }
    Component {
        id: fireworksComponent
        ForgeInstallFireworks { width: 400; height: 300 }
    }
    SignalSpy {
        id: completedSpy
        signalName: "completed"
    }

    TestCase {
        name: "CanvasSmallViews"
        when: windowShown

        function init() {
            canvasFixture.reset()
        }

        function test_previewShowsTheEmptyStateForBlanksAndTextExactlyAsWritten() {
            var preview = createTemporaryObject(previewComponent, root, { content: "  \n\t \n" })
            verify(findChild(preview, "canvas.preview.empty").visible)
            compare(findChild(preview, "canvas.preview.emptyText").text, "Nothing to preview")
            compare(findChild(preview, "canvas.preview.emptySymbol").text, ThemeKit.symbolGlyph("doc.text.magnifyingglass"))
            verify(findChild(preview, "canvas.preview.emptySymbol").text !== "")
            verify(!findChild(preview, "canvas.preview.scroll").visible)

            preview.content = "  a\n"
            verify(!findChild(preview, "canvas.preview.empty").visible)
            var text = findChild(preview, "canvas.preview.text")
            verify(text.visible)
            compare(text.text, "  a\n")
            verify(text.readOnly && text.selectByMouse)
            text.selectAll()
            compare(text.selectedText, "  a\n")
            compare(text.font.family, CanvasKit.monoFont.family)
        }

        function test_anEmptyTimelineShowsNothingAndATappedCardShowsItsStage() {
            var timeline = createTemporaryObject(timelineComponent, root)
            verify(!timeline.visible)
            compare(timeline.implicitHeight, 0)

            canvasFixture.writeStage("Logo", "<svg>structure</svg>", 1)
            canvasFixture.writeStage("Logo", "<svg>detail</svg>", 3)
            canvasFixture.setTitle("Logo \u2014 Structure")
            tryCompare(timeline, "hasFrames", true)
            verify(timeline.visible)
            compare(findChild(timeline, "canvas.timeline.strip").height, 74)
            verify(findChild(timeline, "canvas.timeline.divider").visible)
            var structure = findChild(timeline, "canvas.timeline.card.Structure")
            var detail = findChild(timeline, "canvas.timeline.card.Detail")
            compare(structure.width, 80)
            compare(structure.height, 50)
            // The row places its cards at its next polish; a click before
            // it would land on the first card.
            tryVerify(() => detail.x >= structure.x + structure.width)

            mouseClick(detail)
            compare(canvasFixture.content(), "<svg>detail</svg>")
            compare(canvasFixture.title(), "Logo \u2014 Detail")
            mouseClick(detail)
            compare(canvasFixture.title(), "Logo \u2014 Detail")

            tryVerify(() => findChild(timeline, "canvas.timeline.card.Detail").selected)
            detail = findChild(timeline, "canvas.timeline.card.Detail")
            structure = findChild(timeline, "canvas.timeline.card.Structure")
            verify(Qt.colorEqual(detail.color, timeline.theme.contentTint))
            verify(Qt.colorEqual(structure.color, CanvasKit.timelineFill(timeline.theme.mode)))
            verify(Qt.colorEqual(findChild(detail, "outline").border.color, findChild(structure, "outline").border.color))
        }

        function test_theHoverBarFadesInWithinItsTimeAndOffersTheFile() {
            var video = createTemporaryObject(videoComponent, root, { url: "file://" + canvasFixture.clipPath, title: "Test pattern" })
            var bar = findChild(video, "canvas.video.bar")
            compare(bar.opacity, 0)
            mouseMove(video, 320, 100)
            tryVerify(() => video.hovered)
            testClock.advance(120)
            compare(bar.opacity, 1)
            compare(findChild(video, "canvas.video.title").text, "Test pattern")
            var fileName = findChild(video, "canvas.video.fileName")
            compare(fileName.text, "test-clip.webm")
            compare(fileName.elide, Text.ElideMiddle)
            compare(findChild(video, "canvas.video.showInFolder").help, "Show in Folder")
            compare(findChild(video, "canvas.video.copyPath").help, "Copy path")

            mouseClick(findChild(video, "canvas.video.copyPath"))
            compare(canvasFixture.clipboardText(), canvasFixture.clipPath)
            mouseClick(findChild(video, "canvas.video.showInFolder"))
            compare(canvasFixture.revealed, [canvasFixture.clipPath])

            mouseMove(root, 790, 590)
            tryVerify(() => !video.hovered)
            testClock.advance(120)
            compare(bar.opacity, 0)

            var attempts = playUntilItMoves(video, "Test pattern")
            verify(attempts.played, "the clip never played: " + attempts.ends.join("; "))
        }

        // Plays the view's clip and waits until its position moves. Qt's
        // GStreamer video sink gives up on its frame surface when the main
        // thread does not answer within 300 ms of the first frame, and the
        // player then ends the clip unplayed or with "Internal data stream
        // error"; a loaded machine can stall the test's main thread that long,
        // so after such an end the same clip is played again in a new view.
        function playUntilItMoves(video, title) {
            var ends = []
            var url = video.url
            for (let attempt = 0; attempt < 5; ++attempt) {
                if (attempt > 0)
                    video = createTemporaryObject(videoComponent, root, { url: url, title: title })
                const player = video.player
                let moved = false
                player.positionChanged.connect(() => moved = moved || player.position > 0)
                player.play()
                tryVerify(() => moved || video.failed || player.mediaStatus === MediaPlayer.EndOfMedia, 60000,
                    "the player neither moved, failed nor ended")
                if (moved && !video.failed)
                    return { played: true, ends: ends }
                ends.push("ended at " + player.position + " ms, status " + player.mediaStatus + ", error \"" + player.errorString + "\"")
                console.warn("the clip ended unplayed, playing it again: " + ends[ends.length - 1])
            }
            return { played: false, ends: ends }
        }

        function test_aVideoThatCannotPlayShowsThePlayersError() {
            var broken = canvasFixture.makeFile("broken.webm")
            var video = createTemporaryObject(videoComponent, root, { url: "file://" + broken, title: "Broken" })
            video.player.play()
            tryVerify(() => video.failed, 60000)
            var error = findChild(video, "canvas.video.error")
            verify(error.visible)
            compare(error.text, video.player.errorString)
            verify(error.text !== "")
            verify(!findChild(video, "canvas.video.output").visible)
        }

        function test_shareOffersTheFileElseTheTextElseNothing() {
            var existing = canvasFixture.makeFile("artifact.txt")
            var cases = [
                { path: existing, title: "T", content: "body", kind: "file", payload: existing, tooltip: "Share file\u2026" },
                { path: existing + ".missing", title: "T", content: " body\n", kind: "text", payload: "T\n\n body\n", tooltip: "Share file\u2026" },
                { path: "", title: "", content: "body", kind: "text", payload: "body", tooltip: "Share file\u2026" },
                { path: null, title: "T", content: " \n ", kind: "none", payload: "", tooltip: "Share canvas\u2026" },
                { path: null, title: "", content: "\n body", kind: "text", payload: "\n body", tooltip: "Share canvas\u2026" },
            ]
            for (var i = 0; i < cases.length; ++i) {
                var c = cases[i]
                var button = createTemporaryObject(shareComponent, root, { attachmentPath: c.path, fallbackTitle: c.title, fallbackContent: c.content })
                compare(button.kind, c.kind, "case " + i)
                compare(button.choice.payload, c.payload, "case " + i)
                compare(button.tooltip, c.tooltip, "case " + i)
                compare(button.enabled, c.kind !== "none", "case " + i)
            }

            var fileButton = createTemporaryObject(shareComponent, root, { attachmentPath: existing, fallbackTitle: "T", fallbackContent: "body" })
            mouseClick(fileButton)
            compare(canvasFixture.opened, [existing])
            var textButton = createTemporaryObject(shareComponent, root, { attachmentPath: null, fallbackTitle: "T", fallbackContent: "body" })
            mouseClick(textButton)
            compare(canvasFixture.clipboardText(), "T\n\nbody")
        }

        function test_theFireworksCompleteOnceAtTheEndOfTheirRun() {
            var fireworks = createTemporaryObject(fireworksComponent, root)
            completedSpy.target = fireworks
            completedSpy.clear()
            compare(fireworks.envelope, 0)
            testClock.advance(2590)
            compare(completedSpy.count, 0)
            verify(!fireworks.finished)
            testClock.advance(32)
            compare(completedSpy.count, 1)
            verify(fireworks.elapsed >= 2.6)
            compare(fireworks.envelope, 0)
            testClock.advance(2000)
            compare(completedSpy.count, 1)
        }
    }
}
