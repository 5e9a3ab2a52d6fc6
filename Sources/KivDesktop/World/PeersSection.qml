import QtQuick
import QtQuick.Controls.Basic
import Kiv.Theme

// The mesh's peers (label, online dot, short id, last message, endpoint,
// "Link"), the services seen on the network while they are shown, and the
// link requests awaiting an answer. Every action passes the row's node id.
Column {
    id: section

    property QtObject model
    readonly property var peers: model ? model.peerRows : []
    readonly property var seen: model ? model.seenRows : []
    readonly property var requests: model ? model.linkRequestRows : []

    objectName: "kiv.world.panel.peers"
    spacing: 8

    Row {
        id: nodesRow
        visible: section.peers.length > 0
        width: parent.width
        spacing: 8
        DataLabel { id: nodesLabel; text: "Nodes" }
        Column {
            id: nodesColumn
            width: nodesRow.width - nodesLabel.width - nodesRow.spacing
            spacing: 3
            Repeater {
                model: section.peers
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: nodesColumn.width
                    spacing: 1
                    Row {
                        id: peerRow
                        spacing: 4
                        Rectangle {
                            id: onlineDot
                            anchors.verticalCenter: parent.verticalCenter
                            width: 5; height: 5; radius: 2.5
                            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, modelData.online ? "#30d158" : "#8e8e93")
                        }
                        // A long label gives way, so the id and "Link" stay in view.
                        Text {
                            objectName: "kiv.world.panel.peer." + index + ".label"
                            width: Math.max(0, Math.min(implicitWidth,
                                nodesColumn.width - onlineDot.width - peerID.implicitWidth - peerLink.implicitWidth - 3 * peerRow.spacing))
                            elide: Text.ElideRight
                            text: modelData.label
                            textFormat: Text.PlainText
                            color: ThemeEnvironment.theme.textPrimary[0]
                            font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
                        }
                        Text {
                            id: peerID
                            objectName: "kiv.world.panel.peer." + index + ".id"
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.shortID
                            textFormat: Text.PlainText
                            color: ThemeEnvironment.theme.textSecondary
                            font { pixelSize: 8; family: "monospace" }
                        }
                        CapsuleButton {
                            id: peerLink
                            objectName: "kiv.world.panel.peer." + index + ".link"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Link"
                            fill: Qt.rgba(0.04, 0.52, 1, 0.4)
                            ToolTip.visible: hovered
                            ToolTip.text: "Link as same-owner for ZuZ sync"
                            onClicked: section.model.requestLink(modelData.id)
                        }
                    }
                    Text {
                        visible: text !== ""
                        width: parent.width
                        elide: Text.ElideRight
                        leftPadding: 9
                        text: [modelData.lastMessage, modelData.endpoint].filter(part => part !== "").join(" \u00B7 ")
                        textFormat: Text.PlainText
                        color: ThemeEnvironment.theme.textSecondary
                        font { pixelSize: 8; family: "monospace" }
                    }
                }
            }
            Text {
                visible: section.model !== null && section.model.peerRowsLeftOut > 0
                text: section.model ? "+" + section.model.peerRowsLeftOut + " more" : ""
                textFormat: Text.PlainText
                color: ThemeEnvironment.theme.textSecondary
                font.pixelSize: 8
            }
        }
    }

    Row {
        visible: section.seen.length > 0
        spacing: 8
        DataLabel { text: "Seen" }
        Column {
            spacing: 3
            Repeater {
                model: section.seen
                delegate: Row {
                    required property var modelData
                    spacing: 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 5; height: 5; radius: 2.5
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.62, 0.04, 1))
                    }
                    Text {
                        text: modelData.name
                        textFormat: Text.PlainText
                        color: ThemeEnvironment.theme.textPrimary[0]
                        font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "connecting"
                        color: ThemeEnvironment.theme.textSecondary
                        font { pixelSize: 8; weight: Font.DemiBold }
                    }
                }
            }
        }
    }

    PanelDivider { visible: section.requests.length > 0 }
    Text {
        visible: section.requests.length > 0
        text: "Link Requests"
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.62, 0.04, 1))
        font { pixelSize: 9; weight: Font.DemiBold }
    }
    Repeater {
        model: section.requests
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "kiv.world.panel.request." + index
            width: section.width
            height: requestRow.implicitHeight
            Row {
                id: requestRow
                spacing: 6
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "person.2.fill"; size: 9; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff9f0a") }
                Text {
                    text: modelData.label + " " + modelData.shortID
                    textFormat: Text.PlainText
                    color: ThemeEnvironment.theme.textPrimary[0]
                    font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 6
                CapsuleButton {
                    objectName: "kiv.world.panel.request." + index + ".accept"
                    text: "Accept"
                    font.bold: true
                    fill: Qt.rgba(0.19, 0.82, 0.35, 0.6)
                    onClicked: section.model.acceptLinkRequest(modelData.requesterNodeID)
                }
                CapsuleButton {
                    objectName: "kiv.world.panel.request." + index + ".reject"
                    text: "Reject"
                    font.bold: true
                    fill: Qt.rgba(1, 0.27, 0.23, 0.4)
                    onClicked: section.model.rejectLinkRequest(modelData.requesterNodeID)
                }
            }
        }
    }
}
