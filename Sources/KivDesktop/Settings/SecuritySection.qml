import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Local-only mode, the three lists of the configuration (Sandbox Paths open
// first) and the SSRF guard, which this build always keeps on. Every change
// is stored at the click; a refused entry says why under the card.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property var config: model ? model.config : null
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color faint: Qt.rgba(primary[0].r, primary[0].g, primary[0].b, 0.06)

    spacing: 12

    function report(problem) {
        if (card.section)
            card.section.status = problem
    }

    component RowLabel: RowLayout {
        property string text
        property string symbol
        spacing: 6
        SymbolIcon { name: parent.symbol; size: 12; color: card.secondary }
        GradientText { text: parent.text; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
    }

    component Divider: Rectangle { width: parent.width; height: 1; color: card.faint }

    component ListGroup: Column {
        id: group
        property string list
        property string label
        property string symbol
        property string entrySymbol
        property string placeholder
        property bool expanded: false
        property bool chips: false
        // What the list does, under its header.
        property string note: ""
        readonly property var entries: card.config ? (list === "sandboxPaths" ? card.config.sandboxPaths
            : list === "corsOrigins" ? card.config.allowedCORSOrigins : card.config.allowedCommands) : []
        readonly property string prefix: "kiv.settings.security." + list
        width: parent.width
        spacing: 6

        function add() {
            if (field.text === "")
                return
            const problem = card.config.addListEntry(group.list, field.text)
            card.report(problem)
            if (problem === "")
                field.text = ""
        }

        ItemDelegate {
            objectName: group.prefix + ".header"
            width: parent.width
            padding: 0
            background: Item {}
            onClicked: group.expanded = !group.expanded
            contentItem: RowLayout {
                RowLabel { text: group.label; symbol: group.symbol }
                Item { Layout.fillWidth: true }
                SymbolIcon {
                    name: group.expanded ? "chevron.down" : "chevron.right"
                    size: 10
                    color: Qt.rgba(card.primary[0].r, card.primary[0].g, card.primary[0].b, 0.3)
                }
            }
        }

        Text {
            objectName: group.prefix + ".note"
            visible: group.note !== ""
            width: parent.width
            text: group.note
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: card.secondary
        }

        Column {
            visible: group.expanded
            width: parent.width
            topPadding: 6
            spacing: 6

            Column {
                visible: !group.chips
                width: parent.width
                spacing: 2
                Repeater {
                    model: group.chips ? [] : group.entries
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: group.prefix + ".entry." + index
                        width: parent.width
                        implicitHeight: entryRow.implicitHeight + 6
                        radius: 4
                        color: Qt.rgba(card.primary[0].r, card.primary[0].g, card.primary[0].b, 0.02)
                        RowLayout {
                            id: entryRow
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 6
                            SymbolIcon { name: group.entrySymbol; size: 10; color: card.secondary }
                            Text {
                                text: modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.family: "monospace"
                                color: card.primary[0]
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                            ToolButton {
                                objectName: group.prefix + ".remove." + index
                                implicitWidth: 16
                                implicitHeight: 16
                                padding: 0
                                background: Item {}
                                onClicked: card.report(card.config.removeListEntry(group.list, modelData))
                                contentItem: SymbolIcon { name: "minus.circle"; size: 10; color: Qt.rgba(1, 0, 0, 0.5) }
                            }
                        }
                    }
                }
            }

            Flow {
                visible: group.chips
                width: parent.width
                spacing: 4
                Repeater {
                    model: group.chips ? group.entries : []
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: group.prefix + ".entry." + index
                        width: Math.max(80, chipRow.implicitWidth + 12)
                        height: chipRow.implicitHeight + 6
                        radius: 4
                        color: Qt.rgba(card.primary[0].r, card.primary[0].g, card.primary[0].b, 0.04)
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            Text { textFormat: Text.PlainText; text: modelData; font.pixelSize: 10; font.family: "monospace"; color: card.primary[0] }
                            ToolButton {
                                objectName: group.prefix + ".remove." + index
                                implicitWidth: 12
                                implicitHeight: 12
                                padding: 0
                                background: Item {}
                                onClicked: card.report(card.config.removeListEntry(group.list, modelData))
                                contentItem: SymbolIcon { name: "xmark"; size: 7; color: Qt.rgba(1, 0, 0, 0.5) }
                            }
                        }
                    }
                }
            }

            RowLayout {
                width: parent.width
                spacing: 6
                PlainTextField {
                    id: field
                    objectName: group.prefix + ".field"
                    Layout.fillWidth: true
                    hint: group.placeholder
                    placeholderTextColor: card.secondary
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: card.primary[0]
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    background: Rectangle { radius: 4; color: card.faint }
                }
                ToolButton {
                    objectName: group.prefix + ".add"
                    implicitWidth: 18
                    implicitHeight: 18
                    padding: 0
                    background: Item {}
                    onClicked: group.add()
                    contentItem: SymbolIcon { name: "plus.circle"; size: 12; color: card.secondary }
                }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            RowLabel { text: "Local-Only Mode"; symbol: "lock.shield.fill" }
            Item { Layout.fillWidth: true }
            PlainSwitch {
                objectName: "kiv.settings.security.localOnly"
                // Read once: showing the section writes nothing, a flip writes at once.
                Component.onCompleted: checked = card.config ? card.config.localOnlyMode : false
                onToggled: if (card.config) card.report(card.config.setLocalOnlyMode(checked))
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Disable every cloud creative tool in one click. Music, video, web search, and the cloud image fallback won't run. Your chat and voice still work as configured \u2014 this only blocks the optional cloud tools."
            font.pixelSize: 10
            color: card.secondary
        }
    }

    Divider {}
    ListGroup {
        list: "sandboxPaths"; label: "Sandbox Paths"; symbol: "folder.badge.gearshape"
        entrySymbol: "folder"; placeholder: "Add path..."; expanded: true
        note: "Folders outside your home folder that the code index may index, and that the video tools may read and write beside your Videos folder and Kiv's media folder. Nothing else reads them: they do not confine the shell or the file tools."
    }
    Divider {}
    ListGroup {
        list: "corsOrigins"; label: "CORS Origins"; symbol: "globe"
        entrySymbol: "network"; placeholder: "Add origin..."
        note: "Web pages from these origins, open in a browser on this computer, may call Kiv's gateway as you do. A page from any other origin is refused."
    }
    Divider {}
    ListGroup {
        list: "allowedCommands"; label: "Allowed Commands"; symbol: "terminal.fill"
        placeholder: "Add command..."; chips: true
        note: "Kept in Kiv's settings file, and nothing reads it: it does not limit the commands the shell tool runs."
    }
    Divider {}

    RowLayout {
        width: parent.width
        RowLabel { text: "SSRF Protection"; symbol: "shield.lefthalf.filled" }
        Item { Layout.fillWidth: true }
        Text { objectName: "kiv.settings.security.ssrfCaption"; text: "Always on."; font.pixelSize: 10; color: card.secondary }
        PlainSwitch {
            objectName: "kiv.settings.security.ssrf"
            checked: true
            enabled: false
        }
    }
}
