import QtQuick
import QtQuick.Controls.Basic

// The studio's scroll bar in its fixed dark colours, shown all the time
// while the layout is larger than its area: a lane of its own, never laid
// over the controls, and in sight before the pointer finds it.
ScrollBar {
    id: bar

    property bool shown: false

    visible: shown
    policy: shown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    padding: 3
    minimumSize: 0.1

    background: Rectangle { color: Qt.rgba(1, 1, 1, 0.04) }
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Qt.rgba(1, 1, 1, bar.pressed ? 0.5 : bar.hovered ? 0.38 : 0.26)
    }
}
