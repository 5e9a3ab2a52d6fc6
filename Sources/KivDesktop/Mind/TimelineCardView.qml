import QtQuick
import Kiv.Theme

// The newest memories written this week, at most twenty, newest first, each
// with its age, its text and its category. Reads when it comes on screen.
CollapsibleCard {
    id: timeline

    property var cards

    objectName: "kiv.mind.timeline"
    title: "Timeline"
    subtitle: cards ? cards.timelineStatus : ""
    icon: "clock.arrow.circlepath"
    onVisibleChanged: if (visible && cards) cards.refreshTimeline()
    Component.onCompleted: if (cards) cards.refreshTimeline()
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"

    function canvas(m) {
        if (m === "white") return "white"
        if (m === "glass") return Qt.rgba(0.14, 0.14, 0.14, 1)
        if (m === "jetBlack") return "black"
        return Qt.rgba(0.16, 0.16, 0.16, 1)
    }

    content: Component {
        Column {
            width: timeline.width
            spacing: 8
            leftPadding: 12
            rightPadding: 12
            bottomPadding: 12
            visible: timeline.cards && timeline.cards.timelineRows.length > 0
            Repeater {
                model: timeline.cards ? timeline.cards.timelineRows : []
                delegate: Rectangle {
                    objectName: "kiv.mind.timeline.row." + index
                    width: timeline.width - 24
                    height: Math.max(rowColumn.implicitHeight + 16, 30)
                    radius: 8
                    color: timeline.canvas(timeline.mode)
                    Text {
                        width: 50
                        y: 8
                        horizontalAlignment: Text.AlignRight
                        text: modelData.age
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: timeline.secondary
                    }
                    Column {
                        id: rowColumn
                        x: 66
                        y: 8
                        width: parent.width - 76
                        spacing: 2
                        Text {
                            objectName: "text"
                            width: parent.width
                            text: modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: timeline.primary
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            visible: modelData.category.length > 0
                            Rectangle {
                                width: tag.implicitWidth + 12
                                height: tag.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                                Text { id: tag; anchors.centerIn: parent; text: modelData.category; textFormat: Text.PlainText; font.pixelSize: 9; font.weight: Font.Medium; color: timeline.secondary }
                            }
                        }
                    }
                }
            }
        }
    }
}
