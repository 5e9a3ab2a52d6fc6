import QtQuick
import QtQuick.Controls.Basic
import Kiv.Theme
import Kiv.MusicStudio

// The Music Studio in its own fixed dark colours, whatever the desktop's
// theme: the header with the tempo and the transport, the track list, the
// step sequencer with its waveform picture, the sample generator's
// parameters and the status footer. Every control writes the model.
Item {
    id: view

    property MusicStudioViewModel model
    readonly property color green: "#30d158"

    objectName: "kiv.music-studio.view"
    clip: true

    // The backdrop, from the top-leading to the bottom-trailing corner: a
    // horizontal gradient as long as the diagonal, turned onto it. The scene
    // graph draws it with the rest of the view, so it is in the view's first
    // frame on every machine; a Canvas paints on its own schedule, and may
    // not have painted at all when the view is first shown.
    Rectangle {
        readonly property real diagonal: Math.sqrt(view.width * view.width + view.height * view.height)
        x: (view.width - diagonal) / 2
        y: (view.height - diagonal) / 2
        width: diagonal
        height: diagonal
        rotation: Math.atan2(view.height, view.width) * 180 / Math.PI
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "black" }
            GradientStop { position: 0.5; color: Qt.rgba(0.04, 0.055, 0.05, 1) }
            GradientStop { position: 1; color: Qt.rgba(0.11, 0.08, 0.045, 1) }
        }
    }

    Column {
        anchors.fill: parent

        // Header.
        Item {
            width: parent.width
            height: 38 + 36
            Column {
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    text: "Music Studio"
                    color: "white"
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                Text {
                    text: "House groovebox"
                    color: Qt.rgba(1, 1, 1, 0.58)
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                Rectangle {
                    width: meter.implicitWidth + 20
                    height: 38
                    radius: 7
                    color: Qt.rgba(1, 1, 1, 0.07)
                    anchors.verticalCenter: parent.verticalCenter
                    Column {
                        id: meter
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            anchors.right: parent.right
                            text: "BPM"
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.pixelSize: 9
                            font.weight: Font.Bold
                        }
                        Text {
                            objectName: "kiv.studio.bpmMeter"
                            anchors.right: parent.right
                            text: view.model ? Math.trunc(view.model.bpm).toString() : ""
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            font.family: "monospace"
                        }
                    }
                }
                StudioButton {
                    objectName: "kiv.studio.play"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool playing: view.model ? view.model.playing : false
                    title: playing ? "Stop" : "Play"
                    symbol: playing ? "stop.fill" : "play.fill"
                    onClicked: playing ? view.model.stopPlayback() : view.model.startPlayback()
                }
                StudioButton {
                    objectName: "kiv.studio.bounce"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "Bounce"
                    symbol: "square.and.arrow.down"
                    onClicked: view.model.bounce()
                }
                StudioButton {
                    objectName: "kiv.studio.record"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool recording: view.model ? view.model.recording : false
                    title: recording ? "End Take" : "Record"
                    symbol: recording ? "record.circle.fill" : "record.circle"
                    tint: recording ? "#ff453a" : "white"
                    onClicked: recording ? view.model.stopRecording() : view.model.startRecording()
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

        // Main row; an area smaller than its layout scrolls instead of
        // crowding it. Its scroll bars take lanes of their own beside the
        // layout, so they cover none of its controls.
        Item {
            id: mainArea
            readonly property int layoutWidth: 1120
            readonly property int layoutHeight: 560
            readonly property int lane: 12
            // A bar shown in one direction narrows the other, which may then
            // need its bar too.
            readonly property bool scrollsAcross: width < layoutWidth || (height < layoutHeight && width - lane < layoutWidth)
            readonly property bool scrollsDown: height < layoutHeight || (scrollsAcross && height - lane < layoutHeight)
            width: parent.width
            height: parent.height - 74 - 1 - 34

            Flickable {
                id: scroller
                objectName: "kiv.studio.scroller"
                width: parent.width - (mainArea.scrollsDown ? mainArea.lane : 0)
                height: parent.height - (mainArea.scrollsAcross ? mainArea.lane : 0)
                contentWidth: Math.max(width, mainArea.layoutWidth)
                contentHeight: Math.max(height, mainArea.layoutHeight)
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.horizontal: StudioScrollBar {
                    objectName: "kiv.studio.scroller.horizontal"
                    parent: mainArea
                    anchors { left: parent.left; right: scroller.right; bottom: parent.bottom }
                    height: mainArea.lane
                    shown: mainArea.scrollsAcross
                }
                ScrollBar.vertical: StudioScrollBar {
                    objectName: "kiv.studio.scroller.vertical"
                    parent: mainArea
                    anchors { top: parent.top; bottom: scroller.bottom; right: parent.right }
                    width: mainArea.lane
                    shown: mainArea.scrollsDown
                }

                Row {
                    id: mainRow
                    width: scroller.contentWidth
                    height: scroller.contentHeight

                    // Track list.
                    Item {
                        width: 230
                        height: parent.height
                        Column {
                            id: trackColumn
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 10
                            Text {
                                text: "Tracks"
                                color: Qt.rgba(1, 1, 1, 0.52)
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                            Repeater {
                                model: view.model ? view.model.tracks : null
                                delegate: Column {
                                    id: trackEntry
                                    required property int index
                                    required property string trackID
                                    required property string name
                                    required property color trackColor
                                    required property real level
                                    required property bool muted
                                    readonly property bool selected: view.model.selectedTrackID === trackID
                                    width: trackColumn.width
                                    spacing: 10
                                    Rectangle {
                                        objectName: "kiv.studio.trackButton." + trackEntry.index
                                        readonly property bool selected: trackEntry.selected
                                        width: parent.width
                                        height: 34
                                        radius: 7
                                        color: Qt.rgba(1, 1, 1, trackEntry.selected ? 0.14 : 0.055)
                                        MouseArea {
                                            anchors.fill: parent
                                            onClicked: view.model.selectedTrackID = trackEntry.trackID
                                        }
                                        Row {
                                            x: 10
                                            anchors.verticalCenter: parent.verticalCenter
                                            spacing: 10
                                            Rectangle {
                                                width: 9
                                                height: 9
                                                radius: 4.5
                                                color: trackEntry.trackColor
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            Text {
                                                text: trackEntry.name
                                                textFormat: Text.PlainText
                                                color: "white"
                                                font.pixelSize: 13
                                                font.weight: Font.DemiBold
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                        }
                                        SymbolIcon {
                                            objectName: "kiv.studio.mute." + trackEntry.index
                                            readonly property string help: trackEntry.muted ? "Unmute" : "Mute"
                                            anchors.right: parent.right
                                            anchors.rightMargin: 10
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: trackEntry.muted ? "speaker.slash.fill" : "speaker.wave.2.fill"
                                            size: 12
                                            bold: true
                                            color: "white"
                                            MouseArea {
                                                anchors.fill: parent
                                                anchors.margins: -4
                                                onClicked: view.model.toggleMuted(trackEntry.trackID)
                                            }
                                        }
                                    }
                                    Row {
                                        width: parent.width
                                        spacing: 8
                                        SymbolIcon {
                                            name: "slider.horizontal.3"
                                            size: 10
                                            color: Qt.rgba(1, 1, 1, 0.42)
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        StudioSlider {
                                            objectName: "kiv.studio.level." + trackEntry.index
                                            width: parent.width - 18
                                            from: 0
                                            to: 1
                                            value: trackEntry.level
                                            tint: trackEntry.trackColor
                                            onMoved: view.model.setTrackLevel(trackEntry.trackID, value)
                                        }
                                    }
                                }
                            }
                        }
                        StudioButton {
                            objectName: "kiv.studio.kit"
                            x: 16
                            width: parent.width - 32
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 16
                            prominent: true
                            title: "Deep Bass Kit"
                            symbol: "dial.high.fill"
                            onClicked: view.model.generateDeepHousePreset()
                        }
                    }

                    Rectangle { width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.08) }

                    // Sequencer.
                    Item {
                        id: sequencer
                        width: Math.max(520, mainRow.width - 230 - 270 - 2)
                        height: parent.height
                        Column {
                            id: sequencerColumn
                            x: 18
                            y: 18
                            width: parent.width - 36
                            spacing: 16
                            Item {
                                width: parent.width
                                height: 28
                                Text {
                                    text: "Sequencer"
                                    color: "white"
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                StudioButton {
                                    objectName: "kiv.studio.generate"
                                    anchors.right: parent.right
                                    title: "Generate"
                                    symbol: "sparkles"
                                    onClicked: view.model.randomizeSelectedTrack()
                                }
                            }
                            Column {
                                spacing: 10
                                Row {
                                    spacing: 8
                                    Item { width: 70; height: 1 }
                                    Repeater {
                                        model: 16
                                        delegate: Text {
                                            required property int index
                                            objectName: "kiv.studio.stepNumber." + index
                                            width: 24
                                            horizontalAlignment: Text.AlignHCenter
                                            text: (index + 1).toString()
                                            textFormat: Text.PlainText
                                            color: view.model && index === view.model.currentStep ? view.green : Qt.rgba(1, 1, 1, 0.6)
                                            font.pixelSize: 9
                                            font.weight: Font.Bold
                                        }
                                    }
                                }
                                Repeater {
                                    model: view.model ? view.model.tracks : null
                                    delegate: Row {
                                        id: gridRow
                                        required property int index
                                        required property string trackID
                                        required property string name
                                        required property color trackColor
                                        required property bool muted
                                        required property var steps
                                        spacing: 8
                                        Text {
                                            objectName: "kiv.studio.rowName." + gridRow.index
                                            width: 70
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: gridRow.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            color: Qt.rgba(1, 1, 1, gridRow.muted ? 0.28 : 0.76)
                                            font.pixelSize: 11
                                            font.weight: Font.DemiBold
                                        }
                                        Repeater {
                                            model: gridRow.steps
                                            delegate: StudioStepCell {
                                                objectName: "kiv.studio.cell." + gridRow.index + "." + step
                                                trackColor: gridRow.trackColor
                                                muted: gridRow.muted
                                                currentStep: view.model.currentStep
                                                onToggled: view.model.toggleStep(gridRow.trackID, step)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Rectangle {
                            x: 18
                            width: parent.width - 36
                            height: 120
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 18
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.045)
                            clip: true
                            StudioWaveform {
                                objectName: "kiv.studio.waveform"
                                anchors.fill: parent
                                subWeight: view.model ? view.model.subWeight : 0
                                drive: view.model ? view.model.drive : 0
                            }
                        }
                    }

                    Rectangle { width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.08) }

                    // Sample generator.
                    Item {
                        width: 270
                        height: parent.height
                        Column {
                            x: 18
                            y: 18
                            width: parent.width - 36
                            spacing: 16
                            Text {
                                text: "Sample Generator"
                                color: "white"
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            Rectangle {
                                readonly property var track: view.model ? view.model.selectedTrack : ({})
                                readonly property bool hasTrack: track.name !== undefined
                                width: parent.width
                                height: 24 + strip.implicitHeight
                                radius: 8
                                color: Qt.rgba(1, 1, 1, 0.07)
                                Row {
                                    id: strip
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 10
                                    Rectangle {
                                        width: 12
                                        height: 12
                                        radius: 6
                                        color: parent.parent.hasTrack ? parent.parent.track.color : "white"
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Column {
                                        spacing: 2
                                        Text {
                                            objectName: "kiv.studio.strip.name"
                                            text: strip.parent.hasTrack ? strip.parent.track.name : "Track"
                                            textFormat: Text.PlainText
                                            color: "white"
                                            font.pixelSize: 14
                                            font.weight: Font.DemiBold
                                        }
                                        Text {
                                            objectName: "kiv.studio.strip.kind"
                                            text: strip.parent.hasTrack ? strip.parent.track.kind : "Sample"
                                            textFormat: Text.PlainText
                                            color: Qt.rgba(1, 1, 1, 0.46)
                                            font.pixelSize: 11
                                        }
                                    }
                                }
                            }
                            StudioControlSlider {
                                width: parent.width
                                title: "Sub"
                                symbol: "waveform.path"
                                value: view.model ? view.model.subWeight : 0
                                onMoved: function (value) { view.model.subWeight = value }
                            }
                            StudioControlSlider {
                                width: parent.width
                                title: "Cutoff"
                                symbol: "line.3.horizontal.decrease.circle"
                                value: view.model ? view.model.cutoff : 0
                                onMoved: function (value) { view.model.cutoff = value }
                            }
                            StudioControlSlider {
                                width: parent.width
                                title: "Drive"
                                symbol: "bolt.fill"
                                value: view.model ? view.model.drive : 0
                                onMoved: function (value) { view.model.drive = value }
                            }
                            StudioControlSlider {
                                width: parent.width
                                title: "Swing"
                                symbol: "metronome.fill"
                                to: 0.24
                                value: view.model ? view.model.swing : 0
                                onMoved: function (value) { view.model.swing = value }
                            }
                            Column {
                                width: parent.width
                                spacing: 8
                                Text {
                                    text: "Tempo"
                                    color: Qt.rgba(1, 1, 1, 0.56)
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                }
                                StudioSlider {
                                    objectName: "kiv.studio.tempoSlider"
                                    width: parent.width
                                    from: 96
                                    to: 138
                                    stepSize: 1
                                    snapMode: Slider.SnapAlways
                                    value: view.model ? view.model.bpm : 124
                                    onMoved: view.model.bpm = value
                                }
                                Text {
                                    objectName: "kiv.studio.tempo"
                                    text: (view.model ? Math.trunc(view.model.bpm) : 0) + " BPM"
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 28
                                    font.weight: Font.Bold
                                }
                            }
                        }
                    }
                }
            }
        }

        // Footer.
        Rectangle {
            width: parent.width
            height: 34
            color: Qt.rgba(0, 0, 0, 0.32)
            Text {
                objectName: "kiv.studio.status"
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                text: view.model ? view.model.status : ""
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.58)
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: "16-step house engine"
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
    }
}
