import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The folder generated videos are saved in, shown in full as stored. Only a
// folder this program can write into is taken; another keeps the stored one.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var config: model ? model.config : null

    spacing: 10

    function choose(path) {
        const problem = card.config ? card.config.setVideoSavePath(path) : ""
        if (card.section)
            card.section.status = problem
    }

    Text {
        text: "Video output"
        font.pixelSize: 10
        font.weight: Font.Medium
        color: card.theme ? card.theme.textPrimary[0] : "white"
    }

    RowLayout {
        width: parent.width
        spacing: 8
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: path.implicitHeight + 8
            radius: 4
            color: SettingsTint.fieldFill(card.theme ? card.theme.mode : "glass")
            Text {
                id: path
                objectName: "kiv.settings.media.path"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                text: card.config ? card.config.videoSavePath : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: 11
                font.family: "monospace"
                color: card.secondary
            }
        }
        Button {
            objectName: "kiv.settings.media.choose"
            flat: true
            text: "Choose\u2026"
            font.pixelSize: 11
            onClicked: picker.open()
            background: Item {}
            contentItem: Text { textFormat: Text.PlainText; text: parent.text; font: parent.font; color: card.secondary }
        }
    }

    Text {
        objectName: "kiv.settings.media.caption"
        width: parent.width
        wrapMode: Text.WordWrap
        text: card.model ? card.model.platformText("Generated videos (runway_generate_video) are saved here. Default: ~/Movies/Kiv/") : ""
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: card.secondary
    }

    FolderPicker {
        id: picker
        objectName: "kiv.settings.media.picker"
        title: "Choose where Kiv saves generated videos"
        acceptLabel: "Select folder"
        onPicked: (path) => card.choose(path)
    }
}
