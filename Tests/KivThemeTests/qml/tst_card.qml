import QtQuick
import QtTest
import Kiv.Theme

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: cardComponent
        Card {
            width: 360
            title: "Voice"
            icon: "sparkles"
            showsResizer: true
            showsDragHandle: true
            Rectangle { implicitHeight: 40; color: "transparent" }
        }
    }

    TestCase {
        name: "Card"
        when: windowShown

        function makeCard(properties) {
            var card = createTemporaryObject(cardComponent, root, properties || {})
            verify(card)
            waitForRendering(card)
            return card
        }

        function test_sizePickerListsTheFourSizesWithTheCheckOnTheCurrentOne() {
            var card = makeCard({ size: "large" })
            var menu = findChild(card, "sizePickerMenu")
            verify(menu)
            compare(menu.count, 4)
            var labels = []
            var checked = []
            for (var i = 0; i < menu.count; ++i) {
                labels.push(menu.itemAt(i).text)
                if (menu.itemAt(i).showsCheckmark)
                    checked.push(menu.itemAt(i).text)
            }
            compare(labels, ["S", "M", "L", "Full"])
            compare(checked, ["L"])

            menu.itemAt(3).triggered()
            compare(card.size, "full")
            compare(menu.itemAt(3).showsCheckmark, true)
            compare(menu.itemAt(2).showsCheckmark, false)
            menu.itemAt(3).triggered()
            compare(card.size, "full")
        }

        function test_tooltipsNameTheHandleAndThePicker() {
            var card = makeCard()
            compare(findChild(card, "dragHandle").toolTipText, "Drag to rearrange")
            compare(findChild(card, "sizePicker").toolTipText, "Card size")
        }

        function test_withoutCollapseATapChangesNothing() {
            var card = makeCard({ showsCollapse: false, expanded: false })
            var header = findChild(card, "cardHeader")
            mouseClick(header, 40, header.height / 2)
            compare(card.expanded, false)
            mouseClick(card, card.width / 2, card.height - 2)
            compare(card.expanded, false)
            compare(findChild(card, "collapseChevron").visible, false)
            compare(findChild(card, "cardBody").visible, false)
        }

        function test_headerTapTogglesAndABodyTapOnlyExpands() {
            var card = makeCard({ expanded: true })
            var header = findChild(card, "cardHeader")
            mouseClick(card, card.width / 2, card.height - 6)
            compare(card.expanded, true)
            mouseClick(header, 40, header.height / 2)
            compare(card.expanded, false)
            mouseClick(header, 40, header.height / 2)
            compare(card.expanded, true)
        }

        function test_switchingTheModeRecoloursTheCard() {
            var card = makeCard()
            var theme = card.theme
            compare(theme.mode, "glass")
            var before = "" + card.theme.cardBackground
            theme.mode = "white"
            verify("" + card.theme.cardBackground !== before)
            compare(card.theme.cardBackground, Qt.rgba(0, 0, 0, 0.03))
            compare(card.theme.displayName, "White")
            theme.mode = "glass"
        }
    }
}
