import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One banner per module the user subscribed to that has shipped: its icon,
// "<name> is here", Open (to the store) and Dismiss.
Column {
    id: stack

    required property QtObject controller
    required property QtObject theme

    spacing: 6
    width: 480

    Repeater {
        model: stack.controller.arrivals
        delegate: Item {
            required property var model
            objectName: "kiv.arrival." + model.id
            width: stack.width
            height: bannerRow.implicitHeight + 16

            Rectangle {
                anchors.fill: parent
                radius: stack.theme.radiusTight
                color: stack.theme.mode === "glass" ? "transparent" : stack.theme.barBackground
                border { width: 0.8; color: Qt.rgba(0, 0.8, 0.3, 0.25) }
            }
            Row {
                id: bannerRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
                spacing: 10
                SymbolIcon {
                    objectName: "kiv.arrival.icon"
                    property string symbol: model.icon
                    anchors.verticalCenter: parent.verticalCenter
                    name: model.icon
                    size: 14
                    bold: true
                    color: Qt.rgba(0, 0.8, 0.3, 0.9)
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: bannerRow.width - 14 - 10 * 3 - openButton.width - 18
                    spacing: 1
                    Text {
                        objectName: "kiv.arrival.title"
                        text: model.title
                        textFormat: Text.PlainText
                        font { pixelSize: 12; weight: Font.DemiBold }
                        color: stack.theme.isLight ? "black" : "white"
                    }
                    Text {
                        text: "The module you subscribed to has shipped."
                        font.pixelSize: 10
                        color: stack.theme.textSecondary
                    }
                }
                Button {
                    id: openButton
                    objectName: "kiv.arrival.open"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Open"
                    highlighted: true
                    onClicked: stack.controller.openArrival(model.id)
                }
                Item {
                    objectName: "kiv.arrival.dismiss"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    SymbolIcon { anchors.centerIn: parent; name: "xmark"; size: 10; bold: true; color: stack.theme.textSecondary }
                    MouseArea { anchors.fill: parent; onClicked: stack.controller.dismissArrival(model.id) }
                }
            }
        }
    }
}
