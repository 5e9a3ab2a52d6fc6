import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The Pages project name sheet: the account's Pages projects to pick from,
// or a new name to type, the note when another project already uses the
// name, and Publish, which hands the trimmed name to the publish flow.
ThemedSheet {
    id: sheet

    property var pages
    required property QtObject theme
    property color primary
    property color secondary
    readonly property color accent: "#0a84ff"
    readonly property color orange: "#ff9500"
    readonly property bool shown: pages !== null && pages !== undefined && pages.promptID.length > 0
    readonly property bool failedListing: pages && !pages.loading && pages.listError.length > 0 && !pages.hasListedProjects
    readonly property bool naming: pages && !pages.loading && (pages.useCustomName || !pages.hasListedProjects)

    objectName: "kiv.webdesigner.pagesSheet"
    sheetTheme: theme
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 20
    visible: shown
    onClosed: if (shown) pages.cancel()

    contentItem: ColumnLayout {
        spacing: 14

        Text {
            text: "Publish to Cloudflare Pages"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: sheet.primary
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: sheet.secondary
            text: "Each website is a Pages project. Pick an existing one or choose “New project name…” to create one — both paths fully automate. Your custom domain (set in Properties) gets bound on publish."
        }

        RowLayout {
            objectName: "kiv.webdesigner.pagesSheet.listing"
            visible: sheet.pages && sheet.pages.loading
            spacing: 8
            BusyIndicator { Layout.preferredWidth: 16; Layout.preferredHeight: 16; running: parent.visible }
            Text { text: "Listing your Cloudflare Pages projects…"; font.pixelSize: 11; color: sheet.secondary }
        }

        Text {
            objectName: "kiv.webdesigner.pagesSheet.error"
            visible: sheet.failedListing
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "red")
            text: sheet.pages ? sheet.pages.listError : ""
            textFormat: Text.PlainText
        }

        ColumnLayout {
            visible: sheet.naming
            Layout.fillWidth: true
            spacing: 8
            PlainTextField {
                id: nameField
                objectName: "kiv.webdesigner.pagesSheet.name"
                Layout.fillWidth: true
                hint: "pages-project-name"
                takesKeysWhenShown: true
                text: sheet.pages ? sheet.pages.promptName : ""
                onTextEdited: sheet.pages.promptName = text
                Keys.onReturnPressed: sheet.pages.confirm()
                onCancelled: sheet.close()
            }
            Row {
                objectName: "kiv.webdesigner.pagesSheet.createNote"
                visible: !sheet.failedListing && sheet.pages && sheet.pages.createNote.length > 0
                spacing: 4
                SymbolIcon { name: "plus.circle"; size: 12; color: sheet.accent }
                Text { textFormat: Text.PlainText; text: sheet.pages ? sheet.pages.createNote : ""; font.pixelSize: 11; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.accent) }
            }
            AbstractButton {
                objectName: "kiv.webdesigner.pagesSheet.pickExisting"
                visible: !sheet.failedListing && sheet.pages && sheet.pages.hasListedProjects
                implicitWidth: pickRow.implicitWidth
                implicitHeight: pickRow.implicitHeight
                contentItem: Row {
                    id: pickRow
                    spacing: 4
                    SymbolIcon { name: "list.bullet"; size: 12; color: sheet.accent }
                    Text { text: "Pick from existing projects instead"; font.pixelSize: 11; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.accent) }
                }
                onClicked: sheet.pages.pickExisting()
            }
        }

        ComboBox {
            id: picker
            objectName: "kiv.webdesigner.pagesSheet.picker"
            visible: sheet.pages && !sheet.pages.loading && !sheet.pages.useCustomName && sheet.pages.hasListedProjects
            Layout.fillWidth: true
            model: sheet.pages ? sheet.pages.pagesProjects : null
            textRole: "label"
            valueRole: "name"
            currentIndex: sheet.pages ? sheet.pages.pickerIndex : -1
            onActivated: sheet.pages.choose(currentValue)
            delegate: ItemDelegate {
                required property int index
                required property string label
                required property bool isCustom
                width: picker.width
                contentItem: Column {
                    spacing: 4
                    Rectangle { visible: isCustom; width: parent.width; height: 1; color: sheet.secondary; opacity: 0.4 }
                    Text { textFormat: Text.PlainText; text: label; color: sheet.primary; font.pixelSize: 12 }
                }
                highlighted: picker.highlightedIndex === index
            }
        }

        Row {
            objectName: "kiv.webdesigner.pagesSheet.collision"
            visible: sheet.pages && sheet.pages.collisionNote.length > 0
            Layout.fillWidth: true
            spacing: 4
            SymbolIcon { name: "exclamationmark.triangle.fill"; size: 12; color: sheet.orange }
            Text {
                width: 380
                wrapMode: Text.WordWrap
                text: sheet.pages ? sheet.pages.collisionNote : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.orange)
            }
        }
        Text {
            objectName: "kiv.webdesigner.pagesSheet.blocker"
            visible: sheet.pages && sheet.pages.publishBlocker.length > 0
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: sheet.secondary
            text: sheet.pages ? sheet.pages.publishBlocker : ""
            textFormat: Text.PlainText
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "kiv.webdesigner.pagesSheet.cancel"
                text: "Cancel"
                onClicked: sheet.pages.cancel()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "kiv.webdesigner.pagesSheet.publish"
                text: "Publish"
                highlighted: true
                enabled: sheet.pages && sheet.pages.canPublish
                onClicked: sheet.pages.confirm()
            }
        }
    }
}
