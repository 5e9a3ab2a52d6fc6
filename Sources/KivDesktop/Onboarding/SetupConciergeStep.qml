import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The first onboarding step: a three-row pitch and one tap that installs
// the local engine and a model (or, without Ollama here, the way to it), the run shown as four step rows, the setup
// model answering questions meanwhile, and the download's failure pane when
// the setup model could not be fetched.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    // The screen's model: texts, rows, panes and actions.
    required property QtObject screen

    readonly property color failureOrange: Qt.rgba(1, 0.584, 0, 1)

    title: screen.title
    subtitle: screen.subtitle

    // A short window scrolls the run's rows and the setup model's pane
    // rather than push the footer off the screen.
    Flickable {
        id: scroller
        objectName: "kiv.onboarding.concierge.scroll"
        width: parent.width
        height: Math.min(contentHeight, Math.max(140, step.height - 250))
        contentHeight: body.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: body
            width: scroller.width
            spacing: 18

            Column {
                objectName: "kiv.onboarding.concierge.pitch"
                width: parent.width
                spacing: 14
                visible: step.screen.content === "pitch"

                Repeater {
                    model: step.screen.pitch
                    delegate: Row {
                        required property var modelData
                        width: parent.width
                        spacing: 14

                        SymbolIcon {
                            width: 32
                            name: modelData.icon
                            size: 22
                            color: Qt.rgba(1, 1, 1, 0.7)
                        }
                        Column {
                            width: parent.width - 46
                            spacing: 4

                            Text {
                                objectName: "pitchTitle"
                                width: parent.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                            Text {
                                width: parent.width
                                text: modelData.body
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 13
                                color: Qt.rgba(1, 1, 1, 0.7)
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "kiv.onboarding.concierge.progress"
                width: parent.width
                spacing: 14
                visible: step.screen.content === "progress"

                Repeater {
                    model: step.screen.rows
                    delegate: ConciergeStepRow {
                        required property var modelData
                        required property int index
                        objectName: "kiv.onboarding.concierge.row" + index
                        width: parent.width
                        stepState: modelData.state
                        label: modelData.label
                        detail: modelData.detail
                        hasDetail: modelData.hasDetail
                        fraction: modelData.fraction
                    }
                }
                Row {
                    objectName: "kiv.onboarding.concierge.architecture"
                    width: parent.width
                    spacing: 6
                    visible: step.screen.showArchitecture
                    topPadding: 4

                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: step.screen.architectureIcon
                        size: 11
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 30 - somethingElse.width

                        Text {
                            objectName: "architectureText"
                            text: "Detected " + step.screen.architectureName + ". Picked "
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Qt.rgba(1, 1, 1, 0.55)
                        }
                        Text {
                            objectName: "pickedModel"
                            width: Math.min(implicitWidth, parent.width - 200)
                            text: step.screen.pickedModel
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: "monospace"
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Qt.rgba(1, 1, 1, 0.75)
                        }
                        Text {
                            text: "."
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Qt.rgba(1, 1, 1, 0.55)
                        }
                    }
                    Text {
                        id: somethingElse
                        objectName: "kiv.onboarding.concierge.somethingElse"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "I want something else"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.7)
                        opacity: step.screen.leaveEnabled ? 1 : 0.5

                        MouseArea {
                            anchors.fill: parent
                            enabled: step.screen.leaveEnabled
                            cursorShape: Qt.PointingHandCursor
                            onClicked: step.screen.leave()
                        }
                    }
                }
                Column {
                    objectName: "kiv.onboarding.concierge.failure"
                    width: parent.width
                    spacing: 6
                    topPadding: 10
                    visible: step.screen.failureHeadline !== ""

                    Text {
                        objectName: "headline"
                        width: parent.width
                        text: step.screen.failureHeadline
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: step.failureOrange
                    }
                    Text {
                        objectName: "message"
                        width: parent.width
                        text: step.screen.failureMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                }
                Item {
                    width: parent.width
                    height: pane.height + 14
                    visible: step.screen.paneShown

                    SetupBrainPane {
                        id: pane
                        objectName: "kiv.onboarding.concierge.pane"
                        y: 14
                        width: parent.width
                        screen: step.screen
                    }
                }
            }

            SetupBrainDownloadPane {
                objectName: "kiv.onboarding.concierge.download"
                width: parent.width
                visible: step.screen.content === "brainDownload"
                screen: step.screen
                failureOrange: step.failureOrange
            }
        }
    }

    footer: [
        Column {
            spacing: 14
            visible: step.screen.footer === "start" || step.screen.footer === "installOllama"

            PrimaryOnboardingButton {
                objectName: "kiv.onboarding.concierge.button"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: step.screen.footer === "start"
                label: step.screen.startLabel
                onActivated: step.screen.start()
            }
            // Without Ollama here: its own installer, and a fresh look afterwards.
            PrimaryOnboardingButton {
                objectName: "kiv.onboarding.concierge.installOllama"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: step.screen.footer === "installOllama"
                label: "Install Ollama"
                onActivated: step.screen.installOllama()
            }
            Text {
                objectName: "kiv.onboarding.concierge.installNote"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 440)
                visible: step.screen.footer === "installOllama" && step.screen.installNote !== ""
                text: step.screen.installNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.8)
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 18

                PlainOnboardingLink {
                    objectName: "kiv.onboarding.concierge.lookAgain"
                    visible: step.screen.footer === "installOllama"
                    text: "Look again"
                    onActivated: step.screen.lookAgain()
                }
                PlainOnboardingLink {
                    objectName: "kiv.onboarding.concierge.skip"
                    text: "Skip and configure manually"
                    onActivated: step.screen.leave()
                }
            }
        },
        Row {
            spacing: 14
            visible: step.screen.footer === "retryDownload" || step.screen.footer === "retrySetup"

            PrimaryOnboardingButton {
                objectName: "kiv.onboarding.concierge.tryAgain"
                label: "Try again"
                isEnabled: step.screen.retryEnabled
                onActivated: step.screen.tryAgain()
            }
            PlainOnboardingLink {
                objectName: "kiv.onboarding.concierge.manual"
                anchors.verticalCenter: parent.verticalCenter
                text: "Configure manually"
                enabled: step.screen.leaveEnabled
                onActivated: step.screen.leave()
            }
        },
        Item {
            width: 1
            height: 44
            visible: step.screen.footer === "spacer"
        }
    ]
}
