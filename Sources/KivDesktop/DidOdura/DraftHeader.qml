import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.DidOdura

// The shown draft's header: its orb and icon, name and target id, the
// spinner while it builds, the switcher and delete, and the four pills.
Item {
    id: header

    property var model
    property var theme
    // The places the module workspace's later parts fill.
    property Component nameEditor: null
    property Component switcher: null
    property Component iconPicker: null

    readonly property var draft: model ? model.draft : ({})
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property bool acting: model ? model.acting : false

    objectName: "kiv.didodura.header"
    implicitHeight: column.implicitHeight + 22 + 16 + 1

    Column {
        id: column
        x: 28
        y: 22
        width: parent.width - 56
        spacing: 12

        Row {
            width: parent.width
            spacing: 14

            Item {
                id: iconButton
                objectName: "kiv.didodura.iconButton"
                width: 64
                height: 64
                ModuleOrb { anchors.fill: parent; accent: header.accent; diameter: 52; Accessible.ignored: true }
                SymbolIcon {
                    anchors.centerIn: parent
                    name: header.draft.icon || ""
                    size: 22
                    bold: true
                    color: "white"
                }
                ToolTip.visible: iconTap.hovered
                ToolTip.text: "Pick an icon for this module"
                HoverHandler { id: iconTap }
                TapHandler { onTapped: header.model.showIconPicker = true }
                Loader {
                    objectName: "kiv.didodura.iconPickerPlace"
                    y: parent.height + 6
                    active: header.iconPicker !== null && header.model.showIconPicker
                    sourceComponent: header.iconPicker
                }
            }

            Column {
                width: Math.max(180, parent.width - 64 - 14 * 4 - trailing.width - 12)
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Loader {
                    width: parent.width
                    sourceComponent: header.nameEditor !== null ? header.nameEditor : plainName
                }
                Text {
                    objectName: "kiv.didodura.targetAppId"
                    width: parent.width
                    text: header.draft.targetAppId || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: header.secondary
                    elide: Text.ElideMiddle
                }
            }

            Row {
                id: trailing
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    objectName: "kiv.didodura.spinner"
                    visible: header.acting
                    running: header.acting
                    width: 22
                    height: 22
                    anchors.verticalCenter: parent.verticalCenter
                }
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: header.switcher !== null
                    sourceComponent: header.switcher
                }
                DreamPillButton {
                    objectName: "kiv.didodura.delete"
                    role: "ghost"
                    accent: header.accent
                    symbol: "trash"
                    symbolOnly: true
                    text: "Delete draft"
                    help: "Delete draft"
                    enabled: !header.acting
                    onClicked: deleteAlert.open()
                }
            }
        }

        Flickable {
            width: parent.width
            height: pills.height
            contentWidth: pills.width
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: pills
                spacing: 10
                DreamPillButton {
                    objectName: "kiv.didodura.run"
                    role: "primary"; accent: header.accent; symbol: "play.fill"; text: "Run"
                    help: "Install this draft and preview it live \u2014 no dock switch"
                    enabled: !header.acting
                    onClicked: header.model.run()
                }
                DreamPillButton {
                    objectName: "kiv.didodura.viewToggle"
                    role: "secondary"; accent: header.accent
                    symbol: header.model.viewMode === "run" ? "curlybraces" : "play.fill"
                    text: header.model.viewMode === "run" ? "Code" : "Preview"
                    help: header.model.viewMode === "run" ? "Inspect the source" : "Hide source \u2014 see the running mod"
                    onClicked: header.model.toggleViewMode()
                }
                DreamPillButton {
                    objectName: "kiv.didodura.submit"
                    role: "secondary"; accent: header.accent; symbol: "paperplane.fill"
                    text: header.model.submitted ? "Submitted" : "Submit"
                    help: "Open the publish preflight \u2014 handle, static checks, and submission preview"
                    enabled: !header.acting && !header.model.submitted
                    onClicked: header.model.requestSubmit()
                }
                DreamPillButton {
                    objectName: "kiv.didodura.store"
                    role: "secondary"; accent: header.accent; symbol: "shippingbox"; text: "Vir Urodo"
                    help: "Open the Vir Urodo"
                    onClicked: header.model.openStore()
                }
            }
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 20; rightMargin: 20 }
        height: 1
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(header.secondary.r, header.secondary.g, header.secondary.b, 0.18) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Component {
        id: plainName
        GradientText {
            objectName: "kiv.didodura.name"
            text: header.draft.name || ""
            font.pixelSize: 22
            font.weight: Font.DemiBold
            colors: header.theme ? header.theme.textPrimary : ["white", "white"]
        }
    }

    // A draft goes with its files: the person says so first.
    ThemedSheet {
        id: deleteAlert
        objectName: "kiv.didodura.deleteAlert"
        sheetTheme: ThemeEnvironment.theme
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 360
        title: "Delete Draft?"
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "\u201C" + (header.draft.name || "Untitled") + "\u201D and its files are deleted. This cannot be undone."
        }
        footer: DialogButtonBox {
            Button { objectName: "kiv.didodura.deleteAlert.delete"; text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { deleteAlert.close(); header.model.deleteShownDraft() } }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: deleteAlert.close() }
        }
    }
}
