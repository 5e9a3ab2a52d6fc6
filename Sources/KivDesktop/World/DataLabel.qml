import QtQuick

// The caption that starts a data row of the mesh panel, in a box of fixed
// width so the rows' values line up.
Text {
    width: 58
    horizontalAlignment: Text.AlignRight
    color: Qt.rgba(1, 1, 1, 0.35)
    font { pixelSize: 9; weight: Font.DemiBold }
    textFormat: Text.PlainText
}
