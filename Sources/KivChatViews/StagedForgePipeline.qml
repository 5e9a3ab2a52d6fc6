import QtQuick
import Kiv.Theme
import Kiv.Chat

// The staged progress of a module build: a dark card of six stage chips over
// a drifting current, shown from a build's first notice until shortly after
// it lands. Owns its model; takes no input.
Item {
    id: pipeline

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property var model: ChatViews.makePipelineModel(pipeline)
    readonly property alias card: card

    function stageState(stage) {
        if (stage === model.current)
            return "current"
        return model.reached.indexOf(stage) >= 0 ? "past" : "future"
    }

    Component.onCompleted: model.wireNotifications()

    implicitWidth: 760
    implicitHeight: 220

    Item {
        id: card
        objectName: "pipelineCard"
        width: 760
        height: 220
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property bool shown: pipeline.model.isActive
        visible: opacity > 0
        opacity: shown ? 1 : 0
        y: shown ? 0 : pipeline.height
        Behavior on opacity { NumberAnimation { duration: card.shown ? 400 : 350; easing.type: card.shown ? Easing.OutBack : Easing.InQuad } }
        Behavior on y { NumberAnimation { duration: card.shown ? 400 : 350; easing.type: card.shown ? Easing.OutBack : Easing.InQuad } }

        BoxGlow {
            anchors.fill: body
            anchors.topMargin: 6
            anchors.bottomMargin: -6
            glowRadius: 9
            cornerRadius: 18 + glowRadius
            color: Qt.rgba(0, 0, 0, 0.25)
        }

        Rectangle {
            id: clipShape
            anchors.fill: parent
            radius: 18
            visible: false
        }

        Item {
            id: body
            anchors.fill: parent
            layer.enabled: true
            layer.effect: AlphaMask { maskSource: clipShape }

            GradientFill {
                anchors.fill: parent
                start: Qt.point(0, 0)
                end: Qt.point(width, height)
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.05, 0.06, 0.12, 1) }
                    GradientStop { position: 1; color: Qt.rgba(0.08, 0.05, 0.15, 1) }
                }
            }

            ParticleCurrent {
                id: current
                anchors.fill: parent
                currentStage: pipeline.model.current
            }
            FrameAnimation {
                running: card.shown
                onTriggered: current.time = ChatViews.referenceSeconds()
            }

            Row {
                id: chips
                x: 14
                y: 12
                width: parent.width - 28
                height: parent.height - 24
                spacing: 10
                Repeater {
                    model: 6
                    delegate: StageChip {
                        required property int index
                        objectName: "stageChip_" + index
                        width: (chips.width - 5 * chips.spacing) / 6
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        stage: index
                        chipState: pipeline.stageState(index)
                        model: pipeline.model
                    }
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 18
            color: "transparent"
            border.width: 0.5
            border.color: Qt.rgba(pipeline.theme.textSecondary.r, pipeline.theme.textSecondary.g, pipeline.theme.textSecondary.b, pipeline.theme.textSecondary.a * 0.14)
        }
    }
}
