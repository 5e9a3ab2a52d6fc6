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
    // While it holds them, every key is the field's own: Return ends it
    // (`accepted`), Escape cancels it (`cancelled`), and every shortcut of
    // its sheet, its window and the application (Escape, Ctrl+N, Ctrl+W)
    // waits until the field ends.
    property bool takesKeysWhenShown: false

    // A field that stays on the screen when it ends (a search): Escape in
    // it empty is not its own, so the sheet or window it stands in closes.
    property bool staysShown: false
    readonly property bool escapeIsOwn: takesKeysWhenShown && !(staysShown && length === 0 && preeditText === "")

    // Escape lets the keys go until the field shows again or is clicked:
    // a search that stays on the screen keeps no hold on a window that
    // Escape would then close.
    property bool holdsKeys: true

    signal cancelled

    function claimKeys() {
        if (takesKeysWhenShown && holdsKeys && visible && enabled && Window.window !== null && !activeFocus)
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
    onVisibleChanged: {
        holdsKeys = true
        visible ? Qt.callLater(claimKeys) : handBackKeys()
    }
    onActiveFocusChanged: if (activeFocus) holdsKeys = true
    // The keys a field edits its text with, which it handles itself.
    function editsText(event) {
        const editing = [StandardKey.Copy, StandardKey.Cut, StandardKey.Paste, StandardKey.SelectAll, StandardKey.Undo, StandardKey.Redo,
                         StandardKey.DeleteStartOfWord, StandardKey.DeleteEndOfWord, StandardKey.MoveToNextWord, StandardKey.MoveToPreviousWord,
                         StandardKey.SelectNextWord, StandardKey.SelectPreviousWord, StandardKey.MoveToStartOfLine, StandardKey.MoveToEndOfLine,
                         StandardKey.SelectStartOfLine, StandardKey.SelectEndOfLine, StandardKey.MoveToStartOfDocument,
                         StandardKey.MoveToEndOfDocument, StandardKey.SelectStartOfDocument, StandardKey.SelectEndOfDocument]
        return editing.some(key => event.matches(key))
            || [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down, Qt.Key_Home, Qt.Key_End, Qt.Key_Backspace, Qt.Key_Delete,
                Qt.Key_Insert, Qt.Key_Control, Qt.Key_Meta, Qt.Key_Shift].includes(event.key)
    }
    // A field that stays (a search) is part of its view: its window's and
    // the application's shortcuts act from it, all but an Escape it takes.
    Keys.onShortcutOverride: event => event.accepted = takesKeysWhenShown && (event.key === Qt.Key_Escape ? escapeIsOwn : !staysShown)
    // A shortcut key the field does not edit with stops here: the sheet
    // or view that holds the field answers none of its keys (a note for
    // Ctrl+N) while the field has them.
    Keys.onPressed: event => {
        event.accepted = takesKeysWhenShown && !staysShown && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0 && !editsText(event)
    }
    Keys.onEscapePressed: event => {
        if (!escapeIsOwn) {
            event.accepted = false
            return
        }
        holdsKeys = false
        cancelled()
        handBackKeys()
    }
    Connections {
        target: field.takesKeysWhenShown && field.visible ? field.Window.window : null
        function onActiveFocusItemChanged() {
            if (field.keysFellToWindow())
                Qt.callLater(field.claimKeys)
        }
        function onVisibleChanged() {
            if (field.Window.window.visible)
                field.holdsKeys = true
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
