import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.WebDesigner

// The Properties card: the page's background and text colours (typed,
// then saved with Return, a swatch or the clear button), whether creation
// cards drop their own backgrounds, and the Divezode scale for projects
// whose gallery holds halftone cards.
CollapsibleCard {
    id: card

    property var inspector
    readonly property var props: inspector ? inspector.properties : null
    readonly property var bgPalette: ["#0a0a0a", "#111111", "#16140f", "#1c1f24", "#fffdf8", "#f4f0e6", "#ffffff", "#f5f5f7", "#1e1b4b", "#3b0764", "#0e2a1f", "#3a0a0a"]
    readonly property var textPalette: ["", "#0a0a0a", "#111111", "#222222", "#f4f4f4", "#ffffff", "#e5e5e5", "#d8ff5a", "#6ea8ff", "#ff8a5b", "#b9a3ff", "#9aa0a6"]

    objectName: "kiv.webdesigner.card.properties"
    title: "Properties"
    icon: "slider.horizontal.3"
    expanded: inspector ? inspector.expanded.properties : true
    onToggled: open => inspector.setExpanded("properties", open)

    component Swatch: Rectangle {
        property string colour
        property bool marked
        property real side: 14
        width: side
        height: side
        radius: 2
        color: card.props ? card.props.swatchColor(colour) : "gray"
        border.width: marked ? 1.5 : 0.5
        border.color: marked ? "#0a84ff" : Qt.rgba(1, 1, 1, 0.15)
    }

    // One colour: its label, preview, field and clear button, and its palette.
    component ColourBlock: Column {
        id: block
        property string label
        property string key
        property string typed
        property string placeholder
        property string effective
        property string error
        property var palette
        property string clearHelp
        signal edited(string text)
        signal commit()
        width: parent ? parent.width : 0
        spacing: 4
        Row {
            spacing: 4
            Text { textFormat: Text.PlainText; text: block.label; font.pixelSize: 9; font.weight: Font.DemiBold; color: card.secondaryColor }
            Text { visible: block.key === "text" && block.typed === ""; text: "(auto)"; font.pixelSize: 9; color: card.secondaryColor }
        }
        Row {
            spacing: 6
            Swatch { objectName: "kiv.webdesigner.properties." + block.key + ".preview"; side: 18; radius: 3; colour: block.effective; anchors.verticalCenter: parent.verticalCenter }
            PlainTextField {
                objectName: "kiv.webdesigner.properties." + block.key
                width: block.width - 50
                height: 24
                font.pixelSize: 11
                hint: block.placeholder
                text: block.typed
                onTextEdited: block.edited(text)
                onAccepted: block.commit()
            }
            Text {
                objectName: "kiv.webdesigner.properties." + block.key + ".clear"
                visible: block.typed !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                color: card.secondaryColor
                MouseArea { anchors.fill: parent; onClicked: { block.edited(""); block.commit() } }
                PlainToolTip {
                    text: block.clearHelp
                }
            }
        }
        Text { visible: block.error !== ""; textFormat: Text.PlainText; text: block.error; font.pixelSize: 9; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff9f0a") }
        Flow {
            width: parent.width
            spacing: 4
            Repeater {
                model: block.palette
                delegate: Swatch {
                    required property string modelData
                    required property int index
                    objectName: "kiv.webdesigner.properties." + block.key + ".swatch." + index
                    colour: modelData === "" ? card.props.autoText : modelData
                    marked: card.props ? card.props.sameColour(block.typed, modelData) : false
                    MouseArea { anchors.fill: parent; onClicked: { block.edited(parent.modelData); block.commit() } }
                }
            }
        }
    }

    Column {
        x: 8
        width: parent.width - 16
        topPadding: 4
        bottomPadding: 4
        spacing: 8
        Text {
            visible: !card.props || !card.props.hasProject
            text: "Pick a project to edit its properties."
            font.pixelSize: 11
            color: card.secondaryColor
        }
        Switch {
            objectName: "kiv.webdesigner.properties.ignoreBackgrounds"
            visible: card.props && card.props.hasProject
            text: "Ignore creation BG"
            palette.windowText: card.primaryColor
            font.pixelSize: 11
            checked: card.props ? card.props.ignoreCreationBackgrounds : false
            onToggled: card.props.ignoreCreationBackgrounds = checked
            ToolTip.text: "Drop the saved background from 3D Trace + Divezode cards so the page background shows through."
        }
        ColourBlock {
            visible: card.props && card.props.hasProject
            label: "Background"
            key: "background"
            typed: card.props ? card.props.background : ""
            placeholder: "#0a0a0a"
            effective: typed
            error: card.props ? card.props.backgroundError : ""
            palette: card.bgPalette
            clearHelp: "Clear"
            onEdited: text => card.props.background = text
            onCommit: card.props.commitBackground()
        }
        ColourBlock {
            visible: card.props && card.props.hasProject
            label: "Text"
            key: "text"
            typed: card.props ? card.props.text : ""
            placeholder: card.props ? card.props.autoText : ""
            effective: typed !== "" ? typed : placeholder
            error: card.props ? card.props.textError : ""
            palette: card.textPalette
            clearHelp: "Reset to auto-contrast"
            onEdited: text => card.props.text = text
            onCommit: card.props.commitText()
        }
        Column {
            objectName: "kiv.webdesigner.properties.halftone"
            visible: card.props && card.props.hasProject && card.props.hasHalftoneCards
            width: parent.width
            spacing: 3
            Item {
                width: parent.width
                height: 14
                Text { text: "Divezode scale"; font.pixelSize: 9; font.weight: Font.DemiBold; color: card.secondaryColor }
                Text { anchors.right: parent.right; textFormat: Text.PlainText; text: card.props ? card.props.halftoneScaleText : ""; font.pixelSize: 10; font.family: "monospace"; color: card.primaryColor }
            }
            Slider {
                width: parent.width
                height: 20
                from: 0.2
                to: 3.0
                stepSize: 0.05
                snapMode: Slider.SnapAlways
                value: card.props ? card.props.halftoneScale : 1
                onMoved: card.props.halftoneScale = value
            }
            Text { text: "Applies to every 3D halftone viewer in this project."; font.pixelSize: 9; color: card.secondaryColor }
        }
    }
}
