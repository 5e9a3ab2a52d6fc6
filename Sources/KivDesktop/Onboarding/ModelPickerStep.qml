import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Settles the daily-driver model: the chat models the server already
// holds, or the cards that fit this machine's memory, the first chosen; the
// primary button pulls the chosen one in the background and moves on.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    required property QtObject coordinator
    readonly property QtObject picker: coordinator.makeStep(stepName, step)
    readonly property bool hasInstalled: picker.installed.length > 0

    title: picker.title
    subtitle: picker.subtitle

    Component.onCompleted: picker.appear()

    ScrollView {
        objectName: "kiv.onboarding.modelPicker.scroll"
        width: parent.width
        height: Math.min(360, column.implicitHeight, step.contentRoom)
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        clip: true

        Column {
            id: column
            width: parent.width
            spacing: 16

            Rectangle {
                objectName: "kiv.onboarding.modelPicker.installed"
                visible: step.hasInstalled
                width: parent.width
                height: installedColumn.implicitHeight + 28
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.04)

                Column {
                    id: installedColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 8

                    Text {
                        text: "ALREADY INSTALLED"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                    Repeater {
                        model: step.picker.installed
                        delegate: Row {
                            required property string modelData
                            spacing: 10

                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "checkmark.circle.fill"
                                size: 14
                                color: Qt.rgba(0.3, 0.85, 0.5, 1)
                            }
                            Text {
                                objectName: "installedName"
                                text: modelData
                                textFormat: Text.PlainText
                                font.family: "monospace"
                                font.pixelSize: 14
                                color: Qt.rgba(1, 1, 1, 0.85)
                            }
                        }
                    }
                }
            }
            Column {
                objectName: "kiv.onboarding.modelPicker.options"
                visible: !step.hasInstalled
                width: parent.width
                spacing: 8

                Repeater {
                    model: step.picker.options
                    delegate: ModelOptionCard {
                        required property var modelData
                        width: parent.width
                        option: modelData
                        selected: modelData.id === step.picker.selectedID
                        onChosen: step.picker.select(modelData.id)
                    }
                }
            }
            Column {
                objectName: "kiv.onboarding.modelPicker.progress"
                visible: step.picker.showsProgress
                width: parent.width
                topPadding: 6
                spacing: 6

                Text {
                    objectName: "progressStatus"
                    width: parent.width
                    text: step.picker.progressStatus
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
                Item {
                    width: parent.width
                    height: 6

                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: Qt.rgba(1, 1, 1, 0.06)
                    }
                    Rectangle {
                        height: parent.height
                        width: parent.width * step.picker.progressPercent
                        radius: 3
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                }
            }
        }
    }

    footer: Row {
        spacing: 14

        PlainOnboardingLink {
            objectName: "kiv.onboarding.modelPicker.skip"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 18
            rightPadding: 18
            topPadding: 10
            bottomPadding: 10
            font.pixelSize: 14
            text: "Skip for now"
            onActivated: step.picker.skip()
        }
        PrimaryOnboardingButton {
            objectName: "kiv.onboarding.modelPicker.button"
            anchors.verticalCenter: parent.verticalCenter
            label: step.picker.footerLabel
            isEnabled: step.picker.primaryEnabled
            onActivated: step.picker.primary()
        }
    }
}
