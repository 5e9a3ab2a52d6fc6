import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A switch whose text shows as its characters, never as markup. It draws its
// track and knob in the theme's ink on the theme's sheet under every
// controls style: Fusion's own switch, grey on white, all but vanishes on
// the white theme.
Switch {
    id: root

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color ink: theme ? theme.textPrimary[0] : palette.windowText
    readonly property color ground: theme ? theme.sheetBackground : palette.window
    function shade(strength) {
        return Qt.tint(ground, Qt.rgba(ink.r, ink.g, ink.b, strength))
    }

    padding: 6
    spacing: 6

    indicator: Rectangle {
        objectName: "kiv.plainSwitch.track"
        implicitWidth: 56
        implicitHeight: 28
        x: root.text ? (root.mirrored ? root.width - width - root.rightPadding : root.leftPadding) : root.leftPadding + (root.availableWidth - width) / 2
        y: root.topPadding + (root.availableHeight - height) / 2

        Rectangle {
            y: (parent.height - height) / 2
            width: parent.width
            height: 16
            radius: 8
            color: root.checked ? root.shade(0.75) : root.shade(0.22)
        }
        Rectangle {
            objectName: "kiv.plainSwitch.knob"
            x: Math.max(0, Math.min(parent.width - width, root.visualPosition * parent.width - (width / 2)))
            y: (parent.height - height) / 2
            width: 28
            height: 28
            radius: 14
            color: root.down ? root.shade(0.2) : root.ground
            border.width: root.visualFocus ? 2 : 1
            border.color: root.visualFocus ? root.ink : root.enabled ? root.shade(0.6) : root.shade(0.22)

            Behavior on x {
                enabled: !root.down
                SmoothedAnimation { velocity: 200 }
            }
        }
        color: "transparent"
    }

    contentItem: PlainControlText {
        control: root
        leftPadding: root.indicator && !root.mirrored ? root.indicator.width + root.spacing : 0
        rightPadding: root.indicator && root.mirrored ? root.indicator.width + root.spacing : 0
        color: root.palette.text
    }
}
