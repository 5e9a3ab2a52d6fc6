import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Chat

// The live status strip on the hand-driven clock, and the build notices
// that show and hide it.
Item {
    id: root
    width: 480
    height: 300

    Component {
        id: stripComponent
        LiveForgeStatus { width: 440 }
    }

    TestCase {
        name: "LiveForgeStatus"
        when: windowShown

        function makeStrip(active) {
            var strip = createTemporaryObject(stripComponent, root, { isActive: active })
            verify(strip)
            return strip
        }

        function test_theReadoutCountsFromTheMomentTheStripWasShown() {
            var strip = makeStrip(true)
            var readout = findChild(strip, "elapsedReadout")
            compare(readout.text, "0s elapsed \u00B7 typical 60\u201390s")
            bench.advance(42000)
            compare(readout.text, "42s elapsed \u00B7 typical 60\u201390s")
            // A start notice while shown does not restart the count.
            bench.post("kiv.forge.started")
            bench.advance(1000)
            compare(readout.text, "43s elapsed \u00B7 typical 60\u201390s")

            strip.startedAt = ChatViews.wallNow() + 5000
            bench.advance(1000)
            compare(readout.text, "0s elapsed \u00B7 typical 60\u201390s")
            compare(findChild(strip, "particleField").particleCount, 80)
        }

        function test_theBanterChangesEveryFiveSeconds() {
            var strip = makeStrip(true)
            var line = findChild(strip, "banterLine")
            var first = line.text
            verify(first.endsWith("\u2026"))
            bench.advance(4999)
            compare(line.text, first)
            bench.advance(1)
            verify(line.text !== first)
        }

        function test_buildNoticesShowAndHideAnInactiveStrip_data() {
            return [
                { tag: "completed", end: "kiv.forge.completed", starts: 1 },
                { tag: "two starts", end: "kiv.forge.completed", starts: 2 },
                { tag: "failed", end: "kiv.forge.failed", starts: 1 },
            ]
        }
        function test_buildNoticesShowAndHideAnInactiveStrip(data) {
            var strip = makeStrip(false)
            verify(!strip.shown)
            compare(strip.implicitHeight, 0)
            for (var i = 0; i < data.starts; ++i)
                bench.post("kiv.forge.started", JSON.stringify({ intent: "a timer app", draftId: "d1" }))
            tryCompare(strip, "shown", true)
            verify(strip.startedAt >= 0)
            bench.post(data.end, JSON.stringify({ targetAppID: "ai.test.app" }))
            wait(0)
            bench.advance(599)
            verify(strip.shown)
            bench.advance(1)
            verify(!strip.shown)
            compare(strip.startedAt, -1)
        }
    }
}
