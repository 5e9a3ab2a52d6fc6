import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Kiv.Theme
import Kiv.WebDesigner

// The Identity card: the project's name, page title and description, the
// custom domain publishing binds, the visitors' password gate and the site
// icon; for a draft, the banner that keeps or discards it. Fields save on
// Return, never when they lose focus.
CollapsibleCard {
    id: card

    property var inspector
    readonly property var identity: inspector ? inspector.identity : null
    readonly property bool shown: identity !== null && identity.hasProject
    readonly property color orange: "#ff9f0a"

    objectName: "kiv.webdesigner.card.identity"
    title: "Identity"
    icon: "person.text.rectangle"
    expanded: inspector ? inspector.expanded.identity : true
    onToggled: open => inspector.setExpanded("identity", open)

    component Label9: Text {
        textFormat: Text.PlainText
        font.pixelSize: 9
        font.weight: Font.DemiBold
        color: card.secondaryColor
    }
    component Hint: Text {
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        font.pixelSize: 9
        color: card.secondaryColor
    }
    component Field: Column {
        id: field
        property string label
        property string key
        property string typed
        property string placeholder
        signal edited(string text)
        signal commit()
        width: parent ? parent.width : 0
        spacing: 2
        Label9 { text: field.label }
        PlainTextField {
            objectName: "kiv.webdesigner.identity." + field.key
            width: parent.width
            height: 24
            font.pixelSize: 11
            hint: field.placeholder
            text: field.typed
            onTextEdited: field.edited(text)
            onAccepted: field.commit()
        }
    }
    component IconButton: Item {
        id: button
        property string symbol
        property string help
        signal clicked()
        width: 18
        height: 18
        SymbolIcon { anchors.centerIn: parent; name: button.symbol; size: 11; color: card.secondaryColor }
        MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: button.clicked() }
        PlainToolTip {
            visible: area.containsMouse && button.help !== ""
            text: button.help
        }
    }

    Column {
        x: 8
        width: parent.width - 16
        topPadding: 4
        bottomPadding: 4
        spacing: 8

        Text {
            visible: !card.shown
            text: "Pick a project to edit identity."
            font.pixelSize: 11
            color: card.secondaryColor
        }

        Rectangle {
            objectName: "kiv.webdesigner.identity.draft"
            visible: card.shown && card.identity.isDraft
            width: parent.width
            height: draftColumn.implicitHeight + 16
            radius: 6
            color: Qt.rgba(1, 0.62, 0.04, 0.10)
            border.width: 0.5
            border.color: Qt.rgba(1, 0.62, 0.04, 0.35)
            Column {
                id: draftColumn
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 6
                Row {
                    spacing: 6
                    SymbolIcon { name: "doc.badge.ellipsis"; size: 11; color: card.orange }
                    Text { text: "Draft"; font.pixelSize: 11; font.weight: Font.DemiBold; color: card.primaryColor }
                }
                Hint { font.pixelSize: 10; text: "Auto-named from a template. Save to keep it, or discard to delete it." }
                Row {
                    spacing: 6
                    Button {
                        objectName: "kiv.webdesigner.identity.keepDraft"
                        height: 24
                        text: "Save"
                        font.pixelSize: 11
                        onClicked: card.identity.keepDraft()
                    }
                    Button {
                        objectName: "kiv.webdesigner.identity.discardDraft"
                        height: 24
                        text: "Discard"
                        font.pixelSize: 11
                        palette.buttonText: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff453a")
                        onClicked: card.identity.discardDraft()
                    }
                }
            }
            Shortcut {
                enabled: parent.visible
                sequence: StandardKey.Save
                onActivated: card.identity.keepDraft()
            }
        }

        Field {
            visible: card.shown
            label: "Project name"
            key: "name"
            typed: card.identity ? card.identity.name : ""
            onEdited: text => card.identity.name = text
            onCommit: card.identity.commitName()
        }
        Field {
            visible: card.shown
            label: "Page title"
            key: "title"
            typed: card.identity ? card.identity.title : ""
            onEdited: text => card.identity.title = text
            onCommit: card.identity.commitMeta()
        }
        Field {
            visible: card.shown
            label: "Description"
            key: "description"
            typed: card.identity ? card.identity.pageDescription : ""
            onEdited: text => card.identity.pageDescription = text
            onCommit: card.identity.commitMeta()
        }

        Column {
            visible: card.shown
            width: parent.width
            spacing: 2
            Field {
                label: "Custom domain"
                key: "domain"
                placeholder: "e.g. site.example.com"
                typed: card.identity ? card.identity.customDomain : ""
                onEdited: text => card.identity.customDomain = text
                onCommit: card.identity.commitMeta()
            }
            Text {
                objectName: "kiv.webdesigner.identity.domainError"
                visible: card.identity !== null && card.identity.domainError !== ""
                text: card.identity ? card.identity.domainError : ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.orange)
            }
            Row {
                visible: card.identity !== null && card.identity.domainPreview !== ""
                width: parent.width
                spacing: 4
                SymbolIcon { name: "link"; size: 9; color: card.secondaryColor; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "kiv.webdesigner.identity.domainPreview"
                    width: parent.width - 16
                    text: card.identity ? card.identity.domainPreview : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: card.secondaryColor
                }
            }
            Hint {
                visible: card.identity !== null && card.identity.domainPreview !== ""
                text: "Auto-bound on publish. Apex zone must be on your Cloudflare account."
            }
        }

        Rectangle {
            id: gate
            objectName: "kiv.webdesigner.identity.gate"
            visible: card.shown
            readonly property bool on: card.identity ? card.identity.accessEnabled : false
            width: parent.width
            height: gateColumn.implicitHeight + 16
            radius: 6
            color: on ? Qt.rgba(1, 0.62, 0.04, 0.08) : Qt.rgba(1, 1, 1, 0.02)
            border.width: 0.5
            border.color: on ? Qt.rgba(1, 0.62, 0.04, 0.32) : Qt.rgba(1, 1, 1, 0.06)
            Column {
                id: gateColumn
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 6
                Item {
                    width: parent.width
                    height: gateSwitch.height
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        SymbolIcon {
                            name: gate.on ? "lock.fill" : "lock.open"
                            size: 10
                            color: gate.on ? card.orange : card.secondaryColor
                        }
                        Text { text: "Require password"; font.pixelSize: 11; font.weight: Font.DemiBold; color: card.primaryColor }
                    }
                    Switch {
                        id: gateSwitch
                        objectName: "kiv.webdesigner.identity.gateSwitch"
                        anchors.right: parent.right
                        scale: 0.75
                        checked: gate.on
                        onToggled: card.identity.accessEnabled = checked
                    }
                }
                Row {
                    visible: gate.on
                    width: parent.width
                    spacing: 4
                    TextField {
                        objectName: "kiv.webdesigner.identity.password"
                        width: parent.width - 44
                        height: 24
                        font.pixelSize: 11
                        placeholderText: "password"
                        echoMode: card.identity && card.identity.revealPassword ? TextInput.Normal : TextInput.Password
                        text: card.identity ? card.identity.password : ""
                        onTextEdited: card.identity.password = text
                        onAccepted: card.identity.commitMeta()
                    }
                    IconButton {
                        objectName: "kiv.webdesigner.identity.reveal"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: card.identity && card.identity.revealPassword ? "eye.slash" : "eye"
                        help: card.identity && card.identity.revealPassword ? "Hide" : "Reveal"
                        onClicked: card.identity.revealPassword = !card.identity.revealPassword
                    }
                    IconButton {
                        objectName: "kiv.webdesigner.identity.generate"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "wand.and.stars"
                        help: "Generate strong password"
                        onClicked: card.identity.generatePassword()
                    }
                }
                Hint {
                    visible: gate.on
                    text: "Clients see a sign-in page before any content. Cookie session lasts 12 hours per browser."
                }
            }
        }

        Column {
            visible: card.shown
            width: parent.width
            spacing: 4
            Label9 { text: "Site icon" }
            Row {
                spacing: 6
                Rectangle {
                    width: 28
                    height: 28
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.06)
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, 0.15)
                    clip: true
                    Image {
                        id: iconPreview
                        objectName: "kiv.webdesigner.identity.iconPreview"
                        anchors.fill: parent
                        anchors.margins: 2
                        fillMode: Image.PreserveAspectFit
                        cache: false
                        asynchronous: false
                        source: card.identity ? card.identity.faviconURL : ""
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: iconPreview.status !== Image.Ready
                        name: "photo"
                        size: 11
                        color: card.secondaryColor
                    }
                }
                PlainButton {
                    objectName: "kiv.webdesigner.identity.chooseIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    height: 24
                    text: card.identity && card.identity.faviconRel !== "" ? "Replace…" : "Choose…"
                    font.pixelSize: 11
                    onClicked: iconChooser.open()
                }
                IconButton {
                    objectName: "kiv.webdesigner.identity.removeIcon"
                    visible: card.identity !== null && card.identity.faviconRel !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "xmark.circle.fill"
                    help: "Remove site icon"
                    onClicked: card.identity.removeFavicon()
                }
            }
            Hint {
                visible: card.identity !== null && card.identity.faviconRel === ""
                text: "Shows in the browser tab. PNG, JPG, ICO, SVG."
            }
            Text {
                objectName: "kiv.webdesigner.identity.iconPath"
                visible: card.identity !== null && card.identity.faviconRel !== ""
                width: parent.width
                text: card.identity ? card.identity.faviconRel : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 9
                font.family: "monospace"
                color: card.secondaryColor
            }
            Text {
                visible: card.identity !== null && card.identity.iconError !== ""
                text: card.identity ? card.identity.iconError : ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.orange)
            }
        }
    }

    SheetFileDialog {
        id: iconChooser
        title: "Choose site icon"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.svg *.ico *.webp)"]
        onAccepted: card.identity.chooseFavicon(selectedFile)
    }
}
