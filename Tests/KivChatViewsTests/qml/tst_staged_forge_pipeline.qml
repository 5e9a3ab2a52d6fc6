import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Chat

// The pipeline card fed by build notices, its chips and its file chips.
Item {
    id: root
    width: 800
    height: 260

    Component {
        id: pipelineComponent
        StagedForgePipeline { width: 800; height: 240 }
    }
    Component {
        id: dropComponent
        PathChipDrop {}
    }
    Component {
        id: pictureComponent
        StagePicture { width: 100; height: 96; stage: 4 }
    }
    Component {
        id: chipComponent
        StageChip { width: 110 }
    }

    TestCase {
        name: "StagedForgePipeline"
        when: windowShown

        function test_aLongPathShowsItsEndBehindAnEllipsis_data() {
            return [
                { tag: "28", path: "Sources/Timer/TimerView1.cpp", shown: "Sources/Timer/TimerView1.cpp" },
                { tag: "29", path: "Sources/Timer/TimerView12.cpp", shown: "\u2026urces/Timer/TimerView12.cpp" },
                { tag: "astral", path: "\uD83D\uDE00".repeat(29), shown: "\u2026" + "\uD83D\uDE00".repeat(27) },
                { tag: "astral 28", path: "\uD83D\uDE00".repeat(28), shown: "\uD83D\uDE00".repeat(28) },
            ]
        }
        function test_aLongPathShowsItsEndBehindAnEllipsis(data) {
            var drop = createTemporaryObject(dropComponent, root, { path: data.path })
            compare(findChild(drop, "pathChipText").text, data.shown)
        }

        function test_compileProgressShowsItsWholePercent_data() {
            return [
                { tag: "0.999", progress: 0.999, text: "99%" },
                { tag: "1", progress: 1.0, text: "100%" },
                { tag: "0.95", progress: 0.95, text: "95%" },
            ]
        }
        function test_compileProgressShowsItsWholePercent(data) {
            var model = { compileProgress: data.progress, planSpeedMultiplier: 1, installRippleSeed: 0, landFlight: 0, fileChips: [] }
            var chip = createTemporaryObject(chipComponent, root, { stage: 3, chipState: "current", model: model })
            compare(findChild(chip, "compilePercent").text, data.text)
        }

        function test_installBurstsOverlapButNeverHoldMoreThanSixRipples() {
            var picture = createTemporaryObject(pictureComponent, root, { time: 100, rippleSeed: 3 })
            compare(picture.rippleCount, 0)
            picture.rippleSeed = 4
            compare(picture.rippleCount, 1)
            picture.time = 100.92
            compare(picture.rippleCount, 3)
            picture.rippleSeed = 5
            picture.time = 101.0
            compare(picture.rippleCount, 4)
            picture.time = 102.3
            compare(picture.rippleCount, 6)
            // Every ripple has passed 1.6 s once both bursts are over.
            picture.time = 100.92 + 5 * 0.42 + 1.61
            compare(picture.rippleCount, 0)
        }

        function test_buildNoticesDriveTheCard() {
            var pipeline = createTemporaryObject(pipelineComponent, root)
            verify(!pipeline.model.isActive)
            verify(!pipeline.card.visible)
            bench.post("kiv.forge.started", JSON.stringify({ intent: "a timer", draftId: "d1" }))
            tryCompare(pipeline.model, "isActive", true)
            tryCompare(pipeline.card, "opacity", 1, 3000)
            tryCompare(pipeline.card, "y", 0, 3000)
            for (var path of ["a.cpp", "b.cpp", "c.cpp", "Sources/Timer/TimerView12.cpp"])
                bench.post("kiv.forge.fileWrote", JSON.stringify({ path: path, content: "x" }))
            tryCompare(pipeline.model.fileChips, "count", 3)
            bench.post("kiv.forge.compiling", JSON.stringify({ manifest: "m.json" }))
            tryCompare(pipeline.model, "current", 3)
            var compile = findChild(pipeline, "stageChip_3")
            compare(compile.chipState, "current")
            compare(findChild(pipeline, "stageChip_2").chipState, "past")
            compare(findChild(pipeline, "stageChip_5").chipState, "future")

            // The card at the Compile stage, drawn at a set clock time.
            bench.advance(2000)
            // 1 − (1 − 2/8)^2.4 of the way.
            compare(findChild(compile, "compilePercent").text, "49%")
            // The chips have settled into their new looks.
            tryCompare(findChild(pipeline, "stageChip_0"), "scale", 1, 3000)
            tryCompare(compile, "scale", 1.04, 3000)
            waitForRendering(pipeline)
            var image = grabImage(pipeline.card)
            image.save(screenshotDir + "/forge-pipeline-compile.png")
            compare(image.width, 760)
            compare(image.height, 220)

            // A new start mid-run makes Listen current and keeps the later stages reached.
            bench.post("kiv.forge.started")
            tryCompare(pipeline.model, "current", 0)
            compare(findChild(pipeline, "stageChip_0").chipState, "current")
            compare(compile.chipState, "past")
            compare(findChild(pipeline, "stageChip_4").chipState, "future")

            bench.post("kiv.forge.completed", JSON.stringify({ targetAppID: "ai.test.timer" }))
            tryCompare(pipeline.model, "current", 5)
            bench.advance(1200)
            verify(!pipeline.model.isActive)
            bench.advance(380)
            compare(pipeline.model.current, 0)
            compare(pipeline.model.reached.length, 0)
            tryCompare(pipeline.card, "visible", false, 3000)
        }
    }
}
