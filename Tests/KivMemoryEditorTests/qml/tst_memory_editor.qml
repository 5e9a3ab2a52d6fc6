import QtQuick
import QtTest
import "placed.js" as Placed
import Kiv.MemoryEditor

// The memory editor card over a scripted client: its header, empty states,
// rows, footer, sheets and the host's search trigger.
Item {
    id: root
    width: 720
    height: 720

    Component {
        id: cardComponent
        DiDAdozozArivuvIdev { width: 680 }
    }

    TestCase {
        id: testCase
        name: "MemoryEditor"
        when: windowShown

        function click(item, x, y) { Placed.click(testCase, item, x, y) }

        function scrolls(count) {
            var list = []
            for (var at = 0; at < count; ++at)
                list.push({ text: "Scroll " + at })
            return list
        }

        function openCard(list, total) {
            fixture.setScrolls(list, total)
            var card = createTemporaryObject(cardComponent, root, { editor: fixture.makeEditor() })
            verify(card)
            click(findChild(card, "kiv.memoryEditor.header"))
            tryVerify(function() { return !card.editor.isLoading && fixture.calls().length > 0 })
            return card
        }

        function text(card, name) { return findChild(card, name).text }

        function test_titleAndEmptyStates() {
            var card = openCard([], 0)
            compare(findChild(card, "kiv.memoryEditor.title").text, "Timeline")
            compare(findChild(card, "kiv.memoryEditor.search").placeholderText, "Search scrolls\u2026")
            compare(fixture.calls()[0], "browse 1 50 - newest")
            var empty = findChild(card, "kiv.memoryEditor.empty")
            verify(empty.visible)
            compare(empty.children[1].text, "The Library is empty.")
            compare(empty.children[2].text, "Talk to Kiv \u2014 scrolls accrete with conversation.")

            var field = findChild(card, "kiv.memoryEditor.search")
            field.forceActiveFocus()
            keyClick(Qt.Key_Z)
            fixture.advance(300)
            tryCompare(empty.children[1], "text", "No scrolls match this search.")
            verify(!empty.children[2].visible)
        }

        function test_footerPagesAndSearchResults() {
            var card = openCard(scrolls(3), 250)
            compare(text(card, "kiv.memoryEditor.pageText"), "Page 1 / 5")
            verify(!findChild(card, "kiv.memoryEditor.previous").enabled)
            verify(findChild(card, "kiv.memoryEditor.next").enabled)
            click(findChild(card, "kiv.memoryEditor.next"))
            tryCompare(findChild(card, "kiv.memoryEditor.pageText"), "text", "Page 2 / 5")
            verify(findChild(card, "kiv.memoryEditor.previous").enabled)
            for (var page = 3; page <= 5; ++page)
                card.editor.goToNextPage()
            tryCompare(findChild(card, "kiv.memoryEditor.pageText"), "text", "Page 5 / 5")
            verify(!findChild(card, "kiv.memoryEditor.next").enabled)

            fixture.setScrolls(scrolls(3), 1234)
            card.editor.loadCurrentPage()
            tryCompare(findChild(card, "kiv.memoryEditor.total"), "text", "1234 total")

            card.externalSearchTrigger = "fact"
            verify(!findChild(card, "kiv.memoryEditor.pageText").parent.visible)
            verify(findChild(card, "kiv.memoryEditor.searchResults").visible)
        }

        function test_rowTexts() {
            var card = openCard([{ text: "Ada sails", importance: 0.5, entities: ["a", "b", "c", "d", "e"], accessCount: 7, pinned: true }], 1)
            var row = findChild(card, "kiv.memoryEditor.row.1")
            verify(row)
            compare(row.importanceText, "imp 0.50")
            compare(row.entityBadges.length, 3)
            compare(row.entityBadges[0], "@a")
            compare(findChild(row, "kiv.memoryEditor.moreEntities").text, "+2")
            compare(row.accessText, "\u00B7 7x")
            compare(findChild(row, "kiv.memoryEditor.pin").symbol, "pin.fill")
        }

        function test_forgetAlertAndEditSheet() {
            var card = openCard([{ text: "Ada sails", importance: 0.3 }], 1)
            var row = findChild(card, "kiv.memoryEditor.row.1")
            click(findChild(row, "kiv.memoryEditor.forget"))
            var alert = findChild(card, "kiv.memoryEditor.forgetAlert")
            tryCompare(alert, "opened", true)
            compare(alert.title, "Forget this scroll?")
            compare(findChild(card, "kiv.memoryEditor.confirmForget").text, "Forget")
            compare(findChild(card, "kiv.memoryEditor.cancelForget").text, "Cancel")
            click(findChild(card, "kiv.memoryEditor.cancelForget"))
            tryCompare(alert, "visible", false)
            verify(fixture.calls().indexOf("remove 1") < 0)

            click(findChild(row, "kiv.memoryEditor.edit"))
            var sheet = findChild(card, "kiv.memoryEditor.editSheet")
            tryCompare(sheet, "opened", true)
            compare(findChild(card, "kiv.memoryEditor.editImportanceText").text, "0.30")
            var save = findChild(card, "kiv.memoryEditor.editSave")
            compare(save.text, "Save")
            var editor = findChild(card, "kiv.memoryEditor.editText")
            editor.forceActiveFocus()
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_Exclam)
            fixture.holdWrites(true)
            click(save)
            compare(save.text, "Saving\u2026")
            verify(!save.enabled)
            keyClick(Qt.Key_Escape)
            verify(sheet.visible, "a save in flight keeps the sheet")
            fixture.releaseWrites()
            tryCompare(sheet, "visible", false)
            verify(fixture.calls().indexOf("updateText 1 Ada sails!") >= 0)

            fixture.holdWrites(false)
            card.editor.beginEdit(0)
            tryCompare(sheet, "opened", true)
            editor.forceActiveFocus()
            keyClick(Qt.Key_Q)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(fixture.calls().filter(function(call) { return call.indexOf("updateText") === 0 }).length, 1, "Escape saves nothing")
        }

        function test_markupInATextIsShownAsItsCharacters() {
            var markup = "<b>x</b><img src=" + fixture.watchedURL + ">"
            var card = openCard([{ text: markup }], 1)
            var row = findChild(card, "kiv.memoryEditor.row.1")
            var shown = findChild(row, "kiv.memoryEditor.rowText")
            compare(shown.text, markup)
            compare(shown.textFormat, Text.PlainText)
            click(row, 200, 4)
            var detail = findChild(card, "kiv.memoryEditor.detail")
            tryCompare(detail, "opened", true)
            compare(findChild(card, "kiv.memoryEditor.detailText").text, markup)
            compare(findChild(card, "kiv.memoryEditor.detailText").textFormat, TextEdit.PlainText)
            waitForRendering(detail.contentItem)
            compare(fixture.watchedRequests(), 0, "no image was fetched")
            detail.close()
        }

        function test_externalTriggerOpensSearchesAndEmpties() {
            fixture.setScrolls([], 0)
            var card = createTemporaryObject(cardComponent, root, { editor: fixture.makeEditor() })
            verify(!card.isExpanded)
            card.externalSearchTrigger = "fact"
            verify(card.isExpanded)
            compare(findChild(card, "kiv.memoryEditor.search").text, "fact")
            fixture.advance(300)
            tryVerify(function() { return fixture.calls().indexOf("search fact") >= 0 })
            tryCompare(card, "externalSearchTrigger", "")
        }
    }
}
