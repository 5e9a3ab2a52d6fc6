import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The immune bus as the triage agent Drevn sees it: its newest failure
// events, how each was handled, four counters over them, and the switch
// that lets the triage loop run from the next launch. It only reads the bus.
Column {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var immune: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property bool triageOn: drevn.value === true
    readonly property bool alarm: immune ? immune.alarm : false

    objectName: "kiv.settings.immune"
    width: parent ? parent.width : 0
    spacing: 12
    Component.onCompleted: immune = model ? model.sectionModel("immuneActivity", card) : null

    Pref { id: drevn; key: "drevnEnabled"; defaultValue: false }

    Binding {
        when: card.immune !== null
        target: card.immune
        property: "shown"
        value: card.visible
    }

    // The value over its label; red while the bus holds an escalation.
    component StatChip: Column {
        property int value
        property string label
        property bool tinted: false
        readonly property bool red: tinted && card.alarm
        spacing: 2
        GradientText {
            objectName: parent.objectName === "" ? "" : parent.objectName + ".value"
            text: String(parent.value)
            font.pixelSize: 13
            font.weight: Font.DemiBold
            colors: parent.red ? [card.immune.alarmColor, card.immune.alarmColor] : card.primary
        }
        Text { textFormat: Text.PlainText; text: parent.label; font.pixelSize: 11; color: card.secondary }
    }

    SettingsCard {
        objectName: "kiv.settings.immune.gate"
        RowLayout {
            width: parent.width
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                GradientText { text: "Drevn — immune triage"; font.pixelSize: 13; font.weight: Font.DemiBold; colors: card.primary }
                Text {
                    objectName: "kiv.settings.immune.gateText"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: card.immune ? card.immune.gateText(card.triageOn) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: card.secondary
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Takes effect at next launch."
                    font.pixelSize: 10
                    color: card.secondary
                }
            }
            PlainSwitch {
                objectName: "kiv.settings.immune.switch"
                Layout.alignment: Qt.AlignTop
                checked: card.triageOn
                onToggled: drevn.value = checked
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.immune.summary"
        Row {
            spacing: 16
            StatChip { objectName: "kiv.settings.immune.recent"; value: card.immune ? card.immune.recent : 0; label: "recent" }
            StatChip { objectName: "kiv.settings.immune.errors"; value: card.immune ? card.immune.errors : 0; label: "errors"; tinted: true }
            StatChip { objectName: "kiv.settings.immune.repaired"; value: card.immune ? card.immune.repaired : 0; label: "repaired" }
            StatChip { objectName: "kiv.settings.immune.escalated"; value: card.immune ? card.immune.escalated : 0; label: "escalated"; tinted: true }
        }
    }

    Rectangle {
        objectName: "kiv.settings.immune.empty"
        visible: !card.immune || card.immune.events.length === 0
        width: parent.width
        implicitHeight: emptyText.implicitHeight + 24
        radius: card.theme ? card.theme.radiusStandard : 8
        color: SettingsTint.fieldFill(card.mode)
        Text {
            id: emptyText
            objectName: "kiv.settings.immune.emptyText"
            x: 12
            y: 12
            width: parent.width - 24
            wrapMode: Text.WordWrap
            text: card.immune ? card.immune.emptyText(card.triageOn) : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: card.secondary
        }
    }

    Column {
        objectName: "kiv.settings.immune.events"
        visible: card.immune ? card.immune.events.length > 0 : false
        width: parent.width
        spacing: 6

        Repeater {
            id: rows
            objectName: "kiv.settings.immune.rows"
            model: card.immune ? card.immune.events : []
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                readonly property color badgeColor: modelData.badgeColor !== "" ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, modelData.badgeColor) : card.secondary
                objectName: "kiv.settings.immune.event." + index
                width: parent ? parent.width : 0
                implicitHeight: rowContent.implicitHeight + 20
                radius: card.theme ? card.theme.radiusStandard : 8
                color: SettingsTint.fieldFill(card.mode)

                RowLayout {
                    id: rowContent
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8
                    Rectangle {
                        objectName: row.objectName + ".dot"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 6
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: row.modelData.dot
                        opacity: row.modelData.dotOpacity
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Text { textFormat: Text.PlainText; text: row.modelData.source; font.pixelSize: 11; font.weight: Font.DemiBold; color: card.secondary }
                            GradientText { objectName: row.objectName + ".kind"; text: row.modelData.kind; font.pixelSize: 11; colors: card.primary }
                            Item { Layout.fillWidth: true }
                            Rectangle {
                                implicitWidth: badge.implicitWidth + 12
                                implicitHeight: badge.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(row.badgeColor.r, row.badgeColor.g, row.badgeColor.b, 0.15)
                                opacity: row.modelData.badgeOpacity
                                Text {
                                    id: badge
                                    objectName: row.objectName + ".badge"
                                    anchors.centerIn: parent
                                    text: row.modelData.badge
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: row.badgeColor
                                }
                            }
                            Text {
                                objectName: row.objectName + ".age"
                                text: row.modelData.age
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.family: "monospace"
                                color: card.secondary
                            }
                        }
                        Text {
                            objectName: row.objectName + ".message"
                            Layout.fillWidth: true
                            text: row.modelData.message
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: card.primary[0]
                        }
                        Text {
                            objectName: row.objectName + ".attempt"
                            visible: row.modelData.attempt !== ""
                            text: row.modelData.attempt
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: card.secondary
                        }
                    }
                }
            }
        }
    }
}
