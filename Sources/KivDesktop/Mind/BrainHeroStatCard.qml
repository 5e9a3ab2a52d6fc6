import QtQuick
import Kiv.Theme

// The hero block's statistics: the memory total, one row per kind (a tap
// opens that kind's scrolls in the memory editor, the entities' row the
// scrolls that name one) and when the last reflect and dream ended. The
// rows come from the stats' `heroRows`; every category the store holds has
// one, so the category rows add up to the total.
Item {
    id: card

    property var stats
    // The locale the counts are grouped in.
    property var locale: Qt.locale()
    // Memory writing as the brain last reported it; the label is underlined
    // while it is unhealthy.
    property bool healthy: stats && stats.healthy !== undefined ? stats.healthy : true
    property string healthSummary: stats && stats.healthSummary !== undefined ? stats.healthSummary : ""
    // Why the figures could not be read: said in their place, never zeros.
    readonly property string unreadable: stats && stats.statsError !== undefined ? stats.statsError : ""
    // A memory file the figures do not need that cannot serve: said beside them.
    readonly property string storeProblem: stats && stats.storeProblem !== undefined ? stats.storeProblem : ""
    signal categorySelected(string category)
    signal entityScrollsSelected()

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"

    function grouped(n) { return Number(n || 0).toLocaleString(card.locale, 'f', 0) }

    implicitWidth: 220
    implicitHeight: column.implicitHeight + 36

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: card.theme ? Qt.rgba(card.theme.cardBackground.r, card.theme.cardBackground.g, card.theme.cardBackground.b, card.theme.cardBackground.a * 0.55) : "#222"
        border.width: 0.5
        border.color: card.theme ? Qt.rgba(card.theme.cardStroke.r, card.theme.cardStroke.g, card.theme.cardStroke.b, card.theme.cardStroke.a * 0.4) : "#444"
    }

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 14

        Column {
            width: parent.width
            Text {
                objectName: "kiv.mind.hero.total"
                width: parent.width
                text: card.unreadable !== "" ? "\u2014" : card.grouped(card.stats ? card.stats.totalMemories : 0)
                textFormat: Text.PlainText
                font.pixelSize: 30
                font.weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 18
                elide: Text.ElideRight
                color: card.primary
            }
            Text {
                id: label
                objectName: "kiv.mind.hero.label"
                text: "MEMORIES"
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 1.2
                color: card.secondary
                Rectangle {
                    objectName: "kiv.mind.hero.health"
                    visible: !card.healthy
                    width: parent.width
                    height: 1.5
                    y: parent.height + 3
                    color: Qt.rgba(1, 0, 0, 0.75)
                    HoverHandler { id: healthHover; margin: 4 }
                    PlainToolTip {
                        objectName: "kiv.mind.hero.healthTip"
                        text: card.healthSummary
                        visible: healthHover.hovered && card.healthSummary !== ""
                    }
                }
            }
        }
        Text {
            objectName: "kiv.mind.hero.error"
            visible: card.unreadable !== ""
            width: parent.width
            text: card.unreadable
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: card.primary
        }
        Text {
            objectName: "kiv.mind.hero.storeProblem"
            visible: card.unreadable === "" && card.storeProblem !== ""
            width: parent.width
            text: card.storeProblem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: card.primary
        }
        Rectangle { width: parent.width; height: 1; color: card.secondary; opacity: 0.3 }
        Column {
            width: parent.width
            spacing: 9
            Repeater {
                model: card.unreadable === "" && card.stats && card.stats.heroRows ? card.stats.heroRows : []
                delegate: Item {
                    objectName: "kiv.mind.hero.row." + modelData.key
                    width: parent.width
                    height: 18
                    Rectangle { id: bullet; width: 4; height: 4; radius: 2; anchors.verticalCenter: parent.verticalCenter; color: card.secondary; opacity: 0.55 }
                    Text {
                        anchors.left: bullet.right
                        anchors.leftMargin: 6
                        anchors.right: rowValue.left
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: card.secondary
                    }
                    Text {
                        id: rowValue
                        objectName: "kiv.mind.hero.value." + modelData.key
                        anchors.right: rowChevron.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.grouped(modelData.value)
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: card.primary
                    }
                    SymbolIcon {
                        id: rowChevron
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        size: 9
                        color: card.secondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: modelData.opensEntityScrolls ? card.entityScrollsSelected() : card.categorySelected(modelData.category)
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: card.secondary; opacity: 0.3 }
        Column {
            width: parent.width
            spacing: 6
            Repeater {
                model: [
                    { label: "Last reflect", age: card.stats ? card.stats.lastReflectLabel : "never", name: "reflect" },
                    { label: "Last dream", age: card.stats ? card.stats.lastDreamLabel : "never", name: "dream" }
                ]
                delegate: Item {
                    width: parent.width
                    height: 15
                    Text { textFormat: Text.PlainText; text: "• " + modelData.label; font.pixelSize: 11; color: card.secondary }
                    Text {
                        objectName: "kiv.mind.hero.last." + modelData.name
                        anchors.right: parent.right
                        text: modelData.age
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: card.secondary
                    }
                }
            }
        }
    }
}
