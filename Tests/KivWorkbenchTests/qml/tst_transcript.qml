import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Workbench

// The message list over a transcript filled by hand, and the bubbles alone.
Item {
    id: root
    width: 720
    height: 700
    ThemeEnvironment.theme: blackTheme

    Theme { id: blackTheme; mode: "black" }
    AttachmentGallery { id: testGallery; messages: transcript.messages }

    Component {
        id: listComponent
        TranscriptMessageList {
            width: 720
            height: 300
            chatVM: transcript
            isDrawerOpen: true
        }
    }
    Component {
        id: lightboxComponent
        AttachmentLightbox { gallery: testGallery; width: 600; height: 450 }
    }
    Component {
        id: bubbleComponent
        TranscriptBubble { width: 600 }
    }

    TestCase {
        name: "TranscriptMessageList"
        when: windowShown

        function init() {
            transcript.clear()
            transcript.isStreaming = false
        }

        function typing(list) { return findChild(list.list, "typingIndicator") }

        function test_theTypingIndicatorShowsOnlyWhileAReplyIsAwaited() {
            var list = createTemporaryObject(listComponent, root)
            tryVerify(function () { return list.list !== null })
            verify(!list.follower.showsTypingIndicator)
            transcript.isStreaming = true
            verify(list.follower.showsTypingIndicator)
            transcript.append({ role: "user", content: "Tell me a story." })
            verify(list.follower.showsTypingIndicator)
            // Once the assistant's message is last the indicator goes, even while it is empty.
            transcript.append({ role: "assistant", content: "", isStreaming: true })
            verify(!list.follower.showsTypingIndicator)
            transcript.isStreaming = false
            transcript.append({ role: "user", content: "Another?" })
            verify(!list.follower.showsTypingIndicator)
        }

        function test_streamedTextFollowsWhilePinnedAndANewUserMessageScrollsToTheEnd() {
            for (var i = 0; i < 30; ++i)
                transcript.append({ role: i % 2 ? "assistant" : "user", content: "Line number " + i + " of a long conversation." })
            var list = createTemporaryObject(listComponent, root)
            tryVerify(function () { return list.list !== null })
            var view = list.list
            tryVerify(function () { return view.atYEnd })
            verify(list.isPinnedToBottom)

            var reply = transcript.append({ role: "assistant", content: "", isStreaming: true })
            for (var t = 0; t < 20; ++t)
                transcript.setContent(reply, "A reply that grows token by token ".repeat(t + 1))
            tryVerify(function () { return view.atYEnd })

            // Scrolled up with the wheel: streaming leaves the view where
            // the person put it. Only the person's own scrolling unpins it.
            for (var notch = 0; notch < 40 && !view.atYBeginning; ++notch) {
                mouseWheel(view, view.width / 2, view.height / 2, 0, 120)
                tryVerify(function () { return !view.moving })
            }
            verify(view.atYBeginning)
            verify(!list.isPinnedToBottom)
            var where = view.contentY
            transcript.setContent(reply, "A reply that grows token by token ".repeat(30))
            compare(view.contentY, where)

            // A new user message comes into view anyway.
            transcript.append({ role: "user", content: "And now?" })
            tryVerify(function () { return view.atYEnd }, 2000)
            // The pin is read once the list's own move is over.
            tryVerify(function () { return list.isPinnedToBottom })
        }

        function test_anEmptiedChatStartsAgainAtItsEnd() {
            for (var i = 0; i < 30; ++i)
                transcript.append({ role: "assistant", content: "Line number " + i + " of a long conversation." })
            var list = createTemporaryObject(listComponent, root)
            tryVerify(function () { return list.list !== null })
            var view = list.list
            tryVerify(function () { return view.atYEnd })
            for (var notch = 0; notch < 40 && !view.atYBeginning; ++notch) {
                mouseWheel(view, view.width / 2, view.height / 2, 0, 120)
                tryVerify(function () { return !view.moving })
            }
            verify(!list.isPinnedToBottom)

            transcript.clear()
            verify(list.isPinnedToBottom)
            for (var j = 0; j < 30; ++j)
                transcript.append({ role: "assistant", content: "A new chat's line " + j + "." })
            tryVerify(function () { return view.atYEnd })
        }
    }

    TestCase {
        name: "TranscriptBubble"
        when: windowShown

        function init() { transcript.clear() }

        function bubble(properties) {
            var made = createTemporaryObject(bubbleComponent, root, properties)
            verify(made)
            return made
        }

        function test_reasoningIsHiddenAndAnAssistantWithoutANameIsTheAssistant() {
            var thinking = bubble({ role: "assistant", content: "<think>x</think>" })
            verify(!findChild(thinking, "messageContent").visible)
            verify(findChild(thinking, "bubbleHeader").visible)
            compare(findChild(thinking, "speaker").text, "Assistant")
            var greeting = bubble({ role: "assistant", content: "Hi <think>still working it out", agentName: "Vello" })
            compare(findChild(greeting, "messageText").plainText, "Hi")
            compare(findChild(greeting, "speaker").text, "Vello")
            compare(findChild(bubble({ role: "user", content: "Hello" }), "speaker").text, "You")
        }

        function test_sevenAttachmentsMakeRowsOfFourAndThree() {
            var files = []
            for (var i = 0; i < 7; ++i)
                files.push({ id: "a" + i, filename: "photo-" + i + ".png", kind: "image" })
            var made = bubble({ role: "user", content: "Seven photos", attachments: files })
            var first = findChild(made, "attachmentRow_0")
            var second = findChild(made, "attachmentRow_1")
            verify(first && second)
            verify(!findChild(made, "attachmentRow_2"))
            compare(first.children.length - 1, 4)
            compare(second.children.length - 1, 3)
        }

        function test_onlyARepliesImageGoesToTheCanvasOnADoubleClick() {
            var files = [{ id: "img", filename: "sunset.png", kind: "image" }, { id: "doc", filename: "notes.pdf", kind: "document" }]
            var reply = bubble({ role: "assistant", content: "Here it is.", attachments: files })
            var sent = []
            reply.attachmentToCanvas.connect(function (id) { sent.push(id) })
            mouseDoubleClickSequence(findChild(reply, "attachment_img"))
            mouseDoubleClickSequence(findChild(reply, "attachment_doc"))
            compare(sent, ["img"])
            var own = bubble({ role: "user", content: "Mine.", attachments: files })
            own.attachmentToCanvas.connect(function (id) { sent.push(id) })
            mouseDoubleClickSequence(findChild(own, "attachment_img"))
            compare(sent, ["img"])
        }

        function test_markupInAReplyIsShownAsTextAndOnlyWebLinksAreLinks() {
            var reply = bubble({ role: "assistant",
                content: "Look: <img src=x onerror=alert(1)> and [a](javascript:x) or [docs](https://example.com) **now**" })
            var prose = findChild(reply, "messageText")
            compare(prose.plainText, "Look: <img src=x onerror=alert(1)> and [a](javascript:x) or docs now")
            verify(prose.text.indexOf("<img") < 0)
            compare(prose.text.split("<a ").length, 2, "one anchor: the https link")
            verify(!Conversation.openLink("javascript:x"))
        }

        function test_aFencedBlockShowsItsLanguageAndItsCopyButtonCopiesTheCode() {
            var reply = bubble({ role: "assistant", content: "Run this:\n```bash\nls -la\n  cd ~\n```\nThen $ pwd" })
            var block = findChild(reply, "codeBlock")
            verify(block)
            compare(findChild(block, "codeLanguage").text, "bash")
            compare(findChild(block, "codeText").text, "ls -la\n  cd ~")
            bench.setClipboardText("before")
            mouseClick(findChild(block, "codeCopyButton"))
            compare(bench.clipboardText(), "ls -la\n  cd ~")
            // The prose before and after the block.
            compare(findChild(reply, "markdown").segments.count, 3)
        }

        function test_anUndecodableImageTileShowsItsSymbolWithoutAName() {
            var files = [{ id: "img", filename: "broken.png", kind: "image" }, { id: "doc", filename: "notes.pdf", kind: "document" }]
            var row = transcript.append({ role: "user", content: "Two files", attachments: files })
            var made = bubble({ role: "user", content: "Two files", messageId: transcript.idAt(row), attachments: transcript.attachmentsAt(row),
                                gallery: testGallery })
            var image = findChild(made, "attachment_" + transcript.attachmentsAt(row)[0].id)
            verify(!image.showsPicture)
            compare(findChild(image, "thumbSymbol").name, "photo")
            verify(!findChild(image, "thumbName").visible)
            compare(image.tooltip, "broken.png")
            var doc = findChild(made, "attachment_" + transcript.attachmentsAt(row)[1].id)
            compare(findChild(doc, "thumbSymbol").name, "doc.richtext")
            verify(findChild(doc, "thumbName").visible)
        }

        function test_theCopyButtonCopiesTheRawTextAndShowsACheckForASecond() {
            var row = transcript.append({ role: "assistant", content: "Answer <think>why</think>" })
            var made = bubble({ role: "assistant", content: "Answer <think>why</think>", messageId: transcript.idAt(row) })
            var copy = findChild(made, "copyButton")
            verify(copy.visible)
            compare(copy.opacity, 0)
            bench.setClipboardText("before")
            mouseClick(copy)
            compare(bench.clipboardText(), "Answer <think>why</think>")
            compare(copy.symbol, "checkmark")
            bench.advance(500)
            mouseClick(copy)
            bench.advance(500)
            compare(copy.symbol, "doc.on.doc", "the mark ends a second after the first click")

            var tool = bubble({ role: "tool", content: "ran" })
            verify(!findChild(tool, "copyButton").visible)
            compare(findChild(tool, "speaker").text, "Tool")
        }
    }

    TestCase {
        name: "AttachmentLightbox"
        when: windowShown

        SignalSpy { id: revealSpy; target: testGallery; signalName: "revealRequested" }

        function init() { transcript.clear(); revealSpy.clear() }

        function opened(file) {
            var row = transcript.append({ role: "assistant", content: "Here", attachments: [file] })
            var box = createTemporaryObject(lightboxComponent, root,
                { messageId: transcript.idAt(row), attachmentId: transcript.attachmentsAt(row)[0].id })
            verify(box)
            return box
        }

        function test_eachKindOpensAsItsBodySays() {
            var code = "int main() {\n    return 0;\n}\n".repeat(200)
            var text = opened({ filename: "main.cpp", kind: "code", data: code })
            compare(text.body, "text")
            compare(findChild(text.contentItem, "lightboxText").text, code)
            compare(opened({ filename: "main.cpp", kind: "code", path: "/tmp/main.cpp" }).body, "info")
            compare(opened({ filename: "clip.mov", kind: "video", data: "MOOV" }).body, "info")
            var report = opened({ filename: "report.pdf", kind: "document", data: "%PDF", originalSize: 48213 })
            compare(report.body, "info")
            compare(findChild(report.contentItem, "lightboxCaption").text, "document — 48213 bytes")
            verify(!findChild(report.contentItem, "lightboxCannotPreview").visible)
            var broken = opened({ filename: "broken.png", kind: "image", data: "not a picture" })
            compare(broken.body, "info")
            compare(findChild(broken.contentItem, "lightboxCannotPreview").text, "Can't preview this file.")
        }

        function test_aReferencedVideoShowsItsPathAndRevealsIt() {
            var video = opened({ filename: "clip.mov", kind: "video", path: "/home/me/Movies/clip.mov" })
            compare(video.body, "video")
            video.visible = true
            var reveal = findChild(video.contentItem, "lightboxReveal")
            tryVerify(function () { return reveal.visible && reveal.width > 0 })
            mouseClick(reveal)
            compare(revealSpy.count, 1)
            compare(revealSpy.signalArguments[0][0], "/home/me/Movies/clip.mov")
            // What is held in memory has no file to reveal.
            var held = opened({ filename: "clip.mov", kind: "video", data: "MOOV" })
            held.gallery.reveal(held.messageId, held.attachmentId)
            compare(revealSpy.count, 1)
        }
    }
}
