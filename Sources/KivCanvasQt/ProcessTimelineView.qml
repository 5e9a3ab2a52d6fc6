import QtQuick
import Kiv.Theme
import Kiv.Canvas

// The strip under the canvas with one card per stage of the creative
// process; tapping a card shows that stage on the canvas again. With no
// frames it shows nothing and takes no room.
Item {
    id: timeline

    required property QtObject store
    property QtObject theme: ThemeEnvironment.theme
    // The card last tapped; it lives as long as this view does.
    property string selectedFrameID: ""
    readonly property var frames: store.timeline
    readonly property bool hasFrames: frames.count > 0

    visible: hasFrames
    implicitHeight: hasFrames ? divider.height + strip.height : 0

    Rectangle {
        id: divider
        objectName: "canvas.timeline.divider"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: timeline.theme.cardStroke
    }

    Rectangle {
        id: strip
        objectName: "canvas.timeline.strip"
        anchors { left: parent.left; right: parent.right; top: divider.bottom }
        height: 74
        color: CanvasKit.timelineFill(timeline.theme.mode)

        Flickable {
            anchors.fill: parent
            flickableDirection: Flickable.HorizontalFlick
            contentWidth: cards.width
            contentHeight: height
            clip: true

            Row {
                id: cards
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8
                spacing: 8

                Repeater {
                    model: timeline.frames

                    Rectangle {
                        id: card
                        required property var model
                        readonly property bool selected: model.id === timeline.selectedFrameID
                        objectName: "canvas.timeline.card." + model.stageName
                        width: 80
                        height: 50
                        radius: timeline.theme.radiusStandard
                        color: selected ? timeline.theme.contentTint : CanvasKit.timelineFill(timeline.theme.mode)

                        Column {
                            anchors.centerIn: parent
                            spacing: 2
                            GradientText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: String(card.model.stage)
                                font.pixelSize: 18
                                font.bold: true
                                colors: timeline.theme.textPrimary
                            }
                            GradientText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.min(implicitWidth, card.width - 8)
                                text: card.model.stageName
                                font: CanvasKit.labelFont
                                colors: timeline.theme.textBody
                            }
                        }

                        Rectangle {
                            objectName: "outline"
                            anchors.fill: parent
                            radius: parent.radius
                            color: "transparent"
                            border.width: 1
                            border.color: CanvasKit.cardOutline(timeline.theme.mode)
                        }

                        TapHandler {
                            onTapped: {
                                timeline.selectedFrameID = card.model.id
                                timeline.store.showTimelineFrame(card.model.id)
                            }
                        }
                    }
                }
            }
        }
    }
}
