import QtQuick
import QtQuick.Controls
import Kiv.AppKit
import Kiv.Theme

// The submission queue: every submission with its status, description,
// date and note; a pending one offers Preview, Approve and Reject (with an
// optional note).
ModAdminSection {
    id: section
    title: "Pending Submissions"
    count: model ? model.submissions.count : 0
    property color primary

    // Why the last Approve did not go through.
    Text {
        objectName: "kiv.modadmin.submissions.notice"
        visible: text !== ""
        width: section.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: section.model ? section.model.submissionsNotice : ""
        font.pixelSize: 12
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
    }

    Text {
        objectName: "kiv.modadmin.submissions.empty"
        visible: section.model && section.model.submissions.count === 0
        topPadding: 8
        bottomPadding: 8
        text: "No submissions yet."
        font.pixelSize: 13
        color: section.secondary
    }

    Repeater {
        model: section.model ? section.model.submissions : null
        delegate: Rectangle {
            id: rowItem
            objectName: "kiv.modadmin.submission." + model.id
            required property var model
            width: section.width
            height: Math.max(content.implicitHeight, actions.implicitHeight) + 24
            radius: 10
            color: Qt.rgba(0.56, 0.56, 0.58, 0.06)

            Rectangle {
                x: 12
                y: 12
                width: 32
                height: 32
                radius: 8
                color: Qt.rgba(0.56, 0.56, 0.58, 0.1)
                KivAppIcon {
                    anchors.centerIn: parent
                    icon: rowItem.model.icon
                    size: 18
                    weight: Font.Normal
                    color: section.secondary
                }
            }
            Column {
                id: content
                x: 56
                y: 12
                width: parent.width - 56 - actions.width - 24
                spacing: 4
                Row {
                    spacing: 8
                    Text {
                        text: rowItem.model.displayName
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: section.primary
                    }
                    ModAdminPill {
                        objectName: "kiv.modadmin.submission." + rowItem.model.id + ".status"
                        anchors.verticalCenter: parent.verticalCenter
                        text: rowItem.model.statusLabel
                        colourName: rowItem.model.statusColour
                        pointSize: 10
                    }
                }
                Text {
                    text: rowItem.model.id
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: section.secondary
                }
                Text {
                    visible: rowItem.model.description !== ""
                    topPadding: 2
                    width: parent.width
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    text: rowItem.model.description
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: section.primary
                }
                Text {
                    objectName: "kiv.modadmin.submission." + rowItem.model.id + ".note"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Submitted " + rowItem.model.date + (rowItem.model.note !== "" ? " · " + rowItem.model.note : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: section.secondary
                }
            }
            Row {
                id: actions
                visible: rowItem.model.pending
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 12
                spacing: 6
                BusyIndicator {
                    visible: rowItem.model.previewing
                    running: visible
                    width: 20
                    height: 20
                }
                Button {
                    objectName: "kiv.modadmin.submission." + rowItem.model.id + ".preview"
                    text: "Preview"
                    enabled: section.model.devMode && !rowItem.model.previewing
                    onClicked: section.model.previewSubmission(rowItem.model.id)
                }
                Button {
                    objectName: "kiv.modadmin.submission." + rowItem.model.id + ".approve"
                    text: "Approve"
                    highlighted: true
                    enabled: section.model.devMode
                    onClicked: section.model.approveSubmission(rowItem.model.id)
                }
                TextField {
                    id: noteField
                    objectName: "kiv.modadmin.submission." + rowItem.model.id + ".noteField"
                    width: 150
                    placeholderText: "Note (optional)"
                    enabled: section.model.devMode
                }
                Button {
                    objectName: "kiv.modadmin.submission." + rowItem.model.id + ".reject"
                    text: "Reject"
                    enabled: section.model.devMode
                    onClicked: section.model.rejectSubmission(rowItem.model.id, noteField.text)
                }
            }
        }
    }
}
