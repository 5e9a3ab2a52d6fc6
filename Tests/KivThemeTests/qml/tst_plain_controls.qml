import QtQuick
import QtQuick.Controls
import QtTest
import Kiv.Theme

// The kit's controls draw a text that looks like markup as its characters:
// as wide as a plain Text of the same string, and an <img> in it neither
// loads nor ends the process (the style's own icon label does both).
Item {
    id: root
    width: 800
    height: 600

    readonly property string markup: "<b>Bold</b> <font color='red'>Notes</font>"
    readonly property string image: "<img src=\"x.png\">Work"

    Text { id: reference; visible: false; textFormat: Text.PlainText }

    Component { id: button; PlainButton {} }
    Component { id: toolButton; PlainToolButton {} }
    Component { id: roundButton; PlainRoundButton {} }
    Component { id: menuItem; PlainMenuItem {} }
    Component { id: switchControl; PlainSwitch {} }
    Component { id: checkBox; PlainCheckBox {} }
    Component { id: itemDelegate; PlainItemDelegate {} }

    Component {
        id: menu
        PlainMenu {
            property alias shownAction: shown
            Action { id: shown; text: root.image }
            Menu { title: root.markup }
        }
    }
    Component { id: comboBox; PlainComboBox { model: [root.markup, root.image] } }
    Component { id: dialog; PlainDialog { title: root.markup; width: 500 } }

    TestCase {
        name: "PlainControls"
        when: windowShown

        function plainWidth(text, font) {
            reference.font = font
            reference.text = text
            return reference.implicitWidth
        }

        function expectCharacters(label, text, font) {
            verify(label)
            compare(label.text, text)
            compare(label.textFormat, Text.PlainText)
            fuzzyCompare(label.implicitWidth - label.leftPadding - label.rightPadding, plainWidth(text, font), 0.5)
        }

        function test_everyControlDrawsItsTextAsItsCharacters_data() {
            return [
                { tag: "PlainButton", component: button },
                { tag: "PlainToolButton", component: toolButton },
                { tag: "PlainRoundButton", component: roundButton },
                { tag: "PlainMenuItem", component: menuItem },
                { tag: "PlainSwitch", component: switchControl },
                { tag: "PlainCheckBox", component: checkBox },
                { tag: "PlainItemDelegate", component: itemDelegate }
            ]
        }

        function test_everyControlDrawsItsTextAsItsCharacters(data) {
            for (const text of [root.markup, root.image, "a & b &amp; &lt;c&gt;", "x".repeat(100000)]) {
                var control = createTemporaryObject(data.component, root, { text: text, width: 300 })
                verify(control)
                waitForRendering(control)
                expectCharacters(control.contentItem, text, control.font)
                verify(control.contentItem.width <= 300)
            }
        }

        function test_aMenusActionAndSubmenuRowsShowTheirTitlesAsCharacters() {
            var shown = createTemporaryObject(menu, root)
            shown.open()
            tryCompare(shown, "opened", true)
            compare(shown.count, 2)
            expectCharacters(shown.itemAt(0).contentItem, root.image, shown.itemAt(0).font)
            expectCharacters(shown.itemAt(1).contentItem, root.markup, shown.itemAt(1).font)
        }

        function test_aComboBoxsRowsShowTheirTextsAsCharacters() {
            var box = createTemporaryObject(comboBox, root, { width: 400 })
            compare(box.displayText, root.markup)
            box.popup.open()
            tryCompare(box.popup, "opened", true)
            var rows = box.popup.contentItem
            tryVerify(() => rows.itemAtIndex(1) !== null)
            expectCharacters(rows.itemAtIndex(0).contentItem, root.markup, rows.itemAtIndex(0).font)
            expectCharacters(rows.itemAtIndex(1).contentItem, root.image, rows.itemAtIndex(1).font)
        }

        function test_aDialogsTitleShowsAsItsCharacters() {
            var shown = createTemporaryObject(dialog, root)
            shown.open()
            tryCompare(shown, "opened", true)
            expectCharacters(shown.header, root.markup, shown.header.font)
        }
    }
}
