import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One scroll as a card of the Wiki's grid: up to three tags and the
// importance dot, the text (plain, at most six lines), the agent and the age.
AbstractButton {
    id: card

    required property int index
    required property string body
    required property var cardTags
    required property string sourceAgent
    required property string age
    required property var tint

    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    objectName: "kiv.wiki.card." + index
    padding: 14
    implicitHeight: Math.max(150, column.implicitHeight) + 28

    background: Rectangle {
        radius: 12
        color: card.theme ? Qt.rgba(card.theme.cardBackground.r, card.theme.cardBackground.g, card.theme.cardBackground.b, card.theme.cardBackground.a * 0.7) : "transparent"
        border.width: 0.5
        border.color: card.theme ? Qt.rgba(card.theme.cardStroke.r, card.theme.cardStroke.g, card.theme.cardStroke.b, card.theme.cardStroke.a * 0.4) : "transparent"
    }

    contentItem: Item {
        Column {
            id: column
            width: parent.width
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(tagRow.implicitHeight, 6)
                // The tags share the card's width left of the dot: a tag too
                // long for its share ends in "…" instead of running over the
                // next cards.
                Row {
                    id: tagRow
                    readonly property real room: Math.max(0, parent.width - 12)
                    readonly property real naturalTotal: {
                        var total = 0
                        for (var i = 0; i < children.length; ++i)
                            if (children[i].naturalWidth !== undefined)
                                total += children[i].naturalWidth + (total > 0 ? spacing : 0)
                        return total
                    }
                    readonly property real share: card.cardTags.length > 0 ? (room - spacing * (card.cardTags.length - 1)) / card.cardTags.length : room
                    spacing: 6
                    Repeater {
                        model: card.cardTags
                        Rectangle {
                            required property string modelData
                            readonly property real naturalWidth: tagText.implicitWidth + 12
                            width: tagRow.naturalTotal <= tagRow.room ? naturalWidth : Math.min(naturalWidth, Math.max(0, tagRow.share))
                            implicitHeight: tagText.implicitHeight + 4
                            radius: height / 2
                            color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.1)
                            Text {
                                id: tagText
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 12)
                                elide: Text.ElideRight
                                text: parent.modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                font.weight: Font.DemiBold
                                font.letterSpacing: 0.4
                                color: card.secondary
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "kiv.wiki.importanceDot"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: card.tint !== undefined ? card.tint : Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.5)
                }
            }
            Text {
                objectName: "kiv.wiki.cardBody"
                width: parent.width
                text: card.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                font.pixelSize: 12
                color: card.primary[0]
            }
        }
        Row {
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 6
            SymbolIcon { visible: card.sourceAgent !== ""; name: "person.fill"; size: 9; color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.7) }
            Text { visible: card.sourceAgent !== ""; text: card.sourceAgent; textFormat: Text.PlainText; font.pixelSize: 10; font.weight: Font.Medium; color: card.secondary }
        }
        Text {
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            text: card.age
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.7)
        }
    }
}
