import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The long-term memory at a glance: its count in the header, and open, the
// memories, entities and facts, a status line and its own Reflect and Dream
// with the report and the proposals to keep. Re-reads its counts while it
// shows, faster while open.
Item {
    id: stats

    property var cards
    property bool expanded: false
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"
    readonly property color orange: "#ff9500"
    readonly property color indigo: "#5e5ce6"
    // Reads only while on screen: leaving the app or scrolling the card away stops them.
    property bool shown: false

    objectName: "kiv.mind.memoryStats"
    width: parent ? parent.width : 400
    implicitHeight: header.height + (expanded ? body.implicitHeight : 0)
    height: implicitHeight
    clip: true
    onShownChanged: if (cards) cards.setStatsShown(shown)
    onExpandedChanged: if (cards) cards.setStatsExpanded(expanded)
    Component.onDestruction: if (cards) cards.setStatsShown(false)

    function importanceTint(x) {
        if (x < 0.6) return "gray"
        if (x < 0.8) return stats.orange
        return "#ff453a"
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: stats.mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : stats.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04) : stats.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
        border.width: 0.5
        border.color: stats.mode === "white" ? Qt.rgba(0, 0, 0, 0.06) : stats.mode === "glass" ? Qt.rgba(1, 1, 1, 0.06) : stats.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.04)
    }

    Item {
        id: header
        objectName: "kiv.mind.memoryStats.header"
        width: stats.width
        height: 44
        SymbolIcon { id: books; x: 14; anchors.verticalCenter: parent.verticalCenter; name: "books.vertical.fill"; size: 14; color: stats.orange }
        Column {
            anchors.left: books.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            ToolTip.text: "ZuZ — the brain's long-term memory. Frozen LLM weights can't learn; this is what does. Click to expand stats."
            Text { objectName: "kiv.mind.memoryStats.title"; textFormat: Text.PlainText; text: stats.cards ? stats.cards.statsTitle : ""; font.pixelSize: 11; font.weight: Font.DemiBold; color: stats.primary }
            Text { objectName: "kiv.mind.memoryStats.count"; textFormat: Text.PlainText; text: stats.cards ? stats.cards.statsCountText : ""; font.pixelSize: 9; color: stats.secondary }
        }
        SymbolIcon {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: stats.expanded ? "chevron.up" : "chevron.down"
            size: 10
            color: stats.secondary
        }
        MouseArea { anchors.fill: parent; onClicked: stats.expanded = !stats.expanded }
    }

    Column {
        id: body
        y: header.height
        x: 14
        width: stats.width - 28
        spacing: 10
        bottomPadding: 12
        visible: stats.expanded
        Row {
            width: parent.width
            Repeater {
                model: [
                    { label: "Memories", value: stats.cards ? stats.cards.statsMemories : "—", tint: stats.orange,
                        help: "Total scrolls in your memory — every fact, conversation, and observation the brain has retained" },
                    { label: "Entities", value: stats.cards ? stats.cards.statsEntities : "—", tint: "#ffd60a",
                        help: "Distinct people, places, projects, and things the brain has tagged across its scrolls" },
                    { label: "Facts", value: stats.cards ? stats.cards.statsFacts : "—", tint: "#30d158",
                        help: "Discrete propositions extracted from scrolls — the brain's structured knowledge layer" }
                ]
                delegate: Column {
                    objectName: "kiv.mind.memoryStats.count." + index
                    width: body.width / 3
                    HoverHandler { id: countHover }
                    PlainToolTip { visible: countHover.hovered; text: modelData.help }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: modelData.value; font.pixelSize: 18; font.bold: true; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, modelData.tint) }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 9; color: stats.secondary }
                }
            }
        }
        Item {
            width: parent.width
            height: 22
            Text {
                objectName: "kiv.mind.memoryStats.status"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 140
                text: stats.cards ? stats.cards.statsStatus : ""
                textFormat: Text.PlainText
                font.pixelSize: 8
                color: stats.secondary
                elide: Text.ElideRight
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Text {
                    objectName: "kiv.mind.memoryStats.reflect"
                    readonly property bool disabled: !stats.cards || stats.cards.statsReflecting || stats.cards.statsDreaming
                    text: "Reflect"
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, stats.orange)
                    opacity: disabled ? 0.4 : 0.9
                    MouseArea { anchors.fill: parent; anchors.margins: -4; enabled: !parent.disabled; onClicked: stats.cards.statsReflect() }
                }
                Text {
                    objectName: "kiv.mind.memoryStats.dream"
                    readonly property bool disabled: !stats.cards || stats.cards.statsReflecting || stats.cards.statsDreaming
                    text: "Dream"
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, stats.indigo)
                    opacity: disabled ? 0.4 : 0.9
                    MouseArea { anchors.fill: parent; anchors.margins: -4; enabled: !parent.disabled; onClicked: stats.cards.statsDream() }
                }
            }
        }
        Column {
            visible: stats.cards && stats.cards.statsHasReport
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: 14
                Text { text: "Reflect report — what the waking review did"; font.pixelSize: 9; font.weight: Font.Medium; color: stats.secondary }
                Text { anchors.right: parent.right; text: "Dismiss"; font.pixelSize: 8; color: stats.secondary; MouseArea { anchors.fill: parent; onClicked: stats.cards.statsDismissReport() }
                    HoverHandler { id: dismissHover }
                    ToolTip.visible: dismissHover.hovered
                    ToolTip.text: "Hide the Reflect report — does not undo any consolidation" }
            }
            Row {
                spacing: 10
                Repeater {
                    model: stats.cards ? stats.cards.statsReport : []
                    delegate: Column {
                        Text { textFormat: Text.PlainText; text: modelData.value; font.pixelSize: 12; font.weight: Font.DemiBold; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, stats.orange) }
                        Text { textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 8; color: stats.secondary }
                    }
                }
            }
        }
        Column {
            visible: proposalRows.count > 0
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: 14
                Text { text: "Dream proposals — keep what resonates"; font.pixelSize: 9; font.weight: Font.Medium; color: stats.secondary }
                Text { anchors.right: parent.right; text: "Dismiss all"; font.pixelSize: 8; color: stats.secondary; MouseArea { anchors.fill: parent; onClicked: stats.cards.statsDismissAll() }
                    HoverHandler { id: dismissAllHover }
                    ToolTip.visible: dismissAllHover.hovered
                    ToolTip.text: "Reject all remaining proposals without writing them to ZuZ" }
            }
            Repeater {
                id: proposalRows
                model: stats.cards ? stats.cards.statsProposals : null
                delegate: Item {
                    objectName: "kiv.mind.memoryStats.proposal." + index
                    width: body.width
                    height: Math.max(rowText.implicitHeight + sourceText.implicitHeight + 18, 28)
                    Rectangle { y: 4; width: 6; height: 6; radius: 3; color: stats.importanceTint(model.importance) }
                    Text {
                        id: rowText
                        objectName: "text"
                        x: 12
                        width: parent.width - 60
                        text: model.text
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: stats.primary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        id: sourceText
                        objectName: "source"
                        x: 12
                        y: rowText.implicitHeight + 2
                        text: model.cardSourceLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 8
                        font.weight: Font.Medium
                        color: stats.secondary
                    }
                    Row {
                        visible: !model.accepting
                        anchors.right: parent.right
                        spacing: 8
                        SymbolIcon {
                            objectName: "keep"
                            name: "checkmark.circle.fill"
                            size: 13
                            color: Qt.rgba(0.2, 0.78, 0.35, 0.85)
                            MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: stats.cards.statsKeep(model.proposalID) }
                            HoverHandler { id: keepHover }
                            ToolTip.visible: keepHover.hovered
                            ToolTip.text: "Save this proposal to ZuZ as a reflection"
                        }
                        SymbolIcon {
                            objectName: "discard"
                            name: "xmark.circle.fill"
                            size: 13
                            color: stats.secondary
                            MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: stats.cards.statsDiscard(model.proposalID) }
                            HoverHandler { id: discardHover }
                            ToolTip.visible: discardHover.hovered
                            ToolTip.text: "Discard this proposal (does not write to ZuZ)"
                        }
                    }
                }
            }
        }
    }
}
