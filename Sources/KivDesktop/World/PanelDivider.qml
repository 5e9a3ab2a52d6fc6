import QtQuick
import Kiv.Theme

// The thin line between the mesh panel's sections.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Qt.rgba(ThemeEnvironment.theme.textPrimary[0].r, ThemeEnvironment.theme.textPrimary[0].g, ThemeEnvironment.theme.textPrimary[0].b, 0.08)
}
