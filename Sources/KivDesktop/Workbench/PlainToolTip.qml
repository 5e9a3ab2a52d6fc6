import QtQuick
import QtQuick.Controls

// A tooltip whose text is never read as markup: it shows file names.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
