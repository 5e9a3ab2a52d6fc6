import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The setup model, already here while the rest installs: its greeting, the
// latest answer and a field for the next question, closed while an answer
// is awaited.
Rectangle {
    id: pane

    required property QtObject screen

    height: column.height + 24
    radius: 10
    color: Qt.rgba(1, 1, 1, 0.04)

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Row {
            spacing: 8

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                size: 12
                bold: true
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Vello is already here"
                textFormat: Text.PlainText
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.5
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }
        Text {
            objectName: "welcome"
            width: parent.width
            visible: pane.screen.welcomeMessage !== ""
            text: pane.screen.welcomeMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        Row {
            objectName: "warmingUp"
            spacing: 8
            visible: pane.screen.welcomeMessage === "" && pane.screen.welcomeInFlight

            OnboardingSpinner {
                width: 16
                height: 16
                running: parent.visible
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Vello is warming up…"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
        Text {
            objectName: "answer"
            width: parent.width
            visible: pane.screen.hasAnswer
            topPadding: 4
            text: pane.screen.answer
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        Row {
            width: parent.width
            spacing: 8

            TextField {
                id: question
                objectName: "kiv.onboarding.concierge.question"
                width: parent.width - (pane.screen.askInFlight ? 24 : 0)
                enabled: !pane.screen.askInFlight
                placeholderText: "Ask while we install…"
                placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
                color: "white"
                font.pixelSize: 13
                leftPadding: 10
                rightPadding: 10
                topPadding: 7
                bottomPadding: 7
                background: Rectangle {
                    radius: 8
                    color: Qt.rgba(1, 1, 1, 0.06)
                }
                onAccepted: {
                    if (pane.screen.ask(text))
                        text = ""
                }
            }
            OnboardingSpinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                visible: pane.screen.askInFlight
                running: visible
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }
    }
}
