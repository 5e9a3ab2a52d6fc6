import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.Desktop

// The walkie-talkie's floating window: the agent's orb with the mute and
// close buttons and the active agent's name, which opens the list of every
// agent as the bar's picker does, the agent's latest reply (or the phrase ticker while one
// streams) and a field of one to four lines. Frameless; the controller
// places, fades, shows and hides it.
Window {
    id: window

    required property QtObject controller
    required property QtObject theme
    required property QtObject avatar
    required property QtObject agents

    readonly property color primary: theme.isLight ? "black" : "white"
    readonly property QtObject chat: controller.chat
    readonly property QtObject voice: controller.voice
    readonly property bool bothMuted: voice.isMicMuted && voice.isSpeakerMuted

    function tint(alpha) { return Qt.rgba(primary.r, primary.g, primary.b, alpha) }

    objectName: "kiv.walkieTalkie"
    title: "Walkie-Talkie"
    color: "transparent"
    ThemeEnvironment.theme: theme

    onVisibleChanged: {
        if (visible) {
            avatar.startPolling()
            focusLater.restart()
        } else {
            avatar.stopPolling()
        }
    }
    Timer { id: focusLater; interval: 50; onTriggered: field.forceActiveFocus() }

    Shortcut { sequences: ["Escape", "Ctrl+W"]; context: Qt.WindowShortcut; onActivated: window.controller.close() }
    Shortcut { sequence: "Ctrl+."; context: Qt.WindowShortcut; onActivated: window.controller.interrupt() }
    Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter"]; context: Qt.WindowShortcut; onActivated: window.controller.sendTyped() }

    Rectangle {
        id: backdrop
        objectName: "kiv.walkieTalkie.backdrop"
        anchors.fill: parent
        radius: 18
        color: ThemeKit.backdropTint(13, window.theme.appearance)
        border.width: 1
        border.color: window.theme.cardStroke
        clip: true

        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            readonly property real half: (window.height - 24 - spacing) * 0.5

            Item {
                id: avatarSection
                width: parent.width
                height: content.half

                AgentOrbView {
                    objectName: "kiv.walkieTalkie.orb"
                    anchors.centerIn: parent
                    width: Math.min(parent.width, parent.height)
                    height: width
                    styleID: window.avatar.styleID
                    color: window.avatar.color
                    agentID: window.avatar.agentID
                    isActive: true
                }
                // Dragging anywhere on the orb moves the window.
                MouseArea {
                    anchors.fill: parent
                    onPressed: window.startSystemMove()
                }

                Row {
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 8

                    WalkieTalkieButton {
                        objectName: "kiv.walkieTalkie.mute"
                        symbol: window.bothMuted ? "speaker.slash.fill" : "speaker.wave.2.fill"
                        symbolColor: window.bothMuted ? Qt.rgba(1, 0, 0, 0.9) : window.tint(0.85)
                        fill: window.bothMuted ? Qt.rgba(1, 0, 0, 0.18) : window.tint(0.12)
                        radius: 5
                        help: window.bothMuted ? "Unmute audio (mic + speaker)" : "Mute audio (mic + speaker)"
                        onClicked: window.controller.toggleAudio()
                    }
                    Item {
                        id: agentPicker
                        objectName: "kiv.walkieTalkie.agentPicker"
                        readonly property bool hasAgents: window.agents.hasAgents
                        width: parent.width - 44
                        height: 22
                        // A chip of its own, so the name reads over the orb.
                        Rectangle {
                            objectName: "kiv.walkieTalkie.agentPicker.chip"
                            anchors.centerIn: agentRow
                            width: agentRow.width + 16
                            height: agentRow.height + 6
                            radius: height / 2
                            color: window.theme.isLight ? Qt.rgba(1, 1, 1, 0.88) : Qt.rgba(0, 0, 0, 0.72)
                        }
                        Row {
                            id: agentRow
                            anchors.centerIn: parent
                            spacing: 3
                            NameText {
                                id: agentName
                                objectName: "kiv.walkieTalkie.agentPicker.label"
                                anchors.verticalCenter: parent.verticalCenter
                                // A long name the person typed is cut with "…", never over the buttons.
                                width: Math.min(implicitWidth, agentPicker.width - 24)
                                // The picker's help names the whole agent.
                                wholeNameTip: false
                                text: agentPicker.hasAgents ? window.agents.agentLabel : "No agents"
                                font.pixelSize: 12
                                font.bold: true
                                color: window.tint(agentPicker.hasAgents ? 0.9 : 0.55)
                            }
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: agentPicker.hasAgents
                                name: "chevron.down"
                                size: 7
                                color: window.tint(0.5)
                            }
                        }
                        MouseArea {
                            id: agentArea
                            anchors.fill: agentRow
                            hoverEnabled: true
                            onClicked: if (agentPicker.hasAgents) agentMenu.popup(agentRow, (agentRow.width - agentMenu.width) / 2, agentRow.height + 6)
                        }
                        PlainToolTip {
                            visible: agentArea.containsMouse && !agentMenu.visible
                            delay: 600
                            text: agentPicker.hasAgents ? window.agents.agentHelp : "No agents available — check Settings → Agents."
                        }
                        PlainMenu {
                            id: agentMenu
                            objectName: "kiv.walkieTalkie.agentMenu"
                            theme: window.theme
                            width: Math.min(implicitWidth, window.width - 24)
                            Repeater {
                                model: window.agents.agentItems
                                delegate: MenuItem {
                                    required property var modelData
                                    objectName: "kiv.walkieTalkie.agentMenu.item"
                                    contentItem: Row {
                                        spacing: 6
                                        Text {
                                            // A long name is cut with "…" within the window.
                                            width: Math.min(implicitWidth, window.width - 72)
                                            elide: Text.ElideRight
                                            text: modelData.text
                                            textFormat: Text.PlainText
                                            font.pixelSize: 13
                                            color: window.primary
                                        }
                                        Text {
                                            visible: modelData.checked
                                            text: "✓"
                                            font.pixelSize: 13
                                            color: window.primary
                                        }
                                    }
                                    onTriggered: window.agents.selectAgent(modelData.index)
                                }
                            }
                            MenuItem {
                                objectName: "kiv.walkieTalkie.agentMenu.more"
                                visible: window.agents.unshownAgents > 0
                                height: visible ? implicitHeight : 0
                                enabled: false
                                contentItem: Text {
                                    text: window.agents.unshownAgents + " more in the Agents app"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: window.primary
                                }
                            }
                        }
                    }
                    WalkieTalkieButton {
                        objectName: "kiv.walkieTalkie.close"
                        symbol: "xmark"
                        symbolColor: window.tint(0.75)
                        fill: window.tint(0.1)
                        radius: width / 2
                        help: "Close & disconnect (Ctrl+W or Esc)"
                        onClicked: window.controller.close()
                    }
                }
            }

            Column {
                width: parent.width
                height: content.half
                spacing: 10

                Rectangle {
                    objectName: "kiv.walkieTalkie.pane"
                    x: 2
                    width: parent.width - 4
                    height: parent.height - inputRow.height - parent.spacing - 2
                    radius: 12
                    color: window.tint(0.05)

                    Flickable {
                        id: pane
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        anchors.topMargin: 6
                        anchors.bottomMargin: 6
                        clip: true
                        contentWidth: width
                        contentHeight: shown.height
                        boundsBehavior: Flickable.StopAtBounds

                        // Follows the reply as it grows.
                        onContentHeightChanged: contentY = Math.max(0, contentHeight - height)

                        Item {
                            id: shown
                            width: pane.width
                            readonly property real talkHeight: window.controller.showsWhimsy ? whimsy.height + 8 : window.controller.hasReply ? bubble.height : placeholder.height
                            height: talkHeight + (storeNotice.visible ? storeNotice.height + 6 : 0)

                            StreamingWhimsy {
                                id: whimsy
                                objectName: "kiv.walkieTalkie.whimsy"
                                y: 4
                                width: parent.width
                                visible: window.controller.showsWhimsy
                            }
                            WalkieTalkieReplyBubble {
                                id: bubble
                                objectName: "kiv.walkieTalkie.bubble"
                                visible: !window.controller.showsWhimsy && window.controller.hasReply
                                width: parent.width - 24
                                text: window.controller.replyText
                                failed: window.controller.replyFailed
                                textColor: window.primary
                                fill: window.tint(0.08)
                            }
                            Text {
                                id: placeholder
                                objectName: "kiv.walkieTalkie.placeholder"
                                visible: !window.controller.showsWhimsy && !window.controller.hasReply
                                width: parent.width
                                text: "Talk to your agent without leaving your work."
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: window.theme.textSecondary
                            }
                            // Turns of this chat the conversation store has not taken yet, and why.
                            Text {
                                id: storeNotice
                                objectName: "kiv.walkieTalkie.storeNotice"
                                readonly property string notice: window.chat && window.chat.storeNotice ? window.chat.storeNotice : ""
                                visible: notice !== ""
                                y: shown.talkHeight + 6
                                width: parent.width
                                text: "\u26A0\uFE0F " + notice
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: window.theme.textSecondary
                            }
                        }
                    }
                }

                Row {
                    id: inputRow
                    x: 4
                    width: parent.width - 8
                    spacing: 10

                    WalkieTalkieButton {
                        objectName: "kiv.walkieTalkie.attach"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 28
                        symbolSize: 14
                        symbol: "paperclip"
                        symbolColor: window.tint(0.85)
                        fill: window.tint(0.1)
                        radius: 14
                        help: "Attach file"
                        onClicked: { attachDialog.active = true; attachDialog.item.open() }
                    }
                    Rectangle {
                        id: fieldFrame
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 28 - 28 - 2 * parent.spacing
                        height: Math.min(field.lineHeight * 4, Math.max(field.lineHeight, field.contentHeight)) + 22
                        radius: height / 2 > 22 ? 22 : height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: window.theme.cardStroke

                        TextArea {
                            id: field
                            objectName: "kiv.walkieTalkie.field"
                            readonly property real lineHeight: font.pixelSize * 1.3
                            anchors.fill: parent
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 11
                            bottomPadding: 11
                            background: null
                            placeholderText: "Message"
                            placeholderTextColor: window.theme.textSecondary
                            color: window.primary
                            font.pixelSize: 13
                            wrapMode: TextArea.Wrap
                            text: window.controller.input.text
                            textFormat: TextEdit.PlainText
                            onTextChanged: if (window.controller.input.text !== text) window.controller.input.text = text
                            // Return sends; Shift+Return starts a new line.
                            Keys.onReturnPressed: function (event) {
                                if (event.modifiers & Qt.ShiftModifier) {
                                    event.accepted = false
                                    return
                                }
                                window.controller.sendTyped()
                            }
                            Keys.onEnterPressed: function (event) { window.controller.sendTyped() }
                        }
                    }
                    WalkieTalkieButton {
                        objectName: "kiv.walkieTalkie.send"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 28
                        symbolSize: 22
                        symbol: "arrow.up.circle.fill"
                        symbolColor: window.theme.dotColor
                        fill: "transparent"
                        help: "Send (Ctrl+Return)"
                        enabled: window.controller.input.text.trim().length > 0
                        opacity: enabled ? 1 : 0.4
                        onClicked: window.controller.sendTyped()
                    }
                }
            }
        }
    }

    // Made at the attach button's first click.
    Loader {
        id: attachDialog
        active: false
        source: "WalkieAttachDialog.qml"
    }
    Connections {
        target: attachDialog.item
        function onAccepted() { window.controller.attachFile(String(attachDialog.item.selectedFile)) }
    }
}
