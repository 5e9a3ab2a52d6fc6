import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The local model server's chat models, read each time the card comes on
// screen; Manage opens the Models app. Starts collapsed.
CollapsibleCard {
    id: models

    property var model

    objectName: "kiv.mind.models"
    title: "Models"
    subtitle: model ? model.modelsSubtitle : "Not installed yet"
    icon: "cube.transparent"
    onVisibleChanged: if (visible && model) model.refreshModels()
    Component.onCompleted: if (model) model.refreshModels()

    content: Component {
        Column {
            width: models.width
            spacing: 8
            topPadding: 4
            bottomPadding: 14
            Column {
                x: 16
                width: parent.width - 32
                spacing: 6
                visible: models.model && models.model.installedModels.length > 0
                Repeater {
                    model: models.model ? models.model.installedModels : []
                    delegate: Rectangle {
                        objectName: "kiv.mind.model." + index
                        width: parent.width
                        height: 26
                        radius: 6
                        color: Qt.rgba(1, 1, 1, 0.03)
                        Rectangle { x: 10; width: 6; height: 6; radius: 3; anchors.verticalCenter: parent.verticalCenter; color: Qt.rgba(0.2, 0.78, 0.35, 0.7) }
                        Text {
                            objectName: "name"
                            x: 24
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.family: "monospace"
                            color: models.theme && models.theme.isLight ? "#1c1c1e" : "white"
                        }
                    }
                }
            }
            Text {
                objectName: "kiv.mind.models.empty"
                x: 16
                visible: !models.model || models.model.installedModels.length === 0
                text: "No models installed yet. Click Manage to set one up."
                font.pixelSize: 12
                color: models.secondary
            }
            Rectangle {
                objectName: "kiv.mind.models.manage"
                x: 16
                width: parent.width - 32
                height: 32
                radius: 8
                readonly property color accent: models.theme ? models.theme.dotColor : "#0a84ff"
                color: Qt.rgba(accent.r, accent.g, accent.b, 0.1)
                border.width: 0.5
                border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.3)
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon { name: "slider.horizontal.3"; size: 11; color: models.theme ? models.theme.textPrimary[0] : "white" }
                    Text { text: "Manage"; font.pixelSize: 12; font.weight: Font.Medium; color: models.theme ? models.theme.textPrimary[0] : "white" }
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: models.model.manageModels()
                    ToolTip.visible: containsMouse
                    ToolTip.text: "Open the Models app to install, delete, or manage cloud keys"
                }
            }
        }
    }
}
