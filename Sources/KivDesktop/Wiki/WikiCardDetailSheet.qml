import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A card in full: its whole text (plain, selectable), all its tags, its
// agent and creation time, with Edit, which opens the memory editor's edit
// of the scroll, and Close.
ThemedSheet {
    id: sheet

    property var card: ({})
    readonly property color secondary: sheetTheme.textSecondary
    readonly property color primary: sheetTheme.textPrimary[0]

    signal editAsked()

    objectName: "kiv.wiki.detail"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 560
    padding: 20
    closePolicy: Popup.CloseOnEscape

    contentItem: Column {
        spacing: 14
        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, closeButton.implicitHeight)
            Row {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon { name: "books.vertical.fill"; size: 14; color: sheet.secondary }
                Text { text: "Library card"; font.pixelSize: 12; font.weight: Font.DemiBold; color: sheet.primary }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "kiv.wiki.detailEdit"
                    flat: true
                    text: "Edit"
                    font.pixelSize: 12
                    onClicked: { sheet.editAsked(); sheet.close() }
                }
                Button {
                    id: closeButton
                    objectName: "kiv.wiki.detailClose"
                    flat: true
                    text: "Close"
                    font.pixelSize: 12
                    onClicked: sheet.close()
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(sheet.secondary.r, sheet.secondary.g, sheet.secondary.b, 0.3) }
        ScrollView {
            width: parent.width
            height: Math.min(body.implicitHeight + 24, 420)
            contentWidth: availableWidth
            Column {
                id: body
                width: parent.width
                spacing: 12
                TextEdit {
                    objectName: "kiv.wiki.detailText"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: sheet.card.content || ""
                    font.pixelSize: 13
                    color: sheet.primary
                }
                FlowingTags {
                    width: parent.width
                    visible: (sheet.card.tags || []).length > 0
                    names: sheet.card.tags || []
                    secondary: sheet.secondary
                }
                Item {
                    width: parent.width
                    height: created.implicitHeight
                    Row {
                        visible: (sheet.card.sourceAgent || "") !== ""
                        spacing: 4
                        SymbolIcon { name: "person.fill"; size: 11; color: sheet.secondary }
                        Text { text: sheet.card.sourceAgent || ""; textFormat: Text.PlainText; font.pixelSize: 11; color: sheet.secondary }
                    }
                    Text {
                        id: created
                        anchors.right: parent.right
                        text: sheet.card.created || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: sheet.secondary
                    }
                }
            }
        }
    }
}
