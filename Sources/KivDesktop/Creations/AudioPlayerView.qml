import QtQuick
import QtQuick.Controls
import QtMultimedia
import Kiv.Theme

// An inline player of one sound file: play and pause, and the position to
// drag. Nothing plays until asked, and the player itself is made only
// then, so a card that is merely looked at starts no media pipeline. The
// same file keeps its player; another file replaces what it plays.
Item {
    id: player
    objectName: "kiv.creations.audioPlayer"
    property url source
    readonly property var media: engine.item ? engine.item.media : null
    readonly property bool playing: media !== null && media.playbackState === MediaPlayer.PlayingState
    implicitHeight: 36

    Loader {
        id: engine
        active: false
        sourceComponent: Item {
            readonly property alias media: media
            MediaPlayer {
                id: media
                source: player.source
                audioOutput: AudioOutput {}
            }
        }
    }

    function toggle() {
        engine.active = true
        if (player.playing)
            engine.item.media.pause()
        else
            engine.item.media.play()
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
            TapHandler { onTapped: player.toggle() }
        }
        Slider {
            objectName: "kiv.creations.audioPosition"
            width: parent.width - playButton.width - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: player.media ? Math.max(1, player.media.duration) : 1
            value: player.media ? player.media.position : 0
            enabled: player.media !== null && player.media.seekable
            onMoved: player.media.position = value
        }
    }

    Component.onDestruction: if (media) media.stop()
}
