import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// How the profile under edit looks: its orb style, the orb's tuning, the
// orb colour and the name colour, in four collapsible groups whose open
// states are kept in the settings.
ColumnLayout {
    id: appearanceCard
    property var model
    readonly property var profile: model ? model.profile : ({})
    readonly property var layoutState: model ? model.layout : ({})
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string selectedStyle: profile.orbAvatar !== undefined && profile.orbAvatar !== null
        ? profile.orbAvatar : OrbKit.defaultStyle(profile.id || "")
    readonly property color orbColor: Qt.hsva(profile.orbColorHue, profile.orbColorSaturation, profile.orbColorBrightness, 1)
    readonly property color accent: "#0a84ff"

    readonly property var tuning: [
        { label: "Scale", field: "orbScale", from: 0.3, to: 2.5, tint: "white" },
        { label: "Transparency", field: "orbOpacity", from: 0.3, to: 1.0, tint: "gray" },
        { label: "Blur", field: "orbBlur", from: 0, to: 6, tint: "purple" },
        { label: "Trails", field: "orbTrails", from: 0, to: 1, tint: "indigo" },
        { label: "Responsiveness", field: "orbExplosion", from: 0.05, to: 1.5, tint: "orange" },
        { label: "Glow Size", field: "orbParticleSize", from: 0.3, to: 6, tint: "cyan" },
        { label: "Dot Size", field: "orbDotSize", from: 0.3, to: 4, tint: "#00c7be" },
        { label: "Brightness", field: "orbAvatarBrightness", from: 0.2, to: 2, tint: "yellow" },
        { label: "Metallic", field: "orbMetallic", from: 0, to: 1, tint: "gray" },
        { label: "Iridescence", field: "orbIridescence", from: 0, to: 1, tint: "pink" },
        { label: "Color Spread", field: "orbColorSpread", from: 0, to: 1, tint: "blue" },
        { label: "Glow", field: "orbGlow", from: 0, to: 3, tint: "orange" }
    ]

    spacing: 10
    Layout.fillWidth: true

    AgentSubSection {
        objectName: "kiv.agents.avatarPicker"
        label: "AVATAR"
        expanded: appearanceCard.layoutState.avatarPicker === true
        onToggled: open => appearanceCard.model.setLayoutFlag("avatarPicker", open)

        GridLayout {
            Layout.fillWidth: true
            columns: 6
            columnSpacing: 6
            rowSpacing: 6
            Repeater {
                model: appearanceCard.model ? appearanceCard.model.avatarStyles : []
                delegate: ColumnLayout {
                    id: tile
                    required property var model
                    readonly property bool selected: model.id === appearanceCard.selectedStyle
                    objectName: "kiv.agents.style." + model.id
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.minimumWidth: 10
                    Layout.preferredWidth: 10

                    // A style the view scales up would spread past the tile
                    // over its name; its place keeps it inside.
                    Item {
                        objectName: "kiv.agents.stylePlace"
                        Layout.fillWidth: true
                        implicitHeight: 50
                        clip: true
                        AgentOrbView {
                            anchors.centerIn: parent
                            width: Math.min(parent.width, 50)
                            height: 50
                            styleID: tile.model.id
                            color: appearanceCard.orbColor
                            isActive: false
                            agentID: appearanceCard.profile.id || ""
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 6
                            color: "transparent"
                            border.width: 2
                            border.color: tile.selected ? appearanceCard.accent : "transparent"
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: tile.model.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 9
                        font.weight: tile.selected ? Font.DemiBold : Font.Normal
                        color: tile.selected ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, appearanceCard.accent) : appearanceCard.theme.textSecondary
                    }
                    TapHandler {
                        enabled: appearanceCard.model && appearanceCard.model.canEdit
                        onTapped: appearanceCard.model.chooseStyle(tile.model.id)
                    }
                }
            }
        }
    }

    AgentSubSection {
        objectName: "kiv.agents.avatarSettings"
        label: "AVATAR SETTINGS"
        expanded: appearanceCard.layoutState.avatarSettings === true
        onToggled: open => appearanceCard.model.setLayoutFlag("avatarSettings", open)

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 12
            rowSpacing: 6
            Repeater {
                model: appearanceCard.tuning
                delegate: AgentColorSlider {
                    required property var modelData
                    label: modelData.label
                    field: modelData.field
                    from: modelData.from
                    to: modelData.to
                    tint: modelData.tint
                    value: appearanceCard.profile[modelData.field] || 0
                    enabled: appearanceCard.model && appearanceCard.model.canEdit
                    Layout.preferredWidth: 10
                    onMoved: v => appearanceCard.model.setNumber(field, v)
                }
            }
        }
    }

    Repeater {
        model: [
            { label: "AVATAR COLOR", flag: "avatarColor", prefix: "orbColor" },
            { label: "NAME COLOR", flag: "nameColor", prefix: "nameColor" }
        ]
        delegate: AgentSubSection {
            id: colorGroup
            required property var modelData
            readonly property real hue: appearanceCard.profile[modelData.prefix + "Hue"] || 0
            readonly property real saturation: appearanceCard.profile[modelData.prefix + "Saturation"] || 0
            readonly property real brightness: appearanceCard.profile[modelData.prefix + "Brightness"] || 0
            objectName: "kiv.agents." + modelData.flag
            label: modelData.label
            expanded: appearanceCard.layoutState[modelData.flag] === true
            onToggled: open => appearanceCard.model.setLayoutFlag(modelData.flag, open)

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: [
                        { label: "HUE", part: "Hue" },
                        { label: "SATURATION", part: "Saturation" },
                        { label: "BRIGHTNESS", part: "Brightness" }
                    ]
                    delegate: AgentColorSlider {
                        required property var modelData
                        label: modelData.label
                        field: colorGroup.modelData.prefix + modelData.part
                        value: appearanceCard.profile[field] || 0
                        tint: modelData.part === "Hue" ? Qt.hsva(colorGroup.hue, 0.8, 0.9, 1) : modelData.part === "Saturation" ? "gray" : "white"
                        enabled: appearanceCard.model && appearanceCard.model.canEdit
                        Layout.preferredWidth: 10
                        onMoved: v => appearanceCard.model.setNumber(field, v)
                    }
                }
            }
            Rectangle {
                objectName: "colorPreview"
                Layout.fillWidth: true
                implicitHeight: 24
                radius: 6
                color: Qt.hsva(colorGroup.hue, colorGroup.saturation, colorGroup.brightness, 1)
                border.width: 1
                border.color: appearanceCard.theme.cardStroke
            }
        }
    }
}
