import QtQuick
import QtQuick.Controls
import QtMultimedia
import Kiv.Theme
import Kiv.Canvas

// A video artifact in the player with its own transport controls; while
// the pointer is over it, a bar along the bottom edge names the artifact
// and the file and offers to show the file in its folder or copy its path.
Item {
    id: videoPreview

    required property string url
    required property string title
    property QtObject theme: ThemeEnvironment.theme
    readonly property alias player: player
    readonly property bool hovered: hover.hovered
    readonly property bool failed: player.error !== MediaPlayer.NoError

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    MediaPlayer {
        id: player
        source: videoPreview.url
        videoOutput: output
        audioOutput: AudioOutput {}
    }

    VideoOutput {
        id: output
        objectName: "canvas.video.output"
        anchors.fill: parent
        visible: !videoPreview.failed
    }

    Text {
        objectName: "canvas.video.error"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: videoPreview.failed
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "white"
        font: CanvasKit.bodyFont
        text: player.errorString
        textFormat: Text.PlainText
    }

    HoverHandler {
        id: hover
    }

    Row {
        id: transport
        objectName: "canvas.video.transport"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: bar.top; bottomMargin: 12 }
        spacing: 10
        visible: !videoPreview.failed

        ToolButton {
            objectName: "canvas.video.playPause"
            anchors.verticalCenter: parent.verticalCenter
            contentItem: SymbolIcon {
                name: player.playbackState === MediaPlayer.PlayingState ? "pause.fill" : "play.fill"
                size: 18
                color: "white"
            }
            onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
        }
        Slider {
            objectName: "canvas.video.position"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(120, videoPreview.width * 0.5)
            from: 0
            to: Math.max(player.duration, 1)
            value: player.position
            enabled: player.seekable
            onMoved: player.position = value
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font: CanvasKit.labelFont
            text: Math.floor(player.position / 1000) + " / " + Math.floor(player.duration / 1000) + " s"
            textFormat: Text.PlainText
        }
    }

    TimedFade {
        id: fade
        shown: hover.hovered
        duration: 120
    }

    Rectangle {
        id: bar
        objectName: "canvas.video.bar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: barRow.implicitHeight + 16
        color: Qt.rgba(0, 0, 0, 0.55)
        opacity: fade.value
        visible: opacity > 0

        Row {
            id: barRow
            anchors { left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 10

            Text {
                id: titleText
                objectName: "canvas.video.title"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, barRow.width * 0.45)
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font: CanvasKit.labelFont
                text: videoPreview.title
                textFormat: Text.PlainText
            }
            Item {
                width: Math.max(0, barRow.width - titleText.width - fileText.width - folderButton.width - copyButton.width - 4 * barRow.spacing)
                height: 1
            }
            Text {
                id: fileText
                objectName: "canvas.video.fileName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, barRow.width * 0.35)
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: CanvasKit.monoFont.family
                font.pixelSize: 10
                text: CanvasKit.fileName(videoPreview.url)
                textFormat: Text.PlainText
            }
            ToolButton {
                id: folderButton
                objectName: "canvas.video.showInFolder"
                anchors.verticalCenter: parent.verticalCenter
                readonly property string help: "Show in Folder"
                // Why the last click showed no folder, shown until the next.
                property string refusal: ""
                contentItem: SymbolIcon { name: "folder"; size: 11; color: "white" }
                PlainToolTip {
                    visible: folderButton.hovered || folderButton.refusal !== ""
                    text: folderButton.refusal || folderButton.help
                }
                onClicked: refusal = CanvasKit.showInFolder(videoPreview.url)
            }
            ToolButton {
                id: copyButton
                objectName: "canvas.video.copyPath"
                anchors.verticalCenter: parent.verticalCenter
                readonly property string help: "Copy path"
                contentItem: SymbolIcon { name: "doc.on.doc"; size: 11; color: "white" }
                PlainToolTip {
                    visible: copyButton.hovered
                    text: copyButton.help
                }
                onClicked: CanvasKit.copyPath(videoPreview.url)
            }
        }
    }
}
