import QtQuick
import QtQuick.Controls
import Kiv.Theme

// My Submissions: one row per submission in the queue's order, its status
// pill, and Withdraw on a pending one; "tray" when the queue is empty.
Item {
    id: list
    objectName: "kiv.virurodo.submissions"

    property QtObject model
    property color secondary: "gray"
    property var primary: ["white", "white"]
    readonly property var rows: model ? model.submissions : []

    Column {
        objectName: "kiv.virurodo.submissions.empty"
        anchors.centerIn: parent
        visible: list.rows.length === 0
        spacing: 10
        SymbolIcon {
            objectName: "kiv.virurodo.submissions.empty.icon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "tray"
            size: 44
            color: Qt.rgba(list.secondary.r, list.secondary.g, list.secondary.b, 0.5)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No submissions yet"
            font.pixelSize: 15
            color: list.secondary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(360, implicitWidth)
            text: "Build a module in Vaz Evuvi and click Submit to publish it here."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: list.secondary
        }
    }

    ListView {
        anchors.fill: parent
        visible: list.rows.length > 0
        clip: true
        spacing: 8
        topMargin: 4
        bottomMargin: 4
        model: list.rows
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Rectangle {
            required property var modelData
            objectName: "kiv.virurodo.submission." + modelData.id
            width: ListView.view.width
            height: rowContent.implicitHeight + 24
            radius: 10
            color: Qt.rgba(0.56, 0.56, 0.58, 0.06)
            Row {
                id: rowContent
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12
                Rectangle {
                    width: 36
                    height: 36
                    radius: 8
                    color: Qt.rgba(0.56, 0.56, 0.58, 0.1)
                    SymbolIcon { anchors.centerIn: parent; name: modelData.icon; size: 18; color: list.secondary }
                }
                Column {
                    width: parent.width - 36 - 12 - (withdraw.visible ? withdraw.width + 12 : 0)
                    spacing: 4
                    Row {
                        spacing: 8
                        Text {
                            text: modelData.displayName
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: list.primary[0]
                        }
                        Rectangle {
                            objectName: "kiv.virurodo.submission.pill"
                            property color tone: modelData.statusColor
                            anchors.verticalCenter: parent.verticalCenter
                            width: pillText.implicitWidth + 12
                            height: pillText.implicitHeight + 4
                            radius: height / 2
                            color: Qt.rgba(tone.r, tone.g, tone.b, 0.85)
                            Text {
                                id: pillText
                                objectName: "kiv.virurodo.submission.status"
                                anchors.centerIn: parent
                                text: modelData.statusText
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                font.bold: true
                                color: "white"
                            }
                        }
                    }
                    Text { text: modelData.id; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: 11; color: list.secondary }
                    Text { textFormat: Text.PlainText; text: modelData.date; font.pixelSize: 10; color: list.secondary }
                    Text {
                        visible: modelData.note !== ""
                        topPadding: 2
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: modelData.note
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: list.secondary
                    }
                    Text {
                        visible: modelData.description !== ""
                        topPadding: 4
                        width: parent.width
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        text: modelData.description
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Qt.rgba(list.primary[0].r, list.primary[0].g, list.primary[0].b, 0.85)
                    }
                }
                Button {
                    id: withdraw
                    objectName: "kiv.virurodo.submission.withdraw"
                    visible: modelData.withdrawable
                    text: "Withdraw"
                    font.pixelSize: 11
                    onClicked: list.model.withdraw(modelData.id)
                }
            }
        }
    }
}
