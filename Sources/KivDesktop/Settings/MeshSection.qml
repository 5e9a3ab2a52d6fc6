import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The Mesh section: whether mesh networking starts at launch, the firewall
// warning, the relays this machine can offer, the invite another machine
// pastes or scans to add this one, and the panel that accepts theirs.
Column {
    id: body
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var mesh: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    objectName: "kiv.settings.mesh"
    width: parent ? parent.width : 0
    spacing: 12
    Component.onCompleted: mesh = model ? model.sectionModel("mesh", body) : null

    Binding {
        when: body.mesh !== null
        target: body.mesh
        property: "shown"
        value: body.visible
    }

    SettingsCard {
        objectName: "kiv.settings.mesh.autostartCard"
        spacing: 10
        RowLayout {
            width: parent.width
            spacing: 10
            Column {
                Layout.fillWidth: true
                spacing: 2
                GradientText { text: "Start mesh networking on launch"; font.pixelSize: 12; font.weight: Font.Medium; colors: body.primary }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Starts the LAN listener and the local-network (mDNS) announcement when Kiv starts, instead of only once you turn on the mesh switch in World (add World from the Module Catalog if it is not in your dock). Needed if your phone should reach this computer over mesh before you do."
                    font.pixelSize: 10
                    color: body.secondary
                }
            }
            PlainSwitch {
                objectName: "kiv.settings.mesh.autostart"
                checked: body.mesh ? body.mesh.autostart : false
                onToggled: {
                    body.mesh.autostart = checked
                    checked = Qt.binding(() => body.mesh ? body.mesh.autostart : false)
                }
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.mesh.firewall"
        visible: body.mesh ? body.mesh.firewallBlocked : false
        spacing: 8
        RowLayout {
            spacing: 6
            SymbolIcon { name: "exclamationmark.shield.fill"; size: 12; color: "red" }
            Text { text: "Mesh inbound blocked by firewall"; font.pixelSize: 12; font.weight: Font.DemiBold; color: body.primary[0] }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "A firewall on this computer is denying incoming connections to Kiv. Mesh peers can dial out but nothing reaches back. Allow incoming connections to Kiv's port in your firewall (for example with ufw or firewalld)."
            font.pixelSize: 10
            color: body.secondary
        }
        Button {
            objectName: "kiv.settings.mesh.firewall.recheck"
            onClicked: body.mesh.recheck()
            contentItem: RowLayout {
                spacing: 4
                SymbolIcon { name: "arrow.clockwise"; size: 10; color: body.primary[0] }
                Text { text: "Re-check"; font.pixelSize: 11; color: body.primary[0] }
            }
            background: Rectangle { radius: 4; color: "transparent"; border.width: 1; border.color: SettingsTint.stroke(body.theme ? body.theme.mode : "glass") }
        }
    }

    MeshRelayListEditor { pageModel: body.model }
    MeshInviteShareView { pageModel: body.model }
    MeshInviteAcceptView { pageModel: body.model }
}
