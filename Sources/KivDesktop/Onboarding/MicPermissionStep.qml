import QtQuick
import Kiv.Theme

// The last step: microphone access for voice, asked once; the flow moves
// on once it is given, says so when there is no microphone or no sound
// server (that one before any press), and "Not now" moves on without
// asking.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    required property QtObject coordinator
    readonly property QtObject mic: coordinator.makeStep(stepName, step)

    title: "One last thing."
    subtitle: step.mic.subtitle

    Column {
        width: parent.width
        spacing: 14

        Row {
            width: parent.width
            spacing: 14

            SymbolIcon {
                width: 40
                name: "mic.fill"
                size: 22
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Text {
                objectName: "body"
                width: parent.width - 54
                text: "Voice is optional, through this computer's sound server. You can chat in text alone if you'd rather. Either way, you can change this later in Settings."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }
        Text {
            objectName: "kiv.onboarding.micPermission.notice"
            width: parent.width
            visible: text.length > 0
            text: step.mic.notice
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: "#ff9f0a"
        }
    }

    footer: Row {
        spacing: 14

        PlainOnboardingLink {
            objectName: "kiv.onboarding.micPermission.notNow"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 18
            rightPadding: 18
            topPadding: 10
            bottomPadding: 10
            font.pixelSize: 14
            text: "Not now"
            onActivated: step.mic.notNow()
        }
        PrimaryOnboardingButton {
            objectName: "kiv.onboarding.micPermission.button"
            anchors.verticalCenter: parent.verticalCenter
            label: step.mic.primaryLabel
            isEnabled: !step.mic.waiting
            onActivated: step.mic.allow()
        }
    }
}
