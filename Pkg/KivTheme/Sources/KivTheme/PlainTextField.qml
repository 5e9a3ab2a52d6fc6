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
    // While it holds them, Escape is the field's own: it cancels the field
    // (`cancelled`), and the window's shortcuts (a sheet's Escape) wait.
    property bool takesKeysWhenShown: false

    signal cancelled

    function claimKeys() {
        if (takesKeysWhenShown && visible && enabled && Window.window !== null && !activeFocus)
            forceActiveFocus(Qt.OtherFocusReason)
    }
    function keysFellToWindow() {
        const holder = Window.activeFocusItem
        return holder === null || holder === Window.contentItem || holder === Window.window.contentItem
            || holder.floatingPanelCard === true
    }
    // The keys go back to the sheet that holds the field, before whatever
    // the commit or cancel rebuilds takes the field away: a field destroyed
    // while it holds them leaves them to the window, and from there to the
    // next control in line.
    function handBackKeys() {
        if (!activeFocus)
            return
        for (var at = parent; at; at = at.parent)
            if (at.floatingPanelCard === true) {
                at.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        focus = false
    }

    Component.onCompleted: Qt.callLater(claimKeys)
    onVisibleChanged: visible ? Qt.callLater(claimKeys) : handBackKeys()
    Keys.onShortcutOverride: event => event.accepted = takesKeysWhenShown && event.key === Qt.Key_Escape
    Keys.onEscapePressed: event => {
        if (!takesKeysWhenShown) {
            event.accepted = false
            return
        }
        cancelled()
        handBackKeys()
    }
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
