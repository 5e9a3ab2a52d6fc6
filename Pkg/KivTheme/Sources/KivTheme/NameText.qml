import QtQuick
import Kiv.Theme

// A name a person typed (an agent's, a chat's): one line that elides within
// the width its layout gives it and never widens its row past that; while
// the name is cut, the pointer resting on it shows the whole name.
Text {
    id: name
    textFormat: Text.PlainText
    elide: Text.ElideRight
    wrapMode: Text.NoWrap
    maximumLineCount: 1
    // Off where the control's own help already says the whole name.
    property bool wholeNameTip: true

    HoverHandler { id: hover; enabled: name.wholeNameTip }
    PlainToolTip {
        objectName: "kiv.nameText.tip"
        visible: name.wholeNameTip && hover.hovered && name.truncated
        delay: 400
        text: name.text
    }
}
