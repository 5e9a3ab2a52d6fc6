import QtQuick
import QtQuick.Controls
import QtMultimedia
import Kiv.Theme

// An inline player of one sound file: play and pause, and the position to
// drag. Nothing plays until asked; the same file keeps its player.
Item {
    id: player
    objectName: "kiv.creations.audioPlayer"
    property url source
    readonly property bool playing: media.playbackState === MediaPlayer.PlayingState
    readonly property alias media: media
    implicitHeight: 36

    MediaPlayer {
        id: media
        source: player.source
        audioOutput: AudioOutput {}
    }

    Row {
        anchors.fill: parent
        spacing: 8
        Rectangle {
            id: playButton
            objectName: "kiv.creations.audioPlay"
            width: 36
            height: 36
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.12)
            SymbolIcon {
                anchors.centerIn: parent
                name: player.playing ? "pause.fill" : "play.fill"
                size: 16
                color: "white"
            }
            TapHandler { onTapped: player.playing ? media.pause() : media.play() }
        }
        Slider {
            objectName: "kiv.creations.audioPosition"
            width: parent.width - playButton.width - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: Math.max(1, media.duration)
            value: media.position
            enabled: media.seekable
            onMoved: media.position = value
        }
    }

    Component.onDestruction: media.stop()
}
