import QtQuick
import Kiv.Theme
import Kiv.Settings

// The body of a section whose own view is not part of this build.
SettingsCard {
    property var model
    property Item section
    property string title

    Text {
        objectName: "kiv.settings.placeholder"
        width: parent.width
        text: title + " is not built yet"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: theme ? theme.textSecondary : "gray"
        wrapMode: Text.WordWrap
    }
}
