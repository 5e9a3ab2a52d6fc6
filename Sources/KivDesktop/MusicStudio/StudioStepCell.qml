import QtQuick

// One step of one track: the track colour when on (faded when the track is
// muted), the outline marking the current step and the first of each beat.
Rectangle {
    id: cell

    required property bool on
    required property int step
    required property color trackColor
    required property bool muted
    required property int currentStep
    readonly property string help: on ? "Disable step" : "Enable step"
    readonly property bool current: step === currentStep
    signal toggled()

    width: 24
    height: 36
    radius: 5
    color: on ? Qt.rgba(trackColor.r, trackColor.g, trackColor.b, muted ? 0.26 : 0.95) : Qt.rgba(1, 1, 1, 0.07)
    border.width: current ? 2 : 1
    border.color: Qt.rgba(1, 1, 1, current ? 0.95 : (step % 4 === 0 ? 0.22 : 0.08))

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: cell.toggled()
    }
}
