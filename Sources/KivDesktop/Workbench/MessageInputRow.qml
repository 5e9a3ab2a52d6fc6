import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.Workbench

// The workbench's bottom line: the toolbar toggle, the paperclip, the
// message field (Return sends, Shift+Return breaks the line), Send, and the
// microphone and speaker toggles; the pending attachments as chips above,
// and a level meter in the field while the voice listens. Files dropped on
// the row or picked with the paperclip join the pending attachments.
Item {
    id: inputRow

    required property QtObject model
    required property QtObject workbench
    property string draft: ""
    readonly property QtObject voice: model.voice
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool canSend: model.canSend(draft) || (model.pendingCount > 0)
    readonly property bool isDropTargeted: dropTarget.targeted
    readonly property alias field: field
    // Made at the paperclip's first click.
    readonly property var filePicker: filePickerLoader.item
    readonly property color primary: theme.textPrimary[0]

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }
    function submit() {
        if (model.submit(draft))
            draft = ""
    }
    // The panel does not take the keyboard on its own: a press in the field
    // asks for it, and once the panel lets it go it refuses it again.
    property bool tookKeyboard: false
    function takeKeyboard() {
        var window = Window.window
        if (window && (window.flags & Qt.WindowDoesNotAcceptFocus)) {
            window.flags = window.flags & ~Qt.WindowDoesNotAcceptFocus
            tookKeyboard = true
            window.requestActivate()
        }
        field.forceActiveFocus()
    }
    function takeKeyboardIfWanted() {
        if (inputRow.model.wantsKeyboard && Window.window && Window.window.visible && inputRow.visible) {
            inputRow.model.keyboardTaken()
            takeKeyboard()
        }
    }
    Component.onCompleted: Qt.callLater(takeKeyboardIfWanted)
    onVisibleChanged: takeKeyboardIfWanted()
    Connections {
        target: inputRow.model
        function onWantsKeyboardChanged() { inputRow.takeKeyboardIfWanted() }
    }
    Connections {
        target: inputRow.Window.window
        function onVisibleChanged() { inputRow.takeKeyboardIfWanted() }
        function onActiveChanged() {
            var window = inputRow.Window.window
            if (inputRow.tookKeyboard && !window.active) {
                inputRow.tookKeyboard = false
                window.flags = window.flags | Qt.WindowDoesNotAcceptFocus
            }
        }
    }

    objectName: "kiv.workbench.inputRow"
    implicitHeight: Math.max(56, column.implicitHeight + 20)

    Loader {
        id: filePickerLoader
        active: false
        source: "AttachFilesDialog.qml"
    }
    Connections {
        target: filePickerLoader.item
        function onAccepted() { inputRow.model.attachFiles(filePickerLoader.item.selectedFiles) }
    }
    function openFilePicker() {
        filePickerLoader.active = true
        filePickerLoader.item.open()
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; leftMargin: 22; rightMargin: 22; verticalCenter: parent.verticalCenter }
        spacing: 6

        Flickable {
            objectName: "attachmentStrip"
            visible: inputRow.model.pendingCount > 0
            width: parent.width
            height: visible ? chips.implicitHeight : 0
            contentWidth: chips.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: chips
                spacing: 6
                Repeater {
                    model: inputRow.model.chips
                    delegate: AttachmentChip {
                        required property var modelData
                        objectName: "chip_" + modelData.id
                        attachment: modelData
                        onRemoved: inputRow.model.removeAttachment(modelData.id)
                    }
                }
            }
        }

        Row {
            id: controls
            width: parent.width
            spacing: 8

            Item {
                id: toolbarToggle
                objectName: "toolbarToggle"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                readonly property string help: inputRow.workbench.chromeExpanded ? "Hide toolbar" : "Show toolbar"
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "chevron.down"
                    size: 12
                    rotation: inputRow.workbench.chromeExpanded ? 0 : 180
                    color: inputRow.faded(inputRow.primary, 0.55)
                }
                MouseArea {
                    id: caretArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: inputRow.workbench.chromeExpanded = !inputRow.workbench.chromeExpanded
                }
                PlainToolTip {
                    visible: caretArea.containsMouse
                    delay: 600
                    text: toolbarToggle.help
                }
            }

            Item {
                id: paperclip
                objectName: "paperclip"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                readonly property string help: "Attach files (drop here too)"
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "paperclip"
                    size: 14
                    color: inputRow.faded(inputRow.primary, 0.55)
                }
                MouseArea {
                    id: clipArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: inputRow.openFilePicker()
                }
                PlainToolTip {
                    visible: clipArea.containsMouse
                    delay: 600
                    text: paperclip.help
                }
            }

            Rectangle {
                id: fieldBox
                objectName: "fieldBox"
                anchors.verticalCenter: parent.verticalCenter
                width: controls.width - 4 * 8 - 22 - 22 - 28 - 28 - 28
                height: Math.min(field.implicitHeight, field.lineHeight * 8 + 16)
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: inputRow.theme.cardStroke

                ScrollView {
                    id: scroller
                    anchors.fill: parent
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    TextArea {
                        id: field
                        objectName: "messageField"
                        readonly property real lineHeight: font.pixelSize * 1.3
                        placeholderText: "Message"
                        text: inputRow.draft
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        background: null
                        leftPadding: 12
                        rightPadding: inputRow.voice && inputRow.voice.isListening ? 48 : 12
                        topPadding: 8
                        bottomPadding: 8
                        font.pixelSize: 13
                        color: inputRow.primary
                        placeholderTextColor: inputRow.theme.textSecondary
                        // The caret blinks for a while after the text, the caret
                        // or the focus last moved, then stands lit: a blink at
                        // rest would draw the whole window twice a second. At
                        // rest the field's own cursor, whose blink redraws the
                        // field, is off; this one stands in for it.
                        cursorDelegate: Rectangle {
                            id: caret
                            readonly property int restAfterBlinks: 20
                            property int blinksLeft: restAfterBlinks
                            property bool lit: true
                            function wake() {
                                lit = true
                                blinksLeft = restAfterBlinks
                                field.cursorVisible = field.activeFocus
                            }
                            objectName: "messageFieldCaret"
                            width: 1
                            color: inputRow.primary
                            visible: field.activeFocus && !field.readOnly && lit
                            Timer {
                                objectName: "messageFieldCaretBlink"
                                interval: Math.max(1, Qt.styleHints.cursorFlashTime / 2)
                                repeat: true
                                running: field.activeFocus && caret.blinksLeft > 0 && Qt.styleHints.cursorFlashTime > 0
                                onTriggered: {
                                    caret.lit = !caret.lit
                                    caret.blinksLeft -= 1
                                    if (caret.blinksLeft === 0)
                                        field.cursorVisible = false
                                }
                            }
                            Connections {
                                target: field
                                function onCursorPositionChanged() { caret.wake() }
                                function onTextChanged() { caret.wake() }
                                function onActiveFocusChanged() { caret.wake() }
                            }
                        }
                        HoverHandler { id: fieldHover }
                        PlainToolTip {
                            objectName: "messageFieldHelp"
                            visible: fieldHover.hovered
                            delay: 1200
                            text: "Return sends, Shift+Return starts a new line. Escape, or sending a new message, ends the reply in progress."
                        }
                        Behavior on rightPadding { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                        // The draft is set, never the text, so the text keeps
                        // following the draft (a send empties both).
                        onTextChanged: {
                            var limited = inputRow.model.limitedDraft(text)
                            if (inputRow.draft !== limited)
                                inputRow.draft = limited
                        }
                        Keys.onReturnPressed: function (event) {
                            if (event.modifiers & Qt.ShiftModifier) {
                                event.accepted = false
                                return
                            }
                            inputRow.submit()
                        }
                        Keys.onEnterPressed: function (event) {
                            if (event.modifiers & Qt.ShiftModifier) {
                                event.accepted = false
                                return
                            }
                            inputRow.submit()
                        }
                        Keys.onEscapePressed: function (event) {
                            event.accepted = inputRow.model.stopReply()
                        }
                        TapHandler { onPressedChanged: if (pressed) inputRow.takeKeyboard() }
                    }
                }

                MicWaveform {
                    objectName: "micWaveform"
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    width: 36
                    height: 16
                    source: inputRow.model
                    color: inputRow.theme.dotColor
                    visible: opacity > 0
                    opacity: inputRow.voice && inputRow.voice.isListening ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                    Accessible.name: "Microphone input level"
                }
            }

            Item {
                objectName: "sendButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                enabled: inputRow.canSend
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "arrow.up.circle.fill"
                    size: 28
                    color: inputRow.canSend ? inputRow.primary : inputRow.faded(inputRow.theme.textSecondary, 0.85)
                }
                MouseArea {
                    id: sendArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: inputRow.submit()
                }
                ToolTip.visible: sendArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: "Send"
            }

            Repeater {
                model: ["mic", "speaker"]
                delegate: Item {
                    id: muteToggle
                    required property string modelData
                    readonly property bool isMic: modelData === "mic"
                    readonly property bool muted: inputRow.voice ? (isMic ? inputRow.voice.isMicMuted : inputRow.voice.isSpeakerMuted) : false
                    readonly property bool active: inputRow.voice && !muted && (isMic ? inputRow.voice.isListening : inputRow.voice.isSpeaking)
                    readonly property string symbol: isMic ? (muted ? "mic.slash.fill" : "mic.fill")
                        : muted ? "speaker.slash.fill" : active ? "speaker.wave.2.fill" : "speaker.fill"
                    readonly property string micNotice: isMic && inputRow.voice ? inputRow.voice.micNotice : ""
                    readonly property string help: isMic ? (muted ? (micNotice || "Unmute mic") : "Mute mic") : (muted ? "Unmute speaker" : "Mute speaker")
                    objectName: modelData + "Toggle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    Accessible.name: isMic ? (muted ? "Unmute microphone" : "Mute microphone") : help
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: parent.active ? inputRow.theme.dotColor : parent.muted ? Qt.rgba(1, 0.23, 0.19, 0.18) : inputRow.faded(inputRow.primary, 0.12)
                        border.width: parent.active ? 0 : 1
                        border.color: parent.muted ? Qt.rgba(1, 0.23, 0.19, 0.55) : inputRow.faded(inputRow.primary, 0.35)
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: parent.symbol
                        size: 13
                        color: parent.active ? ThemeKit.inkOn(inputRow.theme.dotColor) : parent.muted ? Qt.rgba(1, 0.23, 0.19, 0.9) : inputRow.faded(inputRow.primary, 0.95)
                    }
                    MouseArea {
                        id: toggleArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: parent.isMic ? inputRow.voice.toggleListening() : inputRow.voice.toggleSpeaking()
                    }
                    PlainToolTip {
                        visible: toggleArea.containsMouse
                        delay: 600
                        text: muteToggle.help
                    }
                }
            }
        }

        Text {
            objectName: "inputNotice"
            width: parent.width
            wrapMode: Text.Wrap
            visible: text !== ""
            // The row's own notice, or why the microphone stayed off.
            text: inputRow.model.notice || (inputRow.voice ? inputRow.voice.micNotice : "")
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: inputRow.theme.textSecondary
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: inputRow.theme.radiusStandard
        color: "transparent"
        border.width: inputRow.isDropTargeted ? 2 : 0
        border.color: inputRow.isDropTargeted ? inputRow.theme.dotColor : "transparent"
        Behavior on border.width { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }

    WorkbenchDropTarget {
        id: dropTarget
        objectName: "kiv.workbench.inputDrop"
        anchors.fill: parent
    }
}
