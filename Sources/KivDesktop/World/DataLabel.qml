import QtQuick
import Kiv.Theme

// The caption that starts a data row of the mesh panel, in a box of fixed
// width so the rows' values line up.
Text {
    width: 58
    horizontalAlignment: Text.AlignRight
    color: ThemeEnvironment.theme.textSecondary
    font { pixelSize: 9; weight: Font.DemiBold }
    textFormat: Text.PlainText
}
