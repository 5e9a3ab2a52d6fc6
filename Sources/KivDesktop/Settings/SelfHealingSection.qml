import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The assistant's self-improvement loop: the switch that lets the proactive
// agent run from the next launch, the pending and latest-cycle counts, and
// the latest research cycle's proposals, read-only.
Column {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var healing: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property var proposals: healing ? healing.proposals : []
    // research.db's state while it cannot be read, in place of the counts.
    readonly property string storeLine: healing ? healing.storeLine : ""
    readonly property bool loading: healing ? healing.loading : false

    objectName: "kiv.settings.selfHealing"
    width: parent ? parent.width : 0
    spacing: 12
    Component.onCompleted: healing = model ? model.sectionModel("selfHealing", card) : null

    Pref { id: proactive; key: "proactiveAgentEnabled"; defaultValue: false }

    Binding {
        when: card.healing !== null
        target: card.healing
        property: "shown"
        value: card.visible
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 9
        font.bold: true
        font.family: "monospace"
        font.letterSpacing: 1
        color: card.secondary
    }

    component Capsule: Rectangle {
        property alias text: label.text
        property color tint: "gray"
        property real fill: 0.12
        property int pixelSize: 9
        property string labelName: ""
        // A tag chip's symbol, before its text.
        property string icon: ""
        implicitWidth: capsuleRow.implicitWidth + 10
        implicitHeight: capsuleRow.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(tint.r, tint.g, tint.b, fill)
        Row {
            id: capsuleRow
            anchors.centerIn: parent
            spacing: 3
            SymbolIcon {
                visible: parent.parent.icon !== ""
                name: parent.parent.icon
                size: 8
                color: parent.parent.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                textFormat: Text.PlainText
                objectName: parent.parent.labelName
                font.pixelSize: parent.parent.pixelSize
                font.bold: parent.parent.icon === ""
                font.family: "monospace"
                color: parent.parent.icon === "" ? parent.parent.tint
                                                 : Qt.rgba(parent.parent.tint.r, parent.parent.tint.g, parent.parent.tint.b, 0.8)
            }
        }
    }

    component Tile: Rectangle {
        property int value
        property string caption
        Layout.fillWidth: true
        implicitHeight: tileColumn.implicitHeight + 12
        radius: 6
        color: SettingsTint.fieldFill(card.mode)
        Column {
            id: tileColumn
            anchors.centerIn: parent
            GradientText {
                objectName: parent.parent.objectName === "" ? "" : parent.parent.objectName + ".value"
                anchors.horizontalCenter: parent.horizontalCenter
                text: String(parent.parent.value)
                font.pixelSize: 16
                font.bold: true
                font.family: "monospace"
                colors: card.primary
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: parent.parent.caption; font.pixelSize: 9; color: card.secondary }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.selfHealing.gate"
        RowLayout {
            width: parent.width
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                GradientText { text: "Proactive Agent"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Lets the agent execute background tasks through Zuraziru on its own. Off by default — flip on once you've seen the proposals below and trust the cadence."
                    font.pixelSize: 10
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
                objectName: "kiv.settings.selfHealing.switch"
                Layout.alignment: Qt.AlignTop
                checked: proactive.value === true
                onToggled: proactive.value = checked
            }
        }
        CardDivider {}
        RowLayout {
            width: parent.width
            spacing: 6
            SymbolIcon { name: "moon.stars.fill"; size: 10; color: card.secondary; Layout.alignment: Qt.AlignTop }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Auto Researcher runs nightly. Cycles self-gate on Ollama presence and trace count, so a fresh install is silent until both arrive."
                font.pixelSize: 10
                color: card.secondary
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.selfHealing.status"
        RowLayout {
            width: parent.width
            spacing: 16
            Tile { objectName: "kiv.settings.selfHealing.pending"; visible: card.storeLine === ""; value: card.healing ? card.healing.pendingCount : 0; caption: "Pending" }
            Tile { objectName: "kiv.settings.selfHealing.latest"; visible: card.storeLine === ""; value: card.proposals.length; caption: "Latest cycle" }
            Text {
                objectName: "kiv.settings.selfHealing.storeLine"
                visible: card.storeLine !== ""
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: card.storeLine
                font.pixelSize: 11
                color: card.primary[0]
            }
            Button {
                objectName: "kiv.settings.selfHealing.refresh"
                enabled: !card.loading
                onClicked: if (card.healing) card.healing.refresh()
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
                background: Rectangle {
                    radius: 5
                    color: SettingsTint.fieldFill(card.mode)
                    border.width: 0.5
                    border.color: SettingsTint.stroke(card.mode)
                }
                contentItem: RowLayout {
                    spacing: 4
                    BusyIndicator { visible: card.loading; running: card.loading; implicitWidth: 12; implicitHeight: 12 }
                    SymbolIcon { name: "arrow.clockwise"; size: 11; color: card.secondary }
                    Text { text: "Refresh"; font.pixelSize: 11; color: card.secondary }
                }
            }
        }
    }

    Column {
        objectName: "kiv.settings.selfHealing.list"
        visible: card.proposals.length > 0
        width: parent.width
        spacing: 6

        RowLayout {
            width: parent.width
            Caption { text: "LATEST CYCLE" }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "kiv.settings.selfHealing.refreshed"
                text: card.healing ? card.healing.refreshedLabel : ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: card.secondary
            }
        }

        Repeater {
            model: card.proposals
            delegate: SettingsCard {
                id: proposal
                required property var modelData
                required property int index
                objectName: "kiv.settings.selfHealing.proposal." + index
                spacing: 8

                RowLayout {
                    width: parent.width
                    spacing: 8
                    SymbolIcon { name: proposal.modelData.icon; size: 12; color: proposal.modelData.color; Layout.preferredWidth: 18 }
                    Caption {
                        objectName: proposal.objectName + ".category"
                        text: proposal.modelData.heading
                        color: proposal.modelData.color
                    }
                    Item { Layout.fillWidth: true }
                    Capsule {
                        labelName: proposal.objectName + ".status"
                        text: proposal.modelData.badge
                        tint: proposal.modelData.badgeColor
                        pixelSize: 8
                    }
                    Capsule {
                        labelName: proposal.objectName + ".confidence"
                        text: proposal.modelData.confidence
                        tint: proposal.modelData.confidenceColor
                    }
                }
                Text {
                    objectName: proposal.objectName + ".hypothesis"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: proposal.modelData.hypothesis
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: card.primary[0]
                }
                Column {
                    objectName: proposal.objectName + ".change"
                    visible: proposal.modelData.change !== ""
                    width: parent.width
                    spacing: 2
                    Caption { text: "PROPOSED CHANGE"; font.pixelSize: 8 }
                    Rectangle {
                        width: parent.width
                        implicitHeight: changeText.implicitHeight + 16
                        radius: 4
                        color: SettingsTint.fieldFill(card.mode)
                        Text {
                            id: changeText
                            x: 8
                            y: 8
                            width: parent.width - 16
                            wrapMode: Text.Wrap
                            text: proposal.modelData.change
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.family: "monospace"
                            color: card.primary[0]
                        }
                    }
                }
                RowLayout {
                    objectName: proposal.objectName + ".evidence"
                    visible: proposal.modelData.evidence !== ""
                    width: parent.width
                    spacing: 6
                    SymbolIcon { name: "magnifyingglass"; size: 10; color: card.secondary; Layout.alignment: Qt.AlignTop }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: proposal.modelData.evidence
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: card.secondary
                    }
                }
                Flow {
                    objectName: proposal.objectName + ".tags"
                    visible: proposal.modelData.skills.length > 0 || proposal.modelData.zuzKeys.length > 0
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: proposal.modelData.skills
                        delegate: Capsule {
                            required property string modelData
                            text: modelData
                            icon: "wand.and.stars"
                            tint: card.healing ? card.healing.skillColor : "purple"
                            fill: 0.10
                        }
                    }
                    Repeater {
                        model: proposal.modelData.zuzKeys
                        delegate: Capsule {
                            required property string modelData
                            text: modelData
                            icon: "books.vertical.fill"
                            tint: card.healing ? card.healing.zuzKeyColor : "cyan"
                            fill: 0.10
                        }
                    }
                }
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.selfHealing.empty"
        visible: card.proposals.length === 0 && !card.loading && card.storeLine === ""
        RowLayout {
            width: parent.width
            spacing: 8
            SymbolIcon { name: "moon.zzz"; size: 14; color: card.secondary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "No proposals yet. Auto Researcher needs Ollama running and a day's worth of tool traces before it has anything to suggest."
                font.pixelSize: 11
                color: card.secondary
            }
        }
    }
}
