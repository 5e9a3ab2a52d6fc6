import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Workbench

// One pending attachment over the input row: its kind's symbol, its name,
// a "shrunk" badge when the shrinker reduced it, and a remove button.
Item {
    id: chip

    required property var attachment
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color cardFill: theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.03)
        : theme.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04) : theme.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
    readonly property color inputFill: theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.04)
        : theme.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.03)

    signal removed()

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 8

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.cardFill
        border.width: 0.5
        border.color: chip.theme.cardStroke
    }
    HoverHandler { id: hover }
    PlainToolTip {
        objectName: "chipTooltip"
        visible: hover.hovered
        delay: 600
        text: chip.attachment.tooltip
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.attachment.symbol
            size: 11
            color: chip.theme.textPrimary[0]
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 140)
            text: chip.attachment.filename
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: chip.theme.textPrimary[0]
        }
        Rectangle {
            objectName: "shrunkBadge"
            visible: chip.attachment.wasShrunk
            anchors.verticalCenter: parent.verticalCenter
            width: badge.implicitWidth + 8
            height: badge.implicitHeight + 2
            radius: 3
            color: chip.inputFill
            Text {
                id: badge
                anchors.centerIn: parent
                text: "shrunk"
                font { pixelSize: 9; weight: Font.Medium; family: "monospace" }
                color: chip.theme.textSecondary
            }
        }
        Item {
            objectName: "removeAttachment"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            SymbolIcon {
                anchors.centerIn: parent
                name: "xmark"
                size: 9
                color: chip.theme.textSecondary
            }
            MouseArea {
                id: removeArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: chip.removed()
            }
            ToolTip.visible: removeArea.containsMouse
            ToolTip.delay: 600
            ToolTip.text: "Remove attachment"
        }
    }
}
