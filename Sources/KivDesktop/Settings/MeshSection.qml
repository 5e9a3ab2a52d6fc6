import QtQuick
import Kiv.Theme
import Kiv.Settings

// The Mesh section: the relays this machine can offer, and the invite
// another machine pastes or scans to add this one.
Column {
    id: body
    property var model
    property Item section
    property string title

    objectName: "kiv.settings.mesh"
    width: parent ? parent.width : 0
    spacing: 12

    MeshRelayListEditor { pageModel: body.model }
    MeshInviteShareView { pageModel: body.model }
}
