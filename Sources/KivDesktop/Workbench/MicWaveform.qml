import QtQuick
import Kiv.Workbench

// The microphone's live level as a few bars, read from the audio engine's
// bands about 30 times a second while shown.
Item {
    id: meter

    property QtObject source: null
    property color color: "white"
    property int bars: 4
    property var levels: []

    implicitWidth: 36
    implicitHeight: 16

    Timer {
        interval: 33
        repeat: true
        running: meter.visible && meter.source !== null
        onTriggered: meter.levels = meter.source.bands()
    }

    Row {
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: meter.bars
            delegate: Rectangle {
                required property int index
                objectName: "meterBar_" + index
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: Conversation.meterBarHeight(index < meter.levels.length ? meter.levels[index] : 0, meter.height)
                radius: 1.5
                color: meter.color
                Behavior on height { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }
            }
        }
    }
}
