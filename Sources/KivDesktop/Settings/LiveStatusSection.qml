import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Whether the brain's gateway answers, with the features and local models it
// reports, and the coding-agent instances its fleet lists, read again every
// few seconds while the section is shown. It only reads.
Column {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var live: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property bool online: live ? live.online : false

    objectName: "kiv.settings.liveStatus"
    width: parent ? parent.width : 0
    spacing: 12
    Component.onCompleted: live = model ? model.sectionModel("liveStatus", card) : null

    Binding {
        when: card.live !== null
        target: card.live
        property: "shown"
        value: card.visible
    }

    component Dot: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
    }

    // The value in semibold, then its label: "7 features".
    component StatChip: Row {
        property string value
        property string label
        readonly property string text: value + " " + label
        spacing: 4
        GradientText { text: parent.value; font.pixelSize: 11; font.weight: Font.DemiBold; colors: card.primary }
        Text { textFormat: Text.PlainText; text: parent.label; font.pixelSize: 11; color: card.secondary }
    }

    SettingsCard {
        objectName: "kiv.settings.liveStatus.brain"

        RowLayout {
            width: parent.width
            spacing: 12
            Dot {
                objectName: "kiv.settings.liveStatus.dot"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 6
                color: card.live ? (card.online ? card.live.onlineColor : card.live.offlineColor) : "#ff453a"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                GradientText { text: "Brain"; font.pixelSize: 13; font.weight: Font.DemiBold; colors: card.primary }
                Text {
                    objectName: "kiv.settings.liveStatus.statusLine"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: card.live ? card.live.statusLine : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: card.secondary
                }
                Row {
                    objectName: "kiv.settings.liveStatus.chips"
                    visible: card.online
                    topPadding: 2
                    spacing: 12
                    StatChip {
                        objectName: "kiv.settings.liveStatus.features"
                        value: card.live ? String(card.live.featureCount) : "0"
                        label: "features"
                    }
                    StatChip {
                        objectName: "kiv.settings.liveStatus.localModels"
                        value: card.live ? String(card.live.localModelCount) : "0"
                        label: "local models"
                    }
                }
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.liveStatus.instancesCard"
        spacing: 8

        RowLayout {
            width: parent.width
            GradientText { text: "Harness Instances"; font.pixelSize: 13; font.weight: Font.DemiBold; colors: card.primary }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "kiv.settings.liveStatus.healthy"
                text: card.live ? card.live.healthyCount : "0 / 0 healthy"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: card.secondary
            }
        }

        Text {
            objectName: "kiv.settings.liveStatus.empty"
            visible: !card.live || card.live.instances.length === 0
            width: parent.width
            padding: 8
            wrapMode: Text.WordWrap
            text: card.live ? card.live.emptyText : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: card.secondary
        }

        Repeater {
            model: card.live ? card.live.instances : []
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                objectName: "kiv.settings.liveStatus.instance." + index
                width: parent ? parent.width : 0
                implicitHeight: rowContent.implicitHeight + 16
                radius: card.theme ? card.theme.radiusStandard : 8
                color: SettingsTint.fieldFill(card.mode)

                RowLayout {
                    id: rowContent
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 10
                    Dot {
                        objectName: row.objectName + ".dot"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 10
                        color: row.modelData.dot
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            GradientText {
                                objectName: row.objectName + ".name"
                                text: row.modelData.name
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                colors: card.primary
                            }
                            Text { textFormat: Text.PlainText; text: "(" + row.modelData.id + ")"; font.pixelSize: 11; color: card.secondary }
                            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                            Rectangle {
                                visible: row.modelData.active !== ""
                                implicitWidth: activeText.implicitWidth + 12
                                implicitHeight: activeText.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(0.04, 0.52, 1.0, 0.15)
                                Text {
                                    id: activeText
                                    objectName: row.objectName + ".active"
                                    anchors.centerIn: parent
                                    text: row.modelData.active
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#0a84ff")
                                }
                            }
                        }
                        RowLayout {
                            spacing: 8
                            Text { objectName: row.objectName + ".heartbeat"; textFormat: Text.PlainText; text: row.modelData.heartbeat; font.pixelSize: 11; color: card.secondary }
                            Text { text: "·"; font.pixelSize: 11; color: card.secondary }
                            Text { objectName: row.objectName + ".completed"; textFormat: Text.PlainText; text: row.modelData.completed; font.pixelSize: 11; color: card.secondary }
                        }
                        Text {
                            visible: row.modelData.capabilities !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: row.modelData.capabilities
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
