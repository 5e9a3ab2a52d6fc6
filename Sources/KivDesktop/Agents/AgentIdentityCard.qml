import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// Who the profile under edit is: name and seal, role, its orb with every
// appearance value applied, and the access level.
ColumnLayout {
    id: identity
    property var model
    readonly property var profile: model ? model.profile : ({})
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property int accessLevel: profile.accessLevel === undefined ? 5 : profile.accessLevel

    function levelColor(level) {
        const colors = ["red", "orange", "yellow", "green", "blue", "purple"]
        return level >= 0 && level <= 5 ? colors[level] : "gray"
    }

    spacing: 8
    Layout.fillWidth: true
    Layout.topMargin: 4
    Layout.bottomMargin: 4

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        // The name is cut within the card's width and never widens the card:
        // the holder asks for no width of its own.
        Item {
            id: nameHolder
            Layout.fillWidth: true
            implicitHeight: nameRow.implicitHeight
            Row {
                id: nameRow
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                GradientText {
                    objectName: "kiv.agents.identity.name"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, nameHolder.width - (seal.visible ? seal.width + nameRow.spacing : 0))
                    text: identity.profile.name || ""
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    colors: identity.theme.textPrimary
                }
                SymbolIcon {
                    id: seal
                    objectName: "kiv.agents.identity.seal"
                    readonly property string toolTipText: "Built-in agent"
                    visible: identity.profile.isBuiltIn === true
                    name: "checkmark.seal.fill"
                    size: 11
                    color: ThemeKit.legibleIn(identity.theme.mode, identity.theme.textSecondary)
                    HoverHandler { id: sealHover }
                    PlainToolTip {
                        visible: sealHover.hovered
                        text: seal.toolTipText
                    }
                }
            }
        }
        NameText {
            objectName: "kiv.agents.identity.role"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            horizontalAlignment: Text.AlignHCenter
            text: identity.profile.roleLine || ""
            font.pixelSize: 11
            color: ThemeKit.legibleIn(identity.theme.mode, identity.theme.textSecondary)
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: preview.height
        AgentOrbView {
            id: preview
            objectName: "kiv.agents.identity.orb"
            anchors.horizontalCenter: parent.horizontalCenter
            width: identity.profile.previewSide || 290
            height: width
            styleID: identity.profile.orbAvatar !== undefined && identity.profile.orbAvatar !== null
                ? identity.profile.orbAvatar : OrbKit.defaultStyle(identity.profile.id || "")
            color: Qt.hsva(identity.profile.orbColorHue, identity.profile.orbColorSaturation, identity.profile.orbColorBrightness, 1)
            isActive: true
            agentID: identity.profile.id || ""
            appearance: identity.profile.appearance || OrbKit.defaultAppearance
            layer.enabled: true
            layer.effect: AlphaMask {
                maskSource: Rectangle {
                    width: preview.width
                    height: preview.height
                    radius: width / 2
                }
            }
        }
    }

    RowLayout {
        spacing: 8
        Layout.alignment: Qt.AlignHCenter
        SymbolIcon {
            name: "lock.shield"
            size: 11
            color: ThemeKit.legibleIn(identity.theme.mode, identity.theme.textSecondary)
        }
        Text {
            objectName: "kiv.agents.identity.permissionsCaption"
            text: "Permissions"
            font.pixelSize: 11
            font.weight: Font.Medium
            color: ThemeKit.legibleIn(identity.theme.mode, identity.theme.textSecondary)
        }
        Rectangle {
            objectName: "kiv.agents.identity.levelDot"
            width: 8
            height: 8
            radius: 4
            color: identity.levelColor(Math.min(identity.accessLevel, 5))
        }
        PlainComboBox {
            objectName: "kiv.agents.accessLevel"
            Layout.preferredWidth: 110
            enabled: identity.model && identity.model.canEdit
            model: identity.model ? identity.model.accessLevelNames : []
            currentIndex: identity.accessLevel >= 0 && identity.accessLevel <= 5 ? identity.accessLevel : -1
            displayText: currentIndex >= 0 ? currentText : ""
            onActivated: index => identity.model.setAccessLevel(index)
        }
    }
}
