import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The one question whether art pages may hear the microphone. Answering
// sets `allowed` and hides the window; closing it otherwise refuses.
Window {
    id: question

    property bool allowed: false

    function answer(choice) {
        allowed = choice
        question.visible = false
    }

    objectName: "kiv.art.microphoneQuestion"
    title: "Microphone"
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 440
    height: 176
    color: "#2a2a2e"

    Column {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 12

        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            color: "white"
            font.pixelSize: 15
            font.bold: true
            text: "Kiv would like to use the microphone for art."
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            color: "#c6c6cc"
            font.pixelSize: 13
            text: "Audio-reactive scenes listen to it to move with sound. Kiv asks this once and keeps your answer."
        }
        Row {
            anchors.right: parent.right
            spacing: 10

            Button {
                objectName: "kiv.art.microphoneQuestion.deny"
                text: "Don't Allow"
                onClicked: question.answer(false)
            }
            Button {
                objectName: "kiv.art.microphoneQuestion.allow"
                text: "Allow"
                highlighted: true
                onClicked: question.answer(true)
            }
        }
    }
}
