import QtQuick
import QtQuick.Controls

// Gets the local Ollama server going as soon as it shows, the installer's
// phase as one labelled bar; ready moves on by itself, a failure shows its
// text with "Retry" and "Skip for now".
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    // Makes the step's model over its installer.
    required property QtObject coordinator
    readonly property QtObject install: coordinator.makeStep(stepName, step)

    title: "Setting up your local AI."
    subtitle: "Kiv runs on Ollama — a free local engine. Kiv uses the one already running, and installs it for you only when none is found."

    Component.onCompleted: install.start()

    Column {
        width: parent.width
        spacing: 16

        Column {
            objectName: "kiv.onboarding.ollamaInstall.phase"
            width: parent.width
            spacing: 8

            Text {
                objectName: "phaseLabel"
                width: parent.width
                text: step.install.label
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.8)
            }
            Item {
                objectName: "kiv.onboarding.ollamaInstall.bar"
                width: parent.width
                height: 6
                opacity: step.install.fraction >= 0 ? 1 : 0.5

                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.06)
                }
                Rectangle {
                    objectName: "fill"
                    height: parent.height
                    width: step.install.fraction >= 0 ? parent.width * step.install.fraction : 0
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
            }
        }
        Text {
            objectName: "kiv.onboarding.ollamaInstall.failure"
            width: parent.width
            visible: step.install.failed
            text: step.install.failure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "monospace"
            font.pixelSize: 12
            color: Qt.rgba(1, 0.231, 0.188, 0.8)
        }
    }

    footer: Item {
        implicitWidth: step.install.failed ? buttons.implicitWidth : 1
        implicitHeight: step.install.failed ? buttons.implicitHeight : 1

        Row {
            id: buttons
            visible: step.install.failed
            spacing: 12

            Button {
                objectName: "kiv.onboarding.ollamaInstall.retry"
                anchors.verticalCenter: parent.verticalCenter
                text: "Retry"
                onClicked: step.install.retry()
            }
            PlainOnboardingLink {
                objectName: "kiv.onboarding.ollamaInstall.skip"
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 14
                text: "Skip for now"
                onActivated: step.install.skip()
            }
        }
    }
}
