import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// What the assistant consumed and spent: token totals, the recorded cost by
// day and by source, the providers' balances, the spend per agent and a
// budget gauge for the coding CLI fed only by the typed spend, which is
// never stored. The figures are re-read while the section is shown.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it, so a section built anew starts over.
    property var usage: null
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property color green: "#30d158"
    readonly property color orange: "#ff9f0a"
    readonly property color blue: "#0a84ff"
    readonly property var gauge: usage ? usage.budget(spend.text) : ({ label: "0%", fill: 0.001, warning: false })
    // While usage.db cannot serve, its line stands alone: no tile, spend
    // or budget reads a zero the store never gave.
    readonly property bool storeServes: usage !== null && usage.ledgerLine === ""

    objectName: "kiv.settings.usage"
    spacing: 16
    Component.onCompleted: usage = model ? model.sectionModel("usage", card) : null

    function faded(colour, opacity) {
        const c = Qt.lighter(colour, 1.0)
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }

    Binding {
        when: card.usage !== null
        target: card.usage
        property: "shown"
        value: card.visible
    }

    component Heading: Text {
        textFormat: Text.PlainText
        font.pixelSize: 9
        font.bold: true
        font.family: "monospace"
        font.letterSpacing: 1
        color: card.secondary
    }

    component RefreshButton: ToolButton {
        property int iconSize: 11
        implicitWidth: 18
        implicitHeight: 18
        padding: 0
        background: Item {}
        contentItem: SymbolIcon { name: "arrow.clockwise"; size: parent.iconSize; color: card.secondary }
    }

    // A track in the field tint under a fill scaled from its leading edge.
    component Gauge: Item {
        property real fill: 0.001
        property color fillColor: card.blue
        Rectangle { anchors.fill: parent; radius: 2; color: SettingsTint.fieldFill(card.mode) }
        Rectangle {
            objectName: parent.objectName === "" ? "" : parent.objectName + ".fill"
            width: parent.width * Math.max(0, Math.min(parent.fill, 1))
            height: parent.height
            radius: 2
            color: parent.fillColor
        }
    }

    component Dot: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
    }

    // 1. The header: when the figures were read, and a button to read them again.
    RowLayout {
        width: parent.width
        Text {
            objectName: "kiv.settings.usage.updated"
            visible: card.usage ? card.usage.refreshed : false
            text: card.usage ? card.usage.updatedLabel : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.family: "monospace"
            color: card.secondary
        }
        Item { Layout.fillWidth: true }
        RefreshButton {
            objectName: "kiv.settings.usage.refresh"
            ToolTip.text: "Refresh"
            ToolTip.visible: hovered
            onClicked: if (card.usage) card.usage.refresh()
        }
    }

    // 2. The token totals and the 30-day estimate.
    RowLayout {
        objectName: "kiv.settings.usage.tiles"
        visible: card.storeServes
        width: parent.width
        spacing: 8
        Repeater {
            model: [
                { name: "today", label: "Today", value: card.usage ? card.usage.todayTokens : "0" },
                { name: "week", label: "7 Days", value: card.usage ? card.usage.weekTokens : "0" },
                { name: "month", label: "30 Days", value: card.usage ? card.usage.monthTokens : "0" }
            ]
            delegate: Rectangle {
                required property var modelData
                objectName: "kiv.settings.usage.tile." + modelData.name
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: tile.implicitHeight + 16
                radius: 6
                color: SettingsTint.fieldFill(card.mode)
                Column {
                    id: tile
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        objectName: "kiv.settings.usage.tile." + parent.parent.modelData.name + ".value"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: parent.parent.modelData.value
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        font.family: "monospace"
                        color: card.primary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: parent.parent.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 8
                        font.weight: Font.Medium
                        color: card.secondary
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: costTile.implicitHeight + 16
            radius: 6
            color: Qt.rgba(0.19, 0.82, 0.35, 0.04)
            Column {
                id: costTile
                anchors.centerIn: parent
                spacing: 2
                Text {
                    objectName: "kiv.settings.usage.tile.cost.value"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.usage ? card.usage.monthCost : "$0.00"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.bold: true
                    font.family: "monospace"
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.green)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "30d cost"
                    font.pixelSize: 8
                    font.weight: Font.Medium
                    color: card.secondary
                }
            }
        }
    }

    // usage.db's state while it cannot be read, where its costs would be.
    Text {
        objectName: "kiv.settings.usage.ledgerLine"
        visible: card.usage ? card.usage.ledgerLine !== "" : false
        width: parent.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: card.usage ? card.usage.ledgerLine : ""
        font.pixelSize: 11
        color: card.primary
    }

    // 3. The recorded cost of the last 30 days, a bar a day.
    Column {
        objectName: "kiv.settings.usage.chart"
        visible: card.usage ? card.usage.days.length > 0 : false
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            Heading { text: "30-DAY DAILY COST" }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "kiv.settings.usage.chartTotal"
                text: card.usage ? card.usage.chartTotal : ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.family: "monospace"
                color: card.faded(card.secondary, 0.8)
            }
        }
        Row {
            id: bars
            width: parent.width
            height: 88
            spacing: 2
            readonly property int count: card.usage ? card.usage.days.length : 0
            Repeater {
                model: card.usage ? card.usage.days : []
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: (bars.width - bars.spacing * Math.max(bars.count - 1, 0)) / Math.max(bars.count, 1)
                    height: bars.height
                    spacing: 2
                    Item {
                        width: parent.width
                        height: parent.height - dayLabel.height - parent.spacing
                        Rectangle {
                            objectName: "kiv.settings.usage.bar." + index
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: parent.width
                            height: modelData.height
                            radius: 1.5
                            color: modelData.spent ? Qt.rgba(0.19, 0.82, 0.35, 0.55) : Qt.rgba(0.56, 0.56, 0.58, 0.15)
                        }
                    }
                    Text {
                        id: dayLabel
                        objectName: "kiv.settings.usage.dayLabel." + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.showsLabel ? modelData.label : " "
                        textFormat: Text.PlainText
                        font.pixelSize: 7
                        font.family: "monospace"
                        color: card.secondary
                    }
                }
            }
        }
    }

    CardDivider {}

    // 5. What is left at each paid provider.
    Column {
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            Heading { text: "PROVIDER BALANCES" }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "kiv.settings.usage.balancesLoading"
                visible: card.usage ? card.usage.balancesLoading : false
                running: visible
                implicitWidth: 14
                implicitHeight: 14
            }
            RefreshButton {
                objectName: "kiv.settings.usage.refreshBalances"
                iconSize: 10
                ToolTip.text: "Refresh balances"
                ToolTip.visible: hovered
                onClicked: if (card.usage) card.usage.refreshBalances()
            }
        }
        Text {
            objectName: "kiv.settings.usage.noBalances"
            visible: card.usage ? card.usage.balances.length === 0 : true
            text: "Add API keys above to see balances."
            font.pixelSize: 11
            color: card.secondary
        }
        Repeater {
            model: card.usage ? card.usage.balances : []
            delegate: Column {
                required property var modelData
                objectName: "kiv.settings.usage.balance." + modelData.provider
                width: parent.width
                spacing: 3
                topPadding: 2
                bottomPadding: 2
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Dot { color: modelData.color }
                    Text {
                        Layout.preferredWidth: 90
                        text: modelData.provider
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: card.primary
                    }
                    Rectangle {
                        objectName: "kiv.settings.usage.balance." + modelData.provider + ".chip"
                        visible: modelData.chip !== ""
                        property bool failed: modelData.chip === "error"
                        implicitWidth: chipText.implicitWidth + 10
                        implicitHeight: chipText.implicitHeight + 2
                        radius: 3
                        color: failed ? Qt.rgba(1, 0.62, 0.04, 0.12) : SettingsTint.fieldFill(card.mode)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: modelData.chip
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: Font.Medium
                            font.family: "monospace"
                            color: parent.failed ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.orange) : card.secondary
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "kiv.settings.usage.balance." + modelData.provider + ".display"
                        text: modelData.display
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: modelData.ok ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.green) : card.secondary
                    }
                }
                Gauge {
                    visible: modelData.gauge
                    x: 16
                    width: parent.width - 16
                    height: 5
                    fill: modelData.gauge ? modelData.gaugeFill : 0
                    fillColor: modelData.gauge && modelData.gaugeWarning ? Qt.rgba(1, 0.62, 0.04, 0.6) : card.faded(modelData.color, 0.5)
                }
                Text {
                    visible: modelData.detail !== ""
                    x: 16
                    width: parent.width - 16
                    text: modelData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 10
                    color: card.secondary
                }
            }
        }
    }

    CardDivider {}

    // 7. Tokens and cost per agent over 30 days.
    Column {
        objectName: "kiv.settings.usage.agents"
        visible: card.storeServes && card.usage.agents.length > 0
        width: parent.width
        spacing: 6
        Heading { text: "BY AGENT (30 DAYS)" }
        Repeater {
            model: card.usage ? card.usage.agents : []
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "kiv.settings.usage.agent." + index
                width: parent.width
                spacing: 8
                Dot { color: modelData.color }
                Text { Layout.preferredWidth: 60; textFormat: Text.PlainText; text: modelData.id; elide: Text.ElideRight; font.pixelSize: 12; font.weight: Font.Medium; color: card.primary }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 10
                    Rectangle { width: parent.width * modelData.share; height: 10; radius: 2; color: card.faded(modelData.color, 0.4) }
                }
                Text { objectName: "kiv.settings.usage.agent." + index + ".tokens"; Layout.preferredWidth: 50; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: modelData.tokens; font.pixelSize: 11; font.family: "monospace"; color: card.primary }
                Text { Layout.preferredWidth: 50; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: modelData.cost; font.pixelSize: 11; font.family: "monospace"; color: card.faded(card.green, 0.8) }
            }
        }
        CardDivider {}
    }

    // 8. The recorded cost by source, over 7 days and today.
    Column {
        objectName: "kiv.settings.usage.sources"
        visible: card.usage ? card.usage.sources.length > 0 : false
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            Heading { text: "WHERE THE MONEY WENT" }
            Item { Layout.fillWidth: true }
            Text { text: "7d / today"; font.pixelSize: 9; font.family: "monospace"; color: card.faded(card.secondary, 0.7) }
        }
        Repeater {
            model: card.usage ? card.usage.sources : []
            delegate: RowLayout {
                required property var modelData
                objectName: "kiv.settings.usage.source." + modelData.source
                width: parent.width
                spacing: 8
                Dot { color: modelData.color }
                Text { Layout.preferredWidth: 100; textFormat: Text.PlainText; text: modelData.source; elide: Text.ElideRight; font.pixelSize: 12; font.weight: Font.Medium; color: card.primary }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 10
                    Rectangle { width: parent.width * modelData.share; height: 10; radius: 2; color: card.faded(modelData.color, 0.4) }
                }
                Text { Layout.preferredWidth: 36; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: modelData.calls; font.pixelSize: 10; font.family: "monospace"; color: card.secondary }
                Text { objectName: "kiv.settings.usage.source." + modelData.source + ".week"; Layout.preferredWidth: 56; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: modelData.week; font.pixelSize: 11; font.family: "monospace"; color: card.faded(card.green, 0.85) }
                Text { objectName: "kiv.settings.usage.source." + modelData.source + ".today"; Layout.preferredWidth: 56; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: modelData.today; font.pixelSize: 11; font.family: "monospace"; color: card.faded(card.orange, 0.85) }
            }
        }
        CardDivider {}
    }

    // 9. The coding CLI's spend against its budget, as typed.
    Column {
        objectName: "kiv.settings.usage.budget"
        visible: card.storeServes
        width: parent.width
        spacing: 6
        Heading { text: "CLAUDE CODE BUDGET" }
        RowLayout {
            width: parent.width
            spacing: 8
            Text { text: "Spend:"; font.pixelSize: 12; color: card.primary }
            TextField {
                id: spend
                objectName: "kiv.settings.usage.spend"
                Layout.preferredWidth: 80
                placeholderText: "$0.00"
                placeholderTextColor: card.secondary
                font.pixelSize: 12
                font.weight: Font.Medium
                font.family: "monospace"
                color: card.primary
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
            }
            Text { text: "/ $2,000"; font.pixelSize: 12; font.family: "monospace"; color: card.secondary }
            Gauge {
                objectName: "kiv.settings.usage.budgetGauge"
                Layout.fillWidth: true
                implicitHeight: 6
                fill: card.gauge.fill
                fillColor: card.gauge.warning ? Qt.rgba(1, 0.62, 0.04, 0.6) : Qt.rgba(0.04, 0.52, 1, 0.5)
            }
            Text {
                objectName: "kiv.settings.usage.budgetPercent"
                text: card.gauge.label
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: card.secondary
            }
        }
    }
}
