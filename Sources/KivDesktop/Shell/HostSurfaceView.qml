import QtQuick
import Kiv.Theme
import Kiv.Desktop

// A module that runs in its own host process: its frames, and a line of
// text when it offers something this system cannot show.
HostSurfaceItem {
    id: view

    Text {
        objectName: "hostSurfacePlaceholder"
        anchors.centerIn: parent
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: view.placeholderText.length > 0
        text: view.placeholderText
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: ThemeEnvironment.theme ? ThemeEnvironment.theme.textSecondary : "gray"
    }
}
