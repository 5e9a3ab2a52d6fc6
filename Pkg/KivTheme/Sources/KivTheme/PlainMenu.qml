import QtQuick
import QtQuick.Controls

// A menu whose rows made for its actions and submenus show their titles as
// their characters; rows placed in it by hand are the caller's, and are
// PlainMenuItem where their text is not a literal. It keeps out of the band
// at the foot of its window that the window reserves for what lies over it
// (the main window's workbench strip), opening above it instead.
Menu {
    readonly property var hostWindow: parent ? parent.Window.window : null
    bottomMargin: hostWindow && hostWindow.popupBottomReserve !== undefined ? hostWindow.popupBottomReserve : 0
    delegate: PlainMenuItem {}
}
