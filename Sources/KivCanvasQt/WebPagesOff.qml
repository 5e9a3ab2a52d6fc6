import QtQuick
import Kiv.Theme
import Kiv.Canvas

// What a web view shows in its place while web pages are off: one plain
// line saying why and what to do, centred in the view's area.
Item {
    id: off
    objectName: "kiv.webPagesOff"

    property QtObject theme: ThemeEnvironment.theme
    // How far below the area's middle the line sits, clear of what is drawn there.
    property real lineOffset: 0

    Text {
        objectName: "kiv.webPagesOff.line"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: off.lineOffset
        width: Math.min(parent.width - 48, 560)
        text: WebPages.offText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
        color: off.theme ? off.theme.textSecondary : "gray"
    }
}
