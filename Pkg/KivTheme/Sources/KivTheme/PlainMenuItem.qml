import QtQuick
import QtQuick.Controls

// A menu row whose text (a submenu's title too) shows as its characters,
// never as markup; the check mark and the submenu arrow keep their room.
MenuItem {
    id: root

    contentItem: PlainControlText {
        readonly property real arrowPadding: root.subMenu && root.arrow ? root.arrow.width + root.spacing : 0
        readonly property real indicatorPadding: root.checkable && root.indicator ? root.indicator.width + root.spacing : 0
        control: root
        leftPadding: !root.mirrored ? indicatorPadding : arrowPadding
        rightPadding: root.mirrored ? indicatorPadding : arrowPadding
        color: root.down || root.highlighted ? root.palette.highlightedText : root.palette.text
    }
}
