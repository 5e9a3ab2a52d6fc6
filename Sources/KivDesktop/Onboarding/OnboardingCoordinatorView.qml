import QtQuick
import QtQuick.Controls

// The first-run onboarding over the whole shell: black with a soft glow,
// the splash picture, the current step (one cross-fades into the next), the
// progress bar and, once the flow is over while setup work still runs, the
// finishing cover. Takes every click and key while it shows.
Item {
    id: root
    objectName: "kiv.onboarding"

    required property QtObject coordinator
    readonly property QtObject flow: coordinator.state
    // Every pixel of the window is painted, black first: what lies behind
    // it need not be drawn.
    readonly property bool coversWindow: opacity === 1 && visible
    // The flow is over; the shell takes the layer away.
    signal finished()

    Component.onCompleted: {
        coordinator.begin()
        showStep(StackView.Immediate)
    }

    Connections {
        target: root.coordinator
        function onFinished() { root.finished() }
    }
    Connections {
        target: root.flow
        function onStepChanged() { root.showStep(StackView.ReplaceTransition) }
    }

    // Each step with what it takes, as values, not bindings: a step fading
    // out keeps what it showed.
    function showStep(transition) {
        const name = root.flow.stepName
        const common = { flow: root.flow, stepName: name }
        if (name === "concierge")
            steps.replace(null, conciergeStep, Object.assign(common, { screen: root.coordinator.conciergeScreen }), transition)
        else if (name === "legal")
            steps.replace(null, legalStep, Object.assign(common, { coordinator: root.coordinator }), transition)
        else if (name === "explainer" || name === "workbenchIntro" || name === "dockIntro")
            steps.replace(null, introStep, Object.assign(common, { card: root.flow.introCard(root.flow.step) }), transition)
        else if (name === "straightUp")
            steps.replace(null, straightUpStep, Object.assign(common, { coordinator: root.coordinator, content: root.coordinator.straightUpContent() }), transition)
        else if (name === "ollamaInstall")
            steps.replace(null, ollamaInstallStep, Object.assign(common, { coordinator: root.coordinator }), transition)
        else if (name === "modelPicker")
            steps.replace(null, modelPickerStep, Object.assign(common, { coordinator: root.coordinator }), transition)
        else if (name === "zuraziruSetup")
            steps.replace(null, zuraziruSetupStep, Object.assign(common, { coordinator: root.coordinator }), transition)
        else if (name === "micPermission")
            steps.replace(null, micPermissionStep, Object.assign(common, { coordinator: root.coordinator }), transition)
        else
            steps.replace(null, emptyStep, {}, transition)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }
    focus: true
    Keys.onPressed: (event) => event.accepted = true

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    Canvas {
        id: glow
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const gradient = context.createRadialGradient(width / 2, height / 2, 0, width / 2, height / 2, 700)
            gradient.addColorStop(0, Qt.rgba(0.1, 0.1, 0.1, 1))
            gradient.addColorStop(1, "black")
            context.fillStyle = gradient
            context.fillRect(0, 0, width, height)
        }
    }

    Item {
        id: header
        objectName: "kiv.onboarding.header"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        // 420 tall where the window leaves room for it; less in a small one.
        height: Math.min(420, root.height * 0.3)

        Item {
            anchors.centerIn: parent
            width: Math.min(180, header.height)
            height: width

            Image {
                objectName: "kiv.onboarding.splash"
                anchors.fill: parent
                source: root.coordinator.splashSource
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }
    }

    StackView {
        id: steps
        objectName: "kiv.onboarding.steps"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: progressTrack.top }
        replaceEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 250; easing.type: Easing.InOutQuad }
        }
    }

    Rectangle {
        id: progressTrack
        objectName: "kiv.onboarding.progressTrack"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
        color: Qt.rgba(1, 1, 1, 0.08)

        Rectangle {
            objectName: "kiv.onboarding.progressFill"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: parent.width * (root.flow ? root.flow.progress : 0)
            color: Qt.rgba(1, 1, 1, 0.6)
            Behavior on width { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        }
    }

    OnboardingPullPill {
        objectName: "kiv.onboarding.pullPill"
        anchors { top: parent.top; topMargin: 28; horizontalCenter: parent.horizontalCenter }
        width: Math.min(implicitWidth, parent.width - 56)
        coordinator: root.coordinator
    }

    Rectangle {
        objectName: "kiv.onboarding.finishing"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.92)
        opacity: root.coordinator.awaitingModelPull ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }

        Column {
            anchors.centerIn: parent
            width: Math.min(360, parent.width - 56)
            spacing: 18

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                palette.dark: Qt.rgba(1, 1, 1, 0.85)
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Finishing setup…"
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.92)
            }
            Column {
                width: parent.width
                spacing: 6

                Text {
                    objectName: "kiv.onboarding.finishingDetail"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: root.coordinator.finishingDetail
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: text !== ""
                    text: root.coordinator.finishingStatus
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
            }
        }
    }

    SetupBrainIndicator {
        objectName: "kiv.onboarding.brainIndicator"
        anchors { top: parent.top; topMargin: 28; right: parent.right; rightMargin: 28 }
        visible: root.coordinator.brainIndicatorShown
        status: root.coordinator.ambientStatusText
    }

    Component {
        id: conciergeStep
        SetupConciergeStep {
            objectName: "kiv.onboarding.step.concierge"
        }
    }
    Component {
        id: legalStep
        LegalAcceptanceStep {
            objectName: "kiv.onboarding.step.legal"
        }
    }
    Component {
        id: introStep
        IntroStep {
            objectName: "kiv.onboarding.step." + stepName
        }
    }
    Component {
        id: straightUpStep
        StraightUpStep {
            objectName: "kiv.onboarding.step.straightUp"
        }
    }
    Component {
        id: ollamaInstallStep
        OllamaInstallStep {
            objectName: "kiv.onboarding.step.ollamaInstall"
        }
    }
    Component {
        id: modelPickerStep
        ModelPickerStep {
            objectName: "kiv.onboarding.step.modelPicker"
        }
    }
    Component {
        id: zuraziruSetupStep
        ZuraziruSetupStep {
            objectName: "kiv.onboarding.step.zuraziruSetup"
        }
    }
    Component {
        id: micPermissionStep
        MicPermissionStep {
            objectName: "kiv.onboarding.step.micPermission"
        }
    }
    Component {
        id: emptyStep
        Item { }
    }
}
