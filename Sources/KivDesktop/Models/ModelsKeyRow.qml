import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One cloud provider's key: its label in a 160-wide column so the fields
// line up, a masked field with a show/hide toggle, and a line under it when
// the key is refused. Return does nothing; every edit goes to the page.
Column {
    id: keyRow

    property string label
    property string use
    property string key
    property string error
    property bool loaded: false
    signal edited(string key)

    readonly property Theme theme: ThemeEnvironment.theme
    property bool revealed: false

    spacing: 2

    Row {
        spacing: 0
        width: keyRow.width

        GradientText {
            anchors.verticalCenter: parent.verticalCenter
            width: 160
            text: keyRow.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            colors: keyRow.theme ? keyRow.theme.textPrimary : ["white", "white"]
            diagonal: false
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: keyRow.width - 160
            height: 26
            radius: 6
            color: keyRow.theme ? keyRow.theme.inputBackground : "#202020"

            TextField {
                id: field
                objectName: "field"
                x: 6
                width: parent.width - 12 - toggle.width
                anchors.verticalCenter: parent.verticalCenter
                enabled: keyRow.loaded
                text: keyRow.key
                echoMode: keyRow.revealed ? TextInput.Normal : TextInput.Password
                placeholderText: "API Key"
                font.family: "monospace"
                font.pixelSize: 11
                color: keyRow.theme && keyRow.theme.isLight ? "#202020" : "#f0f0f0"
                placeholderTextColor: keyRow.theme ? keyRow.theme.textSecondary : "gray"
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                background: null
                onTextEdited: keyRow.edited(text)
            }
            SymbolIcon {
                id: toggle
                objectName: "reveal"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                name: keyRow.revealed ? "eye.slash" : "eye"
                size: 12
                color: keyRow.theme ? keyRow.theme.textSecondary : "gray"
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: keyRow.revealed = !keyRow.revealed
                }
            }
        }
    }
    Text {
        objectName: "use"
        x: 160
        width: keyRow.width - 160
        visible: keyRow.use.length > 0
        text: keyRow.use
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 10
        color: keyRow.theme ? keyRow.theme.textSecondary : "gray"
    }
    Text {
        objectName: "error"
        x: 160
        visible: keyRow.error.length > 0
        text: keyRow.error
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
    }
}
