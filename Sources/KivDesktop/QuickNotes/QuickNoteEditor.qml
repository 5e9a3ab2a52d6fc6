import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The sheet's right column: the selected note's title and body, each
// change handed to the store; "Select a note" while none is.
Item {
    id: editor

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color ink: theme && theme.isLight ? "black" : "white"

    // The texts start from the note each time another one is selected;
    // while it stays selected, the fields keep what is typed.
    function load() {
        if (!model)
            return
        title.text = model.currentTitle
        body.text = model.currentBody
    }

    objectName: "kiv.quicknotes.editor"
    Component.onCompleted: load()

    Connections {
        target: editor.model
        function onSelectionChanged() { editor.load() }
        // Once the new note's fields show.
        function onNoteCreated() { Qt.callLater(function () { title.forceActiveFocus() }) }
    }

    Column {
        objectName: "kiv.quicknotes.placeholder"
        visible: !editor.model || !editor.model.hasCurrent
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "note.text"; size: 32; color: editor.secondary }
        Text { text: "Select a note"; font.pixelSize: 12; color: editor.secondary }
    }

    Column {
        visible: editor.model && editor.model.hasCurrent
        anchors.fill: parent

        TextField {
            id: title
            objectName: "kiv.quicknotes.titleField"
            width: parent.width
            leftPadding: 14
            rightPadding: 14
            topPadding: 14
            bottomPadding: 6
            placeholderText: "Title"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            background: null
            color: editor.ink
            onTextEdited: editor.model.editTitle(text)
        }
        Text {
            leftPadding: 14
            bottomPadding: 6
            text: editor.model ? editor.model.currentStamp : ""
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.family: "monospace"
            color: editor.secondary
        }
        Rectangle { width: parent.width; height: 1; color: editor.theme ? editor.theme.cardStroke : "gray" }
        ScrollView {
            width: parent.width
            height: editor.height - y
            TextArea {
                id: body
                objectName: "kiv.quicknotes.bodyField"
                textFormat: TextEdit.PlainText
                leftPadding: 10
                rightPadding: 10
                topPadding: 8
                bottomPadding: 8
                font.pixelSize: 13
                wrapMode: TextArea.Wrap
                background: null
                color: editor.ink
                onTextChanged: if (editor.model && editor.model.hasCurrent) editor.model.editBody(text)
            }
        }
    }
}
