import QtQuick
import QtQuick.Controls

// A menu row whose text (a submenu's title too) shows as its characters,
// never as markup; the check mark and the submenu arrow keep their room.
MenuItem {
    id: root

    // Where a text too long for the menu is cut; a menu of names that end
    // in what tells them apart cuts them in the middle.
    property int elide: Text.ElideRight

    contentItem: PlainControlText {
        readonly property real arrowPadding: root.subMenu && root.arrow ? root.arrow.width + root.spacing : 0
        readonly property real indicatorPadding: root.checkable && root.indicator ? root.indicator.width + root.spacing : 0
        control: root
        elide: root.elide
        leftPadding: !root.mirrored ? indicatorPadding : arrowPadding
        rightPadding: root.mirrored ? indicatorPadding : arrowPadding
        color: root.down || root.highlighted ? highlightInk : root.palette.text
    }
}
