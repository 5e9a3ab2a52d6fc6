import QtQuick
import QtQuick.Controls
import Kiv.Theme

// What the librarian army has done: merged, compressed, repaired, digested,
// and when it last ran; before its first pass, why the numbers are empty.
CollapsibleCard {
    id: insights

    property var cards

    objectName: "kiv.mind.insights"
    title: "Insights"
    subtitle: cards ? cards.insightsHeadline : "Loading…"
    icon: cards ? cards.insightsIcon : "chart.line.uptrend.xyaxis"
    onVisibleChanged: if (visible && cards) cards.refreshInsights()
    Component.onCompleted: if (cards) cards.refreshInsights()
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"

    content: Component {
        Column {
            width: insights.width
            spacing: 10
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12
            Row {
                visible: insights.cards && insights.cards.insightsIdle
                spacing: 8
                SymbolIcon { name: "moon.zzz"; size: 14; color: insights.secondary }
                Column {
                    spacing: 4
                    Text { objectName: "kiv.mind.insights.idle"; text: "The librarian army hasn't started a pass yet."; font.pixelSize: 11; font.weight: Font.Medium; color: insights.primary }
                    Text {
                        width: insights.width - 60
                        text: "It wakes idly to dedupe, compress, and digest. Numbers populate after the first sweep."
                        font.pixelSize: 10
                        color: insights.secondary
                        wrapMode: Text.Wrap
                    }
                }
            }
            Repeater {
                model: insights.cards ? insights.cards.insightsRows : []
                delegate: Item {
                    objectName: "kiv.mind.insights.row." + index
                    width: insights.width - 28
                    height: 18
                    PlainToolTip {
                        text: modelData.help
                    }
                    Rectangle { width: 6; height: 6; radius: 3; anchors.verticalCenter: parent.verticalCenter; color: modelData.tint; opacity: 0.7 }
                    Text { x: 12; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 11; color: insights.primary }
                    Text { objectName: "value"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: modelData.value; font.pixelSize: 11; font.weight: Font.DemiBold; color: insights.primary }
                }
            }
            Text {
                visible: text.length > 0
                text: insights.cards ? insights.cards.insightsSummary : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: insights.secondary
            }
        }
    }
}
