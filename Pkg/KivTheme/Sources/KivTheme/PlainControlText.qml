import QtQuick
import Kiv.Theme

// The label of one of the kit's plain controls: the control's text drawn as
// its characters. The style's own label reads a text that looks like markup
// as rich text, so a name that came from outside could draw bold, fetch the
// images it names, or (an <img> inside a control's icon label) end the
// program.
Text {
    required property Item control
    // The ink for the control's row while it is highlighted or pressed: of
    // the palette's two, the one that reads on the ground the style draws
    // there (Fusion fills such a row with the highlight, Basic with a light
    // shade of the surface, where the highlight's ink would not read).
    readonly property color highlightInk: {
        const drawn = control.background && control.background.color !== undefined ? control.background.color : "transparent"
        const ground = Qt.tint(control.palette.window, drawn)
        return ThemeKit.contrastRatio(control.palette.highlightedText, ground) >= ThemeKit.contrastRatio(control.palette.windowText, ground)
            ? control.palette.highlightedText : control.palette.windowText
    }

    text: control.text
    textFormat: Text.PlainText
    font: control.font
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
