import QtQuick
import QtQuick.Controls

// A tooltip whose text is never read as markup: what it shows may be a
// name, a note or a label that came from outside.
ToolTip {
    id: tip

    contentItem: Text {
        objectName: "kiv.plainToolTip.text"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
