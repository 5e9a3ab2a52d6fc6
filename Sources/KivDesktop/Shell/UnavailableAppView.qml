import QtQuick
import Kiv.Theme
import Kiv.AppKit

// The work area of an app whose own view is not part of this build.
Item {
    id: view

    property string icon
    property string message

    Column {
        anchors.centerIn: parent
        spacing: 12

        KivAppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: view.icon
            size: 48
        }

        Text {
            objectName: "unavailableMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.message
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: ThemeEnvironment.theme ? ThemeEnvironment.theme.textSecondary : "gray"
        }
    }
}
