import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Canvas

// Artifact text that is not a page, as selectable monospaced text kept
// exactly as written, or a quiet empty state when there is nothing to show.
Item {
    id: preview

    required property string content
    // Given as the web view gets it; the preview has nothing to pause.
    property bool isTabActive: true
    property QtObject theme: ThemeEnvironment.theme
    readonly property bool isEmpty: CanvasKit.isBlank(content)

    Rectangle {
        objectName: "canvas.preview.background"
        anchors.fill: parent
        color: CanvasKit.previewBackground(preview.theme.mode)
    }

    Column {
        objectName: "canvas.preview.empty"
        anchors.centerIn: parent
        spacing: 12
        visible: preview.isEmpty

        GradientText {
            objectName: "canvas.preview.emptySymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            text: ThemeKit.symbolGlyph("doc.text.magnifyingglass")
            font.family: ThemeKit.symbolFontFamily
            font.pixelSize: 28
            colors: preview.theme.textBody
        }
        GradientText {
            objectName: "canvas.preview.emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nothing to preview"
            font: CanvasKit.bodyFont
            colors: preview.theme.textBody
        }
    }

    ScrollView {
        objectName: "canvas.preview.scroll"
        anchors.fill: parent
        visible: !preview.isEmpty
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth

        TextEdit {
            objectName: "canvas.preview.text"
            width: parent.width
            padding: 16
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignLeft
            font: CanvasKit.monoFont
            color: preview.theme.textBody[0]
            text: preview.content
        }
    }
}
