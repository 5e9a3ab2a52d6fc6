import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Canvas

// Offers the artifact: its file when one exists on disk (opened with the
// user's program, as there is no share sheet here), else its text (copied
// to the clipboard), else nothing and the button is disabled.
ToolButton {
    id: shareButton

    // Null when the artifact has no file.
    property var attachmentPath: null
    property string fallbackTitle
    property string fallbackContent
    property QtObject theme: ThemeEnvironment.theme
    readonly property var choice: CanvasKit.shareChoice(attachmentPath, fallbackTitle, fallbackContent)
    readonly property string kind: choice.kind
    readonly property string tooltip: choice.tooltip
    // Why the last click shared nothing, shown until the next.
    property string refusal: ""

    enabled: kind !== "none"
    flat: true
    contentItem: SymbolIcon {
        name: "square.and.arrow.up"
        size: 13
        color: shareButton.theme.textSecondary
        opacity: shareButton.enabled ? 1 : 0.4
    }
    PlainToolTip {
        objectName: "canvas.share.note"
        visible: shareButton.hovered || shareButton.refusal !== ""
        text: shareButton.refusal || shareButton.tooltip
    }
    onClicked: refusal = CanvasKit.share(attachmentPath, fallbackTitle, fallbackContent)
}
