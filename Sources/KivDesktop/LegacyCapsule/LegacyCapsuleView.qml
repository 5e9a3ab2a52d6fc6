import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The Legacy Capsule: what the capsule stands for, its custody (name, base
// model, threshold, heirs), the paired peers that could hold replicas, what
// must survive and the latest sealed snapshots. Shown, it asks for the peers.
Rectangle {
    id: view

    property var model
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.55)
    readonly property color green: "#34c759"

    objectName: "kiv.capsule.view"
    color: "black"
    Component.onCompleted: if (model) model.refreshMesh()

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        // Unseen, the style's sideways bar would still take the presses along
        // the bottom edge.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Column {
            x: 24
            y: 24
            width: scroll.availableWidth - 48
            spacing: 18

            Text {
                objectName: "kiv.capsule.loadProblem"
                visible: view.model && view.model.loadProblem !== ""
                width: parent.width
                text: view.model ? view.model.loadProblem : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#ff9500"
            }
            Item {
                width: parent.width
                height: Math.max(intro.implicitHeight, actions.implicitHeight)
                Column {
                    id: intro
                    width: parent.width - actions.width - 20
                    spacing: 8
                    Row {
                        spacing: 8
                        SymbolIcon { name: "key.radiowaves.forward"; size: 26; color: "white" }
                        Text { text: "Legacy Capsule"; font.pixelSize: 28; font.bold: true; color: "white" }
                    }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: "The keys to the kingdom, sealed locally and prepared for trusted mesh inheritance."; color: view.secondary }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: "No subscriptions. No data leaks. No required vendor account."; font.pixelSize: 14; font.weight: Font.DemiBold; color: view.green }
                }
                Column {
                    id: actions
                    anchors.right: parent.right
                    spacing: 8
                    Text { objectName: "kiv.capsule.status"; anchors.right: parent.right; textFormat: Text.PlainText; text: view.model ? view.model.status : ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                    Button {
                        objectName: "kiv.capsule.seal"
                        anchors.right: parent.right
                        highlighted: true
                        text: "Seal Snapshot"
                        onClicked: view.model.sealSnapshot()
                    }
                }
            }

            CapsulePanel {
                width: parent.width
                title: "Independence Contract"
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: [
                            { title: "No required cloud", detail: "Providers are adapters, never the root of identity." },
                            { title: "Permissive weights first", detail: "Inheritance favors artifacts a family can legally keep and run." },
                            { title: "Mesh-backed custody", detail: "Trusted nodes replicate sealed capsules without a central account." },
                            { title: "Human recovery", detail: "Heirs inherit shares, instructions, and provenance, not a mystery box." }
                        ]
                        delegate: Rectangle {
                            required property var modelData
                            width: Math.max(240, (parent.width - 10) / 2)
                            height: principle.implicitHeight + 24
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.06)
                            Column {
                                id: principle
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 6
                                Text { textFormat: Text.PlainText; text: modelData.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                                Text { width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: modelData.detail; font.pixelSize: 12; color: view.secondary }
                            }
                        }
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 16
                CapsulePanel {
                    width: (parent.width - 16) / 2
                    title: "Custody"
                    Repeater {
                        model: [
                            { label: "Name", key: "name" },
                            { label: "Base model", key: "baseModel" },
                            { label: "Threshold", key: "threshold" }
                        ]
                        delegate: Column {
                            required property var modelData
                            width: parent.width
                            spacing: 4
                            Text { textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 11; color: view.secondary }
                            TextField {
                                objectName: "kiv.capsule.field." + modelData.key
                                width: parent.width
                                text: view.model ? view.model[modelData.key] : ""
                                onTextEdited: view.model[modelData.key] = text
                            }
                        }
                    }
                    Text { text: "Heirs"; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                    Repeater {
                        model: view.model ? view.model.heirs : []
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "kiv.capsule.heir"
                            width: parent.width
                            height: heirRow.implicitHeight + 20
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.05)
                            Row {
                                id: heirRow
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                SymbolIcon { name: "person.fill"; size: 12; color: "white" }
                                Text { objectName: "kiv.capsule.heirName"; textFormat: Text.PlainText; text: modelData.name; color: "white" }
                                Text { objectName: "kiv.capsule.heirRole"; textFormat: Text.PlainText; text: modelData.role; color: view.secondary }
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 8
                        TextField {
                            objectName: "kiv.capsule.newHeir"
                            width: parent.width - addHeir.width - 8
                            placeholderText: "Add heir"
                            text: view.model ? view.model.newHeirName : ""
                            onTextEdited: view.model.newHeirName = text
                            onAccepted: view.model.addHeir()
                        }
                        Button { id: addHeir; objectName: "kiv.capsule.addHeir"; text: "+"; onClicked: view.model.addHeir() }
                    }
                }
                CapsulePanel {
                    width: (parent.width - 16) / 2
                    title: "Mesh Replicas"
                    Text {
                        visible: view.model && view.model.peers.length === 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "No paired peers yet. Pair a trusted machine to hold replicas."
                        color: view.secondary
                    }
                    Repeater {
                        model: view.model ? view.model.peers : []
                        delegate: Rectangle {
                            required property var modelData
                            width: parent.width
                            height: peerColumn.implicitHeight + 20
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.05)
                            Column {
                                id: peerColumn
                                x: 10
                                y: 10
                                spacing: 2
                                Text { objectName: "kiv.capsule.peerLabel"; textFormat: Text.PlainText; text: modelData.label; color: "white" }
                                Text { textFormat: Text.PlainText; text: modelData.tailscale !== "" ? modelData.tailscale : modelData.nodeID; font.family: "monospace"; font.pixelSize: 10; color: view.secondary }
                            }
                        }
                    }
                    Button { objectName: "kiv.capsule.refresh"; text: "Refresh"; onClicked: view.model.refreshMesh() }
                }
            }

            CapsulePanel {
                width: parent.width
                title: "What Must Survive"
                Repeater {
                    model: view.model ? view.model.artifacts : []
                    delegate: Rectangle {
                        required property var modelData
                        width: parent.width
                        height: artifactColumn.implicitHeight + 20
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.05)
                        Column {
                            id: artifactColumn
                            x: 10
                            y: 10
                            width: parent.width - 20
                            spacing: 2
                            Text { textFormat: Text.PlainText; text: modelData.title; font.weight: Font.DemiBold; color: "white" }
                            Text { width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: modelData.detail; font.pixelSize: 12; color: view.secondary }
                        }
                    }
                }
            }

            CapsulePanel {
                width: parent.width
                title: "Sealed Snapshots"
                Text {
                    visible: view.model && view.model.snapshots.length === 0
                    text: "Nothing sealed yet."
                    color: view.secondary
                }
                Repeater {
                    model: view.model ? view.model.snapshots : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "kiv.capsule.snapshot"
                        width: parent.width
                        height: snapshotRow.implicitHeight + 20
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.05)
                        Row {
                            id: snapshotRow
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            SymbolIcon { name: "seal.fill"; size: 12; color: view.green }
                            Text { textFormat: Text.PlainText; text: modelData.digest.substring(0, 12); font.family: "monospace"; color: "white" }
                            Text { textFormat: Text.PlainText; text: modelData.createdAt; font.pixelSize: 11; color: view.secondary }
                            Text { textFormat: Text.PlainText; text: modelData.peerCount + " peer(s)"; font.pixelSize: 11; color: view.secondary }
                        }
                    }
                }
            }
        }
    }
}
