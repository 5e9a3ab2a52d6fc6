import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// What the profile under edit may do: its access level, preferred model,
// cloud and autonomy switches.
ColumnLayout {
    id: permissions
    property var model
    readonly property var profile: model ? model.profile : ({})
    readonly property Theme theme: ThemeEnvironment.theme

    spacing: 10
    Layout.fillWidth: true
    enabled: model ? model.canEdit : false

    // Inline components do not see this file's ids: each is handed the card.
    component Toggle: Switch {
        property var card
        property string field
        objectName: "kiv.agents.switch." + field
        checked: card.profile[field] === true
        scale: 0.8
        transformOrigin: Item.Left
        font.pixelSize: 11
        onToggled: card.model.setFlag(field, checked)
    }

    AgentFieldRow {
        label: "Access Level"
        AgentSegments {
            objectName: "kiv.agents.accessSegments"
            options: permissions.model ? permissions.model.accessLevelNames.map((name, level) => ({ id: level, label: name + " (" + level + ")" })) : []
            current: permissions.profile.accessLevel
            onChosen: level => permissions.model.setAccessLevel(level)
        }
    }
    AgentFieldRow {
        label: "Preferred Model"
        AgentTextInput {
            objectName: "kiv.agents.field.preferredModel"
            monospaced: true
            placeholderText: "e.g. claude-sonnet-4-6, llama3.2:3b \u2014 empty = default"
            text: permissions.profile.preferredModel || ""
            onEdited: typed => permissions.model.setText("preferredModel", typed)
        }
    }
    Text {
        objectName: "kiv.agents.modelNote"
        visible: text !== ""
        Layout.fillWidth: true
        text: permissions.model ? permissions.model.modelNote : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: ThemeKit.legibleIn(permissions.theme.mode, permissions.model && permissions.model.modelNoteRefused ? "#ff3b30" : permissions.theme.textSecondary)
    }
    Toggle { card: permissions; field: "alwaysUseCloud"; text: "Always use cloud (skip local/gateway)" }
    Toggle { card: permissions; field: "autonomyEnabled"; text: "Autonomy enabled (background task execution)" }
}
