import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.WebDesigner

// The Fonts card: the body and heading families of the site, each saved
// the moment it is picked.
CollapsibleCard {
    id: card

    property var window
    property var inspector
    readonly property var fonts: inspector ? inspector.fonts : null

    objectName: "kiv.webdesigner.card.fonts"
    title: "Fonts"
    icon: "textformat"
    expanded: inspector ? inspector.expanded.fonts : false
    onToggled: open => inspector.setExpanded("fonts", open)

    component PickerRow: Column {
        id: pickerRow
        property string label
        property var choices
        property string selection
        property string sample
        signal picked(string family)
        width: parent ? parent.width : 0
        spacing: 3
        Text { textFormat: Text.PlainText; text: pickerRow.label; font.pixelSize: 9; font.weight: Font.DemiBold; color: card.secondaryColor }
        PlainComboBox {
            objectName: card.objectName + "." + pickerRow.label.toLowerCase()
            width: parent.width
            height: 24
            font.pixelSize: 11
            model: pickerRow.choices
            textRole: "label"
            valueRole: "family"
            currentIndex: pickerRow.choices ? pickerRow.choices.rowOf(pickerRow.selection) : -1
            onActivated: pickerRow.picked(currentValue)
        }
        Text { width: parent.width; textFormat: Text.PlainText; text: pickerRow.sample; font.pixelSize: 11; elide: Text.ElideRight; color: card.secondaryColor }
    }

    Column {
        x: 8
        width: parent.width - 16
        topPadding: 4
        bottomPadding: 4
        spacing: 8
        Text {
            visible: !card.fonts || !card.fonts.hasProject
            text: "Pick a project to set fonts."
            font.pixelSize: 11
            color: card.secondaryColor
        }
        PickerRow {
            visible: card.fonts && card.fonts.hasProject
            label: "Body"
            choices: card.fonts ? card.fonts.bodyFonts : null
            selection: card.fonts ? card.fonts.body : ""
            sample: "The quick brown fox jumps over the lazy dog."
            onPicked: family => card.fonts.body = family
        }
        PickerRow {
            visible: card.fonts && card.fonts.hasProject
            label: "Heading"
            choices: card.fonts ? card.fonts.headingFonts : null
            selection: card.fonts ? card.fonts.heading : ""
            sample: "Big Bold Headline"
            onPicked: family => card.fonts.heading = family
        }
        Text {
            visible: card.fonts && card.fonts.hasProject
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Saved as CSS variables on :root. Use var(--body-font) / var(--heading-font), or rely on the auto-generated body and h1\u2013h6 rules."
            font.pixelSize: 9
            color: card.secondaryColor
        }
    }
}
