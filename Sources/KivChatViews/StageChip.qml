import QtQuick
import Kiv.Theme
import Kiv.Chat

// One stage of the pipeline: its animated picture in a well and its label.
// Only the current stage's picture moves; the others keep their last frame.
Item {
    id: chip

    property int stage: 0
    // "future", "current" or "past".
    property string chipState: "future"
    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property var labels: ["Listen", "Plan", "Code", "Compile", "Install", "Land"]
    readonly property var accents: [Qt.rgba(0.42, 0.86, 0.98, 1), Qt.rgba(0.66, 0.56, 0.96, 1), Qt.rgba(0.55, 0.95, 0.85, 1),
        Qt.rgba(0.66, 0.56, 0.96, 1), Qt.rgba(0.42, 0.86, 0.98, 1), Qt.rgba(0.93, 0.96, 1.0, 1)]
    readonly property color accent: accents[stage]
    readonly property bool isCurrent: chipState === "current"
    readonly property color labelColor: chipState === "future" ? faded(theme.textSecondary, 0.55)
        : chipState === "current" ? accent : faded(accent, 0.72)
    readonly property alias picture: picture

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }

    scale: isCurrent ? 1.04 : 1.0
    Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: chip.chipState === "future" ? Qt.rgba(1, 1, 1, 0.02) : chip.faded(chip.accent, chip.isCurrent ? 0.10 : 0.05)
        border.width: chip.isCurrent ? 1.0 : 0.5
        border.color: chip.chipState === "future" ? Qt.rgba(1, 1, 1, 0.10) : chip.faded(chip.accent, chip.isCurrent ? 0.55 : 0.25)
        Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }

    implicitHeight: stack.implicitHeight + 12

    Column {
        id: stack
        y: 6
        width: parent.width
        spacing: 8

        Item {
            id: well
            width: parent.width
            height: 96
            clip: true

            StagePicture {
                id: picture
                objectName: "stagePicture"
                anchors.fill: parent
                stage: chip.stage
                accent: chip.accent
                dim: !chip.isCurrent
                value: !chip.model ? 0
                    : chip.stage === 1 ? chip.model.planSpeedMultiplier
                    : chip.stage === 3 ? chip.model.compileProgress
                    : chip.stage === 5 ? landFlight : 0
                rippleSeed: chip.model && chip.stage === 4 ? chip.model.installRippleSeed : 0
                property real landFlight: chip.model ? chip.model.landFlight : 0
                Behavior on landFlight {
                    NumberAnimation { duration: 900; easing.type: Easing.InQuad }
                }
            }
            // Only while the chip shows: the pipeline's card is hidden at
            // rest with the listen stage current, and a frame animation
            // keeps the window drawing whether anything shows or not.
            FrameAnimation {
                running: !picture.dim && chip.visible
                onTriggered: picture.time = ChatViews.referenceSeconds()
            }
            Component.onCompleted: picture.time = ChatViews.referenceSeconds()

            Column {
                objectName: "codeChips"
                visible: chip.stage === 2
                anchors.centerIn: parent
                leftPadding: 6
                rightPadding: 6
                spacing: 4
                Repeater {
                    model: chip.stage === 2 && chip.model ? chip.model.fileChips : []
                    delegate: PathChipDrop {
                        required property var model
                        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                        path: model.path
                        maxWidth: well.width - 12
                        accent: chip.accent
                        dim: !chip.isCurrent
                    }
                }
            }

            Text {
                objectName: "compilePercent"
                visible: chip.stage === 3
                anchors.centerIn: parent
                text: chip.model ? ChatViews.installer.percentText(chip.model.compileProgress) : "0%"
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: chip.faded(chip.accent, chip.isCurrent ? 0.85 : 0.5)
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            SymbolIcon {
                visible: chip.chipState === "past"
                name: "checkmark.circle.fill"
                size: 10
                bold: true
                color: chip.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "stageLabel"
                text: chip.labels[chip.stage]
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: chip.isCurrent ? Font.Bold : Font.Medium
                font.letterSpacing: 0.4
                color: chip.labelColor
            }
        }
    }
}
