import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The soak windows of new releases: per module with attempts or a
// rollback, its counts and the time left, and "Clear rollback" for a
// rolled-back one.
ModAdminSection {
    id: section
    title: "Soak Windows"
    count: model ? model.soakRows.count : 0
    property color primary

    Text {
        objectName: "kiv.modadmin.soak.empty"
        visible: section.model && section.model.soakRows.count === 0
        text: "No active soak windows. Publish a new version of a mod to start one."
        font.pixelSize: 13
        color: section.secondary
    }

    Repeater {
        model: section.model ? section.model.soakRows : null
        delegate: Rectangle {
            id: rowItem
            objectName: "kiv.modadmin.soak." + model.id
            required property var model
            width: section.width
            height: lines.implicitHeight + 20
            radius: 8
            color: Qt.rgba(0.56, 0.56, 0.58, 0.06)
            Item {
                x: 10
                y: 10
                width: 22
                height: 22
                SymbolIcon {
                    anchors.centerIn: parent
                    name: rowItem.model.rolledBack ? "arrow.uturn.backward.circle.fill" : "clock"
                    size: 16
                    color: rowItem.model.rolledBack ? "#ff3b30" : "#ff9500"
                }
            }
            Column {
                id: lines
                x: 44
                y: 10
                spacing: 4
                Row {
                    spacing: 6
                    Text {
                        text: rowItem.model.id
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: section.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "v" + rowItem.model.version
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: section.secondary
                    }
                    ModAdminPill {
                        objectName: "kiv.modadmin.soak." + rowItem.model.id + ".rolledBack"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: rowItem.model.rolledBack
                        text: "ROLLED BACK"
                        colourName: "red"
                    }
                }
                Text {
                    objectName: "kiv.modadmin.soak." + rowItem.model.id + ".counts"
                    text: rowItem.model.counts
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: section.secondary
                }
                Text {
                    objectName: "kiv.modadmin.soak." + rowItem.model.id + ".window"
                    text: rowItem.model.window
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: section.secondary
                }
            }
            Button {
                objectName: "kiv.modadmin.soak." + rowItem.model.id + ".clear"
                visible: rowItem.model.rolledBack
                anchors.right: parent.right
                anchors.rightMargin: 10
                y: 10
                text: "Clear rollback"
                enabled: section.model.devMode
                onClicked: section.model.clearRollback(rowItem.model.id)
            }
        }
    }
}
