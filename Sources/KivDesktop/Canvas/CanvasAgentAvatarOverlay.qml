import QtQuick
import Kiv.Theme

// The active agent's orb for the canvas: it follows a change of the
// selected agent while it is on screen.
Item {
    id: overlay
    required property QtObject avatar

    Component.onCompleted: avatar.startPolling()
    Component.onDestruction: avatar.stopPolling()

    AgentOrbView {
        objectName: "kiv.shell.canvasAvatar.orb"
        anchors.fill: parent
        styleID: overlay.avatar.styleID
        color: overlay.avatar.color
        agentID: overlay.avatar.agentID
        isActive: true
    }
}
