import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.WebDesigner

// The Dock card: how the showroom's strip of thumbnails looks, for every
// project; a change re-injects the selected project's showroom.
CollapsibleCard {
    id: card

    property var inspector
    readonly property var dock: inspector ? inspector.dock : null

    objectName: "kiv.webdesigner.card.dock"
    title: "Dock"
    icon: "rectangle.expand.vertical"
    expanded: inspector ? inspector.expanded.dock : false
    onToggled: open => inspector.setExpanded("dock", open)

    component SizeSlider: Column {
        id: row
        property string label
        property string key
        property real value
        property real from
        property real to
        signal moved(real value)
        width: parent ? parent.width : 0
        spacing: 3
        Item {
            width: parent.width
            height: valueText.implicitHeight
            Text { textFormat: Text.PlainText; text: row.label; font.pixelSize: 9; font.weight: Font.DemiBold; color: card.secondaryColor }
            Text {
                id: valueText
                objectName: card.objectName + "." + row.key + ".value"
                anchors.right: parent.right
                text: Math.round(row.value) + " px"
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: card.primaryColor
            }
        }
        Slider {
            objectName: card.objectName + "." + row.key
            width: parent.width
            height: 20
            from: row.from
            to: row.to
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: row.value
            onMoved: row.moved(value)
        }
    }

    Column {
        x: 8
        width: parent.width - 16
        topPadding: 4
        bottomPadding: 4
        spacing: 12
        Switch {
            objectName: "kiv.webdesigner.card.dock.magnify"
            text: "Magnify on hover"
            palette.windowText: card.primaryColor
            font.pixelSize: 11
            checked: card.dock ? card.dock.magnify : true
            onToggled: card.dock.magnify = checked
        }
        SizeSlider { label: "Min size"; key: "min"; from: 12; to: 240; value: card.dock ? card.dock.minSize : 33; onMoved: v => card.dock.minSize = v }
        SizeSlider { label: "Max size"; key: "max"; from: card.dock ? card.dock.maxLowerBound : 24; to: 360; value: card.dock ? card.dock.maxSize : 132; onMoved: v => card.dock.maxSize = v }
        SizeSlider { label: "Spacing"; key: "spacing"; from: 0; to: 40; value: card.dock ? card.dock.spacing : 8; onMoved: v => card.dock.spacing = v }
        SizeSlider { label: "Dock width"; key: "width"; from: 0; to: 2400; value: card.dock ? card.dock.dockWidth : 0; onMoved: v => card.dock.dockWidth = v }
        Text {
            visible: card.dock && card.dock.dockWidth === 0
            text: "0 = full viewport (centered automatically)"
            font.pixelSize: 9
            color: card.secondaryColor
        }
        Item {
            width: parent.width
            height: 22
            Text {
                objectName: "kiv.webdesigner.card.dock.summary"
                anchors.verticalCenter: parent.verticalCenter
                text: card.dock ? card.dock.summary : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: card.secondaryColor
            }
            Button {
                objectName: "kiv.webdesigner.card.dock.reset"
                anchors.right: parent.right
                height: 22
                text: "Reset"
                font.pixelSize: 10
                onClicked: card.dock.reset()
            }
        }
        Text {
            visible: card.dock && !card.dock.magnify
            width: parent.width
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            text: "Magnify is off \u2014 thumbs use a single fixed size with the spacing above."
            font.pixelSize: 9
            color: card.secondaryColor
        }
    }
}
