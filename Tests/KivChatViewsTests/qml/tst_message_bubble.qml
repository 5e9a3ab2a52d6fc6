import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Chat

// The bubble rows on their own, and the transcript over a real chat session
// answered by the running brain.
Item {
    id: root
    width: 480
    height: 360

    Component {
        id: bubbleComponent
        MessageBubble { width: 400 }
    }

    Component {
        id: transcriptComponent
        ChatTranscriptView {
            width: 480
            height: 240
        }
    }

    TestCase {
        name: "MessageBubble"
        when: windowShown

        function makeBubble(properties) {
            var bubble = createTemporaryObject(bubbleComponent, root, properties)
            verify(bubble)
            waitForRendering(bubble)
            return bubble
        }

        function test_theHeaderNamesTheAgentAndTheStatusWord_data() {
            return [
                { tag: "idle", agentName: undefined, status: "idle", header: "Assistant" },
                { tag: "failed", agentName: undefined, status: "failed", header: "Assistant \u00B7 build failed" },
                { tag: "named streaming", agentName: "Vello", status: "streaming", header: "Vello \u00B7 streaming" },
                { tag: "error", agentName: "Vello", status: "error", header: "Vello \u00B7 error" },
            ]
        }

        function test_theHeaderNamesTheAgentAndTheStatusWord(data) {
            var properties = { role: "assistant", content: "Done.", status: data.status }
            if (data.agentName !== undefined)
                properties.agentName = data.agentName
            var bubble = makeBubble(properties)
            compare(findChild(bubble, "bubbleHeader").text, data.header)
        }

        function test_aFailedBuildHasAnOrangeOnePointBorder() {
            var failed = findChild(makeBubble({ role: "assistant", content: "The build failed.", status: "failed" }), "bubbleBackground")
            compare(failed.border.width, 1)
            verify(Qt.colorEqual(failed.border.color, Qt.rgba(1, 0.584, 0, 0.55)), failed.border.color)
            var bubble = makeBubble({ role: "assistant", content: "Fine." })
            var plain = findChild(bubble, "bubbleBackground")
            compare(plain.border.width, 0.5)
            // The fill shows only while the pointer is over the row, as a
            // faint share of the card tint.
            compare(plain.color.a, 0)
            mouseMove(plain, 5, 5)
            tryVerify(function() { return bubble.isHovered })
            fuzzyCompare(plain.color.a, bubble.theme.cardBackground.a * 0.15, 0.005)
            mouseMove(root, 470, 350)
            tryVerify(function() { return !bubble.isHovered })
            compare(plain.color.a, 0)
        }

        function test_aUserMessageSitsRightWithRoomOnItsLeft() {
            var shortOne = makeBubble({ role: "user", content: "Hi" })
            var text = findChild(shortOne, "textBubble")
            var left = text.mapToItem(shortOne, 0, 0).x
            compare(left + text.width, 400)
            verify(left >= 40, left)
            verify(!findChild(shortOne, "bubbleHeader").visible)
            var longOne = makeBubble({ role: "user", content: "A long question that goes on and on. ".repeat(20) })
            var longText = findChild(longOne, "textBubble")
            verify(longText.mapToItem(longOne, 0, 0).x >= 40)
            compare(findChild(longOne, "messageText").horizontalAlignment, TextEdit.AlignRight)
            // A tool message spans the row with no header.
            var tool = makeBubble({ role: "tool", content: "ran" })
            verify(!findChild(tool, "bubbleHeader").visible)
            compare(findChild(tool, "textBubble").mapToItem(tool, 0, 0).x, 0)
        }

        function test_aStreamingReplyWithoutTextShowsTheStripNotAnEmptyBubble() {
            var bubble = makeBubble({ role: "assistant", content: "", isStreaming: true })
            verify(!findChild(bubble, "textBubble").visible)
            verify(findChild(bubble, "liveStatus").visible)
            bubble.isStreaming = false
            verify(findChild(bubble, "textBubble").visible)
            verify(!findChild(bubble, "liveStatus").visible)
        }

        function test_aRunningChipCountsSecondsOnTheClockAndAnErrorShowsTheTriangle() {
            var started = new Date(ChatViews.wallNow())
            var bubble = makeBubble({ role: "assistant", content: "", isStreaming: true,
                toolCalls: [{ id: "a", name: "read_file", isRunning: true, startedAt: started }] })
            var label = findChild(bubble, "toolChipLabel")
            var icon = findChild(bubble, "toolChipIcon")
            compare(label.text, "read file (0s)\u2026")
            compare(icon.name, "circle.dotted")
            bench.advance(999)
            compare(label.text, "read file (0s)\u2026")
            bench.advance(1)
            compare(label.text, "read file (1s)\u2026")
            bubble.toolCalls = [{ id: "a", name: "read_file", isRunning: false, result: "error", startedAt: started }]
            label = findChild(bubble, "toolChipLabel")
            icon = findChild(bubble, "toolChipIcon")
            compare(label.text, "read file")
            compare(icon.name, "exclamationmark.triangle.fill")
            compare(icon.color.r, 1)
            fuzzyCompare(icon.color.g, 0.584, 0.01)
            compare(icon.color.b, 0)
            bubble.toolCalls = [{ id: "a", name: "web_search", isRunning: false, result: "ok", startedAt: started }]
            compare(findChild(bubble, "toolChipIcon").name, "checkmark.circle.fill")
        }

        // What a tool said of its failure comes from outside: it is shown as
        // it stands, never read as markup; a call that worked has nothing to say.
        function test_aFailedChipShowsTheToolsWordsAsPlainTextOnHoverAndClick() {
            var said = "<b>no key</b> <img src=\"http://example.invalid/x.png\">"
            var bubble = makeBubble({ role: "assistant", content: "",
                toolCalls: [{ id: "a", name: "generate_image", isRunning: false, result: "error", error: said, startedAt: new Date() }] })
            var chip = findChild(bubble, "toolChip_0")
            var tip = findChild(chip, "toolChipToolTip")
            var detail = findChild(bubble, "toolChipError")
            verify(!detail.visible)
            mouseMove(chip, chip.width / 2, chip.height / 2)
            tryVerify(function () { return tip.opened })
            compare(tip.text, said)
            compare(tip.contentItem.textFormat, Text.PlainText)
            mouseClick(chip, chip.width / 2, chip.height / 2)
            verify(detail.visible)
            compare(detail.text, said)
            compare(detail.textFormat, Text.PlainText)
            mouseClick(chip, chip.width / 2, chip.height / 2)
            verify(!detail.visible)

            bubble.toolCalls = [{ id: "a", name: "web_search", isRunning: false, result: "ok", error: "", startedAt: new Date() }]
            chip = findChild(bubble, "toolChip_0")
            mouseClick(chip, chip.width / 2, chip.height / 2)
            verify(!findChild(bubble, "toolChipError").visible)
            verify(!findChild(chip, "toolChipToolTip").visible)
        }
    }

    TestCase {
        name: "ChatTranscriptView"
        when: windowShown

        function lastRowInView(view) {
            var list = view.list
            var last = list.itemAtIndex(list.count - 1)
            if (!last)
                return false
            var bottom = last.mapToItem(list, 0, last.height).y
            return bottom <= list.height + 0.5 && bottom > 0
        }

        function test_aSessionWithTheBrainFillsTheTranscriptAndKeepsTheLastRowInView() {
            // Build notices of other tests may have reached the session.
            session.clearChat()
            var view = createTemporaryObject(transcriptComponent, root, { viewModel: session })
            verify(view)
            compare(view.list.count, 0)
            session.send("Say hello, please.")
            tryCompare(view.list, "count", 2, 20000)
            tryCompare(session, "isStreaming", false, 20000)
            var user = view.list.itemAtIndex(0)
            compare(user.role, "user")
            verify(findChild(user, "textBubble").mapToItem(user, 0, 0).x >= 40)
            var reply = view.list.itemAtIndex(1)
            compare(reply.content, "Hello from the brain.")
            verify(findChild(reply, "bubbleHeader").visible)

            // Failed builds, each a minute apart, are appended by the session
            // itself until the list overflows; the newest stays in view.
            for (var i = 0; i < 6; ++i) {
                bench.advance(61000)
                bench.post("kiv.forge.failed", JSON.stringify({ jobId: "j" + i, error: "error: line " + i, targetAppID: "ai.test.app" }))
                tryCompare(view.list, "count", 3 + i, 5000)
            }
            verify(view.list.contentHeight > view.list.height)
            tryVerify(function() { return lastRowInView(view) }, 5000)
            var failed = view.list.itemAtIndex(7)
            compare(failed.status, "failed")
            verify(findChild(failed, "bubbleHeader").text.endsWith(" \u00B7 build failed"))
        }

        function test_anEmptyListShowsNothingAndAppendedRowsScrollIntoView() {
            transcript.clear()
            var view = createTemporaryObject(transcriptComponent, root, { viewModel: transcript })
            compare(view.list.count, 0)
            compare(view.list.contentY, -12)
            for (var i = 0; i < 10; ++i)
                transcript.append({ role: i % 2 ? "assistant" : "user", content: "Message " + i })
            tryVerify(function() { return lastRowInView(view) }, 5000)
            transcript.replace(9, { role: "assistant", content: "Message 9 grows\nover\nseveral\nlines\nof\nstreamed\ntext", isStreaming: true })
            tryVerify(function() { return lastRowInView(view) }, 5000)
            transcript.clear()
        }
    }
}
