import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.WebDesigner

// The CSS card: every stylesheet of the project, a click selecting it for
// the editor, and a sheet that starts a new one.
CollapsibleCard {
    id: css

    property var window
    property var inspector
    readonly property var sheets: inspector ? inspector.stylesheets : null
    readonly property bool hasProject: window ? window.hasProject : false

    objectName: "kiv.webdesigner.card.css"
    title: "CSS"
    icon: "paintbrush"
    expanded: inspector ? inspector.expanded.css : false
    onToggled: open => inspector.setExpanded("css", open)

    trailing: Item {
        objectName: "kiv.webdesigner.css.add"
        width: 18
        height: 16
        enabled: css.hasProject
        opacity: enabled ? 1 : 0.4
        SymbolIcon { anchors.centerIn: parent; name: "plus"; size: 10; color: css.secondaryColor }
        MouseArea {
            anchors.fill: parent
            onClicked: { nameField.text = ""; sheet.open() }
        }
    }

    Connections {
        target: css.sheets
        function onSelectPath(path) { if (css.window) css.window.selectedFilePath = path }
    }

    Column {
        x: 4
        width: parent.width - 8
        spacing: 2
        Text {
            objectName: "kiv.webdesigner.css.noProject"
            visible: !css.hasProject
            text: "Pick a project first."
            font.pixelSize: 11
            color: css.secondaryColor
        }
        Text {
            objectName: "kiv.webdesigner.css.none"
            visible: css.hasProject && css.sheets && css.sheets.count === 0
            text: "No .css files yet \u2014 click + to add one."
            font.pixelSize: 11
            color: css.secondaryColor
        }
        Text {
            objectName: "kiv.webdesigner.css.message"
            visible: text !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: css.sheets ? css.sheets.message : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff9f0a")
        }
        Repeater {
            model: css.hasProject ? css.sheets : null
            delegate: Rectangle {
                id: sheetRow
                required property string path
                readonly property bool selected: css.window && css.window.selectedFilePath === path
                objectName: "kiv.webdesigner.css.row." + path
                width: parent ? parent.width : 0
                height: 22
                radius: 5
                color: selected ? "#0a84ff" : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    spacing: 6
                    SymbolIcon { name: "paintbrush"; size: 11; width: 12; color: selected ? ThemeKit.inkOn(sheetRow.color) : css.secondaryColor }
                    Text {
                        width: css.width - 48
                        text: path
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.family: "monospace"
                        elide: Text.ElideMiddle
                        color: selected ? ThemeKit.inkOn(sheetRow.color) : css.primaryColor
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: css.window.selectedFilePath = path }
            }
        }
    }

    Dialog {
        id: sheet
        objectName: "kiv.webdesigner.css.sheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        padding: 20
        function create() {
            if (!css.sheets.canCreate(nameField.text))
                return
            const typed = nameField.text
            sheet.close()
            css.sheets.create(typed)
        }
        contentItem: Column {
            spacing: 14
            Label { text: "New stylesheet"; font.bold: true; font.pixelSize: 14 }
            Label { text: "Path is relative to the project root. .css will be added if missing."; font.pixelSize: 11; width: 340; wrapMode: Text.WordWrap }
            PlainTextField {
                id: nameField
                objectName: "kiv.webdesigner.css.name"
                width: 340
                hint: "css/about.css"
                takesKeysWhenShown: true
                onAccepted: sheet.create()
                onCancelled: sheet.close()
            }
            Row {
                width: 340
                Button { id: cancelButton; objectName: "kiv.webdesigner.css.cancel"; text: "Cancel"; onClicked: sheet.close() }
                Item { width: 340 - cancelButton.width - createButton.width; height: 1 }
                Button {
                    id: createButton
                    objectName: "kiv.webdesigner.css.create"
                    text: "Create"
                    highlighted: true
                    enabled: css.sheets ? css.sheets.canCreate(nameField.text) : false
                    onClicked: sheet.create()
                }
            }
        }
    }
}
