import QtQuick
import Kiv.Theme

// The window backdrop. X11 offers no behind-window blur, so the material
// and appearance stay data and the backdrop draws their tint.
Rectangle {
    property int material: 13
    property string appearance: ""
    color: ThemeKit.backdropTint(material, appearance)
}
