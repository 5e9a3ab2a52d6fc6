import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Kiv.Theme

// "Emergency Destroy": after "Destroy Mesh Identity?" is confirmed, the
// mesh goes off and the node identity's keys and trust files are removed.
Column {
    id: section

    property QtObject model
    readonly property color red: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff6961")

    objectName: "kiv.world.panel.emergency"
    spacing: 8

    PanelDivider { }
    AbstractButton {
        objectName: "kiv.world.panel.emergencyDestroy"
        ToolTip.visible: hovered
        ToolTip.text: "Permanently destroy mesh identity, keys, and all mesh data"
        onClicked: confirm.open()
        contentItem: Row {
            spacing: 6
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle.fill"; size: 9; bold: true; color: section.red }
            Text { objectName: "kiv.world.panel.emergencyDestroy.label"; text: "Emergency Destroy"; color: section.red; font { pixelSize: 9; weight: Font.DemiBold } }
        }
    }

    Dialog {
        id: confirm
        objectName: "kiv.world.destroyConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 340
        title: "Destroy Mesh Identity?"
        background: Rectangle { color: ThemeEnvironment.theme.sheetBackground; radius: 10 }
        header: Text {
            padding: 16
            text: confirm.title
            textFormat: Text.PlainText
            color: ThemeEnvironment.theme.textPrimary[0]
            font { pixelSize: 14; weight: Font.Bold }
        }
        contentItem: Text {
            text: "This will permanently delete your mesh identity, disconnect all peers, and purge all mesh knowledge. This cannot be undone."
            wrapMode: Text.Wrap
            color: ThemeEnvironment.theme.textPrimary[0]
            font.pixelSize: 12
        }
        footer: Row {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Button {
                objectName: "kiv.world.destroyConfirm.destroy"
                text: "Destroy"
                palette.buttonText: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff453a")
                onClicked: {
                    confirm.close()
                    section.model.destroyIdentity()
                }
            }
            Button {
                objectName: "kiv.world.destroyConfirm.cancel"
                text: "Cancel"
                onClicked: confirm.close()
            }
        }
    }
}
