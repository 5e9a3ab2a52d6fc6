import QtQuick
import QtQuick.Controls

// A menu whose rows made for its actions and submenus show their titles as
// their characters; rows placed in it by hand are the caller's, and are
// PlainMenuItem where their text is not a literal.
Menu {
    delegate: PlainMenuItem {}
}
