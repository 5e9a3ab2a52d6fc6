import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The Published tab: this computer's published bundles, newest first, each
// with its trust, its file count, stamp and key, and the path peers fetch
// it from; a re-scan button and the empty state.
Item {
    id: tab
    objectName: "kiv.virurodo.published"

    property QtObject model
    property color secondary: "gray"
    property var primary: ["white", "white"]
    readonly property var rows: model ? model.published : []

    component Pill: Row {
        property string symbol
        property string label
        property string labelName
        spacing: 3
        SymbolIcon { name: parent.symbol; size: 9; color: tab.secondary; anchors.verticalCenter: parent.verticalCenter }
        Text { objectName: parent.labelName; text: parent.label; textFormat: Text.PlainText; font.pixelSize: 10; color: tab.secondary }
    }

    Column {
        anchors.fill: parent
        spacing: 12

        Item {
            width: parent.width
            height: header.implicitHeight
            Column {
                id: header
                spacing: 4
                Text {
                    objectName: "kiv.virurodo.published.title"
                    text: "Published"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: tab.primary[0]
                }
                Text {
                    objectName: "kiv.virurodo.published.subtitle"
                    text: "Bundles this computer has published. Paired peers can install these via the mesh."
                    font.pixelSize: 11
                    color: tab.secondary
                }
            }
            Text {
                objectName: "kiv.virurodo.published.rescan"
                anchors.right: parent.right
                text: ThemeKit.symbolGlyph("arrow.clockwise")
                textFormat: Text.PlainText
                font.family: ThemeKit.symbolFontFamily
                font.pixelSize: 13
                color: tab.secondary
                ToolTip.visible: rescanArea.containsMouse
                ToolTip.text: "Re-scan the published-modules directory"
                MouseArea { id: rescanArea; anchors.fill: parent; anchors.margins: -4; hoverEnabled: true; onClicked: tab.model.refreshPublished() }
            }
        }

        Item {
            width: parent.width
            height: parent.height - header.implicitHeight - 12

            Column {
                objectName: "kiv.virurodo.published.empty"
                anchors.centerIn: parent
                visible: tab.rows.length === 0
                spacing: 12
                SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "shippingbox"; size: 40; color: tab.secondary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Nothing published yet"; font.pixelSize: 14; color: tab.secondary }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(380, implicitWidth)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Build a mod in Vaz Evuvi, then run forge_publish. It'll show up here, signed with your publisher key."
                    font.pixelSize: 11
                    color: tab.secondary
                }
            }

            ListView {
                objectName: "kiv.virurodo.published.list"
                anchors.fill: parent
                visible: tab.rows.length > 0
                clip: true
                spacing: 8
                topMargin: 4
                bottomMargin: 4
                model: tab.rows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Rectangle {
                    id: bundleRow
                    required property var modelData
                    readonly property bool signed: modelData.trust === "signed"
                    objectName: "kiv.virurodo.published.row." + modelData.id
                    width: ListView.view.width
                    height: bundleContent.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                    border.width: 0.5
                    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
                    Row {
                        id: bundleContent
                        x: 10
                        y: 10
                        spacing: 12
                        SymbolIcon {
                            y: 2
                            name: bundleRow.signed ? "checkmark.seal.fill" : "questionmark.seal"
                            size: 18
                            color: bundleRow.signed ? Qt.rgba(0.2, 0.78, 0.35, 0.8)
                                 : modelData.trust === "signature invalid" ? "#ff3b30" : Qt.rgba(1, 0.58, 0, 0.7)
                        }
                        Column {
                            spacing: 3
                            Row {
                                spacing: 6
                                Text { text: modelData.displayName; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.Medium; color: tab.primary[0] }
                                Text { text: modelData.targetAppId; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: 10; color: tab.secondary; anchors.verticalCenter: parent.verticalCenter }
                            }
                            Row {
                                spacing: 8
                                Pill { symbol: "doc"; label: modelData.files }
                                Pill { symbol: "clock"; label: modelData.stamp }
                                Pill {
                                    visible: bundleRow.signed
                                    symbol: "person.crop.circle.badge.checkmark"
                                    label: "creator " + modelData.keyShort
                                }
                                Row {
                                    visible: !bundleRow.signed
                                    spacing: 3
                                    readonly property color tone: modelData.trust === "signature invalid" ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30") : tab.secondary
                                    SymbolIcon { name: "exclamationmark.triangle"; size: 9; color: parent.tone; anchors.verticalCenter: parent.verticalCenter }
                                    Text { objectName: "kiv.virurodo.published.trust"; textFormat: Text.PlainText; text: modelData.trust; font.pixelSize: 10; color: parent.tone }
                                }
                            }
                            TextEdit {
                                objectName: "kiv.virurodo.published.fetchPath"
                                readOnly: true
                                selectByMouse: true
                                text: modelData.fetchPath
                                textFormat: TextEdit.PlainText
                                font.family: "monospace"
                                font.pixelSize: 9
                                color: tab.secondary
                            }
                        }
                    }
                }
            }
        }
    }
}
