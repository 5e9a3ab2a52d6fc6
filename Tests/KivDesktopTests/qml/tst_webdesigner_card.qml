import QtQuick
import QtQuick.Controls
import QtTest
import Kiv.WebDesigner

// The inspector's card frame hosted alone: what a closed card shows, which
// clicks open it, and how open content scrolls under the header.
Item {
    id: root
    width: 300
    height: 500

    Component {
        id: cardComponent
        CollapsibleCard {
            id: card
            objectName: "card"
            width: 270
            title: "Files"
            icon: "folder"
            expanded: false
            onToggled: open => expanded = open
            trailing: SegmentedSwitch {
                objectName: "mode"
                options: ["Local", "Live"]
                current: "Local"
                onPicked: option => current = option
            }
            Repeater {
                model: 30
                delegate: Text { text: "row " + index; height: 20 }
            }
        }
    }

    TestCase {
        name: "WebDesignerCard"
        when: windowShown

        function part(card, name) { return findChild(card, "card." + name) }

        function test_aClosedCardIsOneHeaderLineAndOnlyTheLabelOpensIt() {
            var card = createTemporaryObject(cardComponent, root)
            waitForRendering(card)
            compare(part(card, "chevron").name, "chevron.right")
            compare(part(card, "divider").visible, false)
            compare(part(card, "scroller").visible, false)
            compare(card.implicitHeight, part(card, "header").height)

            var live = findChild(card, "mode.Live")
            mouseClick(live)
            compare(findChild(card, "mode").current, "Live")
            compare(card.expanded, false)

            // The empty space before the trailing control belongs to the label.
            var label = part(card, "label")
            mouseClick(label, label.width - 4, label.height / 2)
            compare(card.expanded, true)
            compare(part(card, "chevron").name, "chevron.down")
            verify(part(card, "divider").visible)
            verify(card.implicitHeight > 600)
        }

        function test_openContentTallerThanTheCardScrollsUnderTheFixedHeader() {
            var card = createTemporaryObject(cardComponent, root, { expanded: true, height: 200 })
            waitForRendering(card)
            var header = part(card, "header")
            var scroller = part(card, "scroller")
            compare(scroller.height, 200 - header.height - 1)
            verify(scroller.interactive)
            var headerY = header.mapToItem(root, 0, 0).y
            scroller.contentY = 300
            compare(header.mapToItem(root, 0, 0).y, headerY)
            verify(part(card, "content").mapToItem(root, 0, 0).y < headerY)
        }
    }
}
