import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Holds a menu that is made when first opened, and kept.
Loader {
    active: false
    function open() {
        active = true
        item.popup()
    }
}
