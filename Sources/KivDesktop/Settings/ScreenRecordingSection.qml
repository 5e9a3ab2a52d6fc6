import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// How the next window recording looks: with or without the pointer, and
// with the control cards faded out. Each switch writes its key at once.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    spacing: 12

    Pref { id: showCursor; key: "kiv.rec.showCursor"; defaultValue: true }
    Pref { id: hideChrome; key: "kiv.rec.hideChrome"; defaultValue: true }

    component Caption: Text {
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.WordWrap
        font.pixelSize: 10
        color: card.secondary
    }

    component SwitchBlock: Column {
        id: block
        property string label
        property string symbol
        property string caption
        property string name
        property var pref
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            spacing: 6
            SymbolIcon { name: block.symbol; size: 12; color: card.secondary }
            GradientText { text: block.label; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
            Item { Layout.fillWidth: true }
            PlainSwitch {
                objectName: block.name
                checked: block.pref.value !== false
                onToggled: block.pref.value = checked
            }
        }
        Caption { text: block.caption }
    }

    Caption {
        text: card.model ? card.model.platformText("The record button in the workbench captures the Kiv window to ~/Movies/Kiv with ffmpeg, on an X11 session.") : ""
    }

    CardDivider {}

    SwitchBlock {
        label: "Show mouse cursor"
        symbol: "cursorarrow"
        caption: "Off records a clean frame with no pointer \u2014 best for art capture."
        name: "kiv.settings.rec.showCursor"
        pref: showCursor
    }

    CardDivider {}

    SwitchBlock {
        label: "Hide controls while recording"
        symbol: "rectangle.on.rectangle.slash"
        caption: "Fades the control and settings cards out of the captured frame so only the art is recorded. The record button stays visible so you can stop."
        name: "kiv.settings.rec.hideChrome"
        pref: hideChrome
    }
}
