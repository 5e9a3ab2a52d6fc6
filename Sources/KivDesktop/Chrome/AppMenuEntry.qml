import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A menu entry that, while its action is disabled, still shows why when the
// pointer rests on it: a disabled item takes no hover, so the row around it does.
Item {
    id: entry

    property alias action: item.action
    property string hint: ""
    // The menu to close once the entry is chosen, as its own items do.
    property Menu owner: null
    readonly property bool hintShown: hover.hovered && !item.enabled && hint.length > 0

    implicitWidth: item.implicitWidth
    implicitHeight: item.implicitHeight
    width: parent ? parent.width : implicitWidth

    PlainMenuItem {
        id: item
        objectName: entry.objectName + ".item"
        anchors.fill: parent
        onTriggered: if (entry.owner) entry.owner.close()
    }
    HoverHandler { id: hover }
    PlainToolTip {
        visible: entry.hintShown
        text: entry.hint
    }
}
