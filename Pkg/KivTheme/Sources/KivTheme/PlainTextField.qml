import QtQuick
import QtQuick.Controls

// A text field whose hint may come from outside (a chat's title, a name
// the person typed): the style draws `placeholderText` through a text that
// reads one that looks like markup as rich text, which would draw it bold
// or fetch the images it names. This field draws `hint` as its characters
// where the style draws its placeholder, and leaves `placeholderText` empty.
TextField {
    id: field

    property string hint: ""
    // A field that appears at a person's request (a rename, a new folder)
    // holds the keyboard from the moment it shows. A menu that closes after
    // it appeared hands the keys back to the window, not to the field, so
    // while the field shows it takes them back whenever they fall there.
    property bool takesKeysWhenShown: false

    function claimKeys() {
        if (takesKeysWhenShown && visible && enabled && Window.window !== null && !activeFocus)
            forceActiveFocus(Qt.OtherFocusReason)
    }
    function keysFellToWindow() {
        const holder = Window.activeFocusItem
        return holder === null || holder === Window.contentItem || holder === Window.window.contentItem
    }

    Component.onCompleted: Qt.callLater(claimKeys)
    onVisibleChanged: if (visible) Qt.callLater(claimKeys)
    Connections {
        target: field.takesKeysWhenShown && field.visible ? field.Window.window : null
        function onActiveFocusItemChanged() {
            if (field.keysFellToWindow())
                Qt.callLater(field.claimKeys)
        }
    }

    Text {
        objectName: "hint"
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        visible: field.length === 0 && field.preeditText === ""
        text: field.hint
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        elide: Text.ElideRight
        horizontalAlignment: field.horizontalAlignment
        verticalAlignment: field.verticalAlignment
        renderType: field.renderType
    }
}
