import QtQuick
import QtTest
import "placed.js" as Placed
import Kiv.Wiki

// The Wiki's waiting shell and the panel "What Kiv Knows" over scripted
// clients on the hand-driven clock.
Item {
    id: root
    width: 900
    height: 700

    Component { id: wikiComponent; WikiAppView { anchors.fill: parent } }
    Component { id: panelComponent; KnowledgeBrowserView { width: 600 } }

    TestCase {
        id: testCase
        name: "WikiViews"
        when: windowShown

        function click(item, x, y) { Placed.click(testCase, item, x, y) }

        function test_waitingShellBeforeTheMemoryIsUp() {
            var view = createTemporaryObject(wikiComponent, root, { model: fixture.makeWiki(false) })
            var waiting = findChild(view, "kiv.wiki.waiting")
            verify(waiting.visible)
            compare(waiting.children[1].text, "Wiki is waking up.")
            compare(waiting.children[2].text, "Connecting to your ZuZ\u2026")
            verify(!findChild(view, "kiv.wiki.body").visible)
        }

        function test_knowledgeBrowserSearchForgetAndUndo() {
            var panel = createTemporaryObject(panelComponent, root, { browser: fixture.makeKnowledge() })
            compare(findChild(panel, "kiv.knowledge.title").text, "What Kiv Knows")
            click(findChild(panel, "kiv.knowledge.header"))
            tryCompare(panel.browser, "recordCount", 2)
            compare(findChild(panel, "kiv.knowledge.subtitle").text, "2 memories")
            var field = findChild(panel, "kiv.knowledge.search")
            compare(field.placeholderText, "Search your knowledge base...")

            // Forgetting a scroll offers Undo for five seconds, in which the
            // library keeps it; Undo shows it again as it was.
            click(findChild(findChild(panel, "kiv.knowledge.row.0"), "kiv.knowledge.forget"))
            tryCompare(panel.browser, "hasPendingDelete", true)
            click(findChild(panel, "kiv.knowledge.confirmForget"))
            tryCompare(findChild(panel, "kiv.knowledge.undoBanner"), "visible", true)
            compare(panel.browser.undoBannerText, "Deleted \"Ada sails on Sundays\"")
            tryCompare(panel.browser, "recordCount", 1)
            fixture.advance(4999)
            verify(findChild(panel, "kiv.knowledge.undoBanner").visible)
            click(findChild(panel, "kiv.knowledge.undo"))
            tryVerify(function() { return fixture.knowledgeCalls().filter(function(call) { return call === "fetchAll" }).length === 2 })
            tryCompare(panel.browser, "recordCount", 2)
            compare(findChild(panel, "kiv.knowledge.row.0").preview, "Ada sails on Sundays")
            fixture.advance(5000)
            compare(fixture.knowledgeCalls().filter(function(call) { return call.indexOf("remove") === 0 }).length, 0)

            // One search of 20 after 0.3 s of quiet; a hit is forgotten by its id.
            field.forceActiveFocus()
            keyClick(Qt.Key_B)
            fixture.advance(100)
            keyClick(Qt.Key_O)
            fixture.advance(299)
            compare(fixture.knowledgeCalls().filter(function(call) { return call.indexOf("hybridSearch") === 0 }).length, 0)
            fixture.advance(1)
            tryVerify(function() { return fixture.knowledgeCalls().indexOf("hybridSearch bo 20") >= 0 })
            tryCompare(panel.browser, "itemCount", 1)
            compare(fixture.knowledgeCalls().filter(function(call) { return call.indexOf("hybridSearch") === 0 }).length, 1)
            var hitRow = findChild(panel, "kiv.knowledge.row.0")
            verify(hitRow)
            verify(findChild(hitRow, "kiv.knowledge.forget").visible)
        }
    }
}
