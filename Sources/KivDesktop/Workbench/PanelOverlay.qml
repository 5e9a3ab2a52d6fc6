import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Workbench

// A fixed 720 by 560 card for one panel kind, titled after the kind. It
// neither moves nor resizes and has no key of its own: its close button and
// the scrim only ask the presenter to close it (`dismissRequested`).
// Children become the card's content.
Item {
    id: overlay

    property string panel
    property QtObject theme: ThemeEnvironment.theme
    default property alias content: body.data
    property bool appeared: false
    readonly property string mode: theme ? theme.mode : "black"

    signal dismissRequested

    opacity: appeared ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    Component.onCompleted: appeared = true

    Rectangle {
        objectName: "kiv.panelOverlay.scrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.15)
        MouseArea {
            anchors.fill: parent
            onClicked: overlay.dismissRequested()
        }
    }

    Item {
        id: card
        objectName: "kiv.panelOverlay.card"
        width: 720
        height: 560
        anchors.centerIn: parent
        scale: overlay.appeared ? 1 : 0.92
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

        MouseArea { anchors.fill: parent }

        BoxGlow {
            anchors.fill: face
            anchors.topMargin: 12
            anchors.bottomMargin: -12
            glowRadius: 32
            cornerRadius: face.radius + glowRadius
            color: Qt.rgba(0, 0, 0, 0.4)
        }

        Rectangle {
            id: face
            anchors.fill: parent
            radius: overlay.theme ? overlay.theme.radiusLoose : 16
            clip: true
            color: "transparent"

            VisualEffect {
                anchors.fill: parent
                radius: parent.radius
                visible: overlay.mode === "glass"
                material: overlay.theme ? overlay.theme.material : 13
                appearance: overlay.theme ? overlay.theme.appearance : ""
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                visible: overlay.mode !== "glass"
                color: overlay.theme ? overlay.theme.opaqueBackground : "black"
                opacity: 0.95
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: overlay.theme ? overlay.theme.cardBackground : "transparent"
                opacity: overlay.mode === "glass" ? 0.4 : 0.95
            }

            Column {
                anchors.fill: parent

                Item {
                    id: titleBar
                    width: parent.width
                    height: 48
                    Row {
                        anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                        spacing: 12
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: PanelKinds.symbol(overlay.panel)
                            size: 15
                            color: overlay.theme ? overlay.theme.textSecondary : "gray"
                        }
                        Text {
                            objectName: "kiv.panelOverlay.title"
                            anchors.verticalCenter: parent.verticalCenter
                            text: PanelKinds.title(overlay.panel)
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: overlay.theme ? overlay.theme.textPrimary[0] : "white"
                        }
                    }
                    Item {
                        objectName: "kiv.panelOverlay.close"
                        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                        width: 20
                        height: 20
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: overlay.mode === "white" ? Qt.rgba(0, 0, 0, 0.05) : Qt.rgba(1, 1, 1, 0.05)
                        }
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "xmark"
                            size: 11
                            bold: true
                            color: overlay.theme ? overlay.theme.textSecondary : "gray"
                        }
                        MouseArea {
                            id: closeArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: overlay.dismissRequested()
                        }
                        ToolTip.visible: closeArea.containsMouse
                        ToolTip.delay: 800
                        ToolTip.text: "Close"
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: overlay.theme ? overlay.theme.cardStroke : "transparent"
                }
                Item {
                    id: body
                    width: parent.width
                    height: parent.height - titleBar.height - 1
                    clip: true
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 0.5
                border.color: overlay.theme ? overlay.theme.cardStroke : "transparent"
            }
        }
    }
}
