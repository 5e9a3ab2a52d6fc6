import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The shown draft's name: a title that becomes a field on a click and
// renames the draft on Return or when the field loses the focus.
Item {
    id: editor

    property var model
    property var theme
    property bool editing: false
    property string problem: ""
    readonly property string name: model && model.draft.name ? model.draft.name : ""

    function startEditing() {
        field.text = editor.name
        editor.problem = ""
        editor.editing = true
    }
    function commit() {
        if (!editor.editing)
            return
        editor.problem = editor.model.commitName(field.text)
        editor.editing = false
    }

    objectName: "kiv.didodura.nameEditor"
    implicitHeight: Math.max(title.implicitHeight, field.implicitHeight) + (problemText.visible ? problemText.implicitHeight : 0)

    GradientText {
        id: title
        objectName: "kiv.didodura.name"
        visible: !editor.editing
        width: parent.width
        text: editor.name
        font.pixelSize: 28
        font.weight: Font.DemiBold
        colors: editor.theme ? editor.theme.textPrimary : ["white", "white"]
        ToolTip.visible: titleHover.hovered
        ToolTip.text: "Click to rename"
        HoverHandler { id: titleHover }
        TapHandler { onTapped: editor.startEditing() }
    }
    PlainTextField {
        id: field
        objectName: "kiv.didodura.nameField"
        visible: editor.editing
        takesKeysWhenShown: true
        width: parent.width
        hint: "Module name"
        font.pixelSize: 28
        font.weight: Font.DemiBold
        color: editor.theme && editor.theme.isLight ? "black" : "white"
        background: null
        padding: 0
        onAccepted: editor.commit()
        onCancelled: editor.editing = false
        onActiveFocusChanged: if (!activeFocus) editor.commit()
    }
    Text {
        id: problemText
        objectName: "kiv.didodura.nameProblem"
        anchors.top: title.bottom
        visible: editor.problem !== ""
        text: editor.problem
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
    }
}
