import QtQuick

// Stands in for an animated renderer: a disc with one piece of draw state.
Item {
    property color color: "black"
    property bool isActive: false
    property string agentID: ""
    property string letter: ""
    property var arguments: ({})
    property int drawState: 0

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: parent.color
    }
}
