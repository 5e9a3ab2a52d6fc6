import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Workbench

// The Chats app's right pane: the selected conversation read from the store
// under its header, or, once the workbench chat holds it, that chat's live
// messages; with nothing selected the workbench's current chat, or a note to
// pick one.
Item {
    id: pane

    required property Theme theme
    required property QtObject viewModel
    property bool showHistory: true
    // Room the header leaves at its trailing end for what stands over it.
    property real trailingClearance: 0
    // Height of what stands over the pane's leading corner (the history and
    // new-chat buttons): the headerless live transcript starts below it.
    property real leadingChromeHeight: 0

    readonly property QtObject chatVM: viewModel.chatVM
    readonly property bool hasSelection: viewModel.hasSelectedConversation
    readonly property color secondary: theme.textSecondary
    readonly property string state_: hasSelection
        ? (viewModel.isLive && chatVM ? "live" : viewModel.transcriptError !== "" ? "error" : viewModel.transcript.length === 0 ? "loading" : "loaded")
        : chatVM && liveCount.count > 0 ? "workbench" : "empty"

    objectName: "kiv.chats.pane"

    // How many messages the workbench chat holds, to choose between its live
    // list and the empty note.
    TranscriptFollower {
        id: liveCount
        model: pane.chatVM ? pane.chatVM.messages : null
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: pane.hasSelection

        // Right-aligned: the resume button, the title over the agent, and the
        // avatar; clear of the two buttons over the leading corner.
        Item {
            id: header
            objectName: "kiv.chats.header"
            readonly property real leadingClearance: 100
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(titles.height, 32) + 28

            AgentOrbView {
                id: avatar
                objectName: "kiv.chats.header.avatar"
                readonly property string shownAgent: pane.viewModel.selectedAgentID !== "" ? pane.viewModel.selectedAgentID : "unknown"
                anchors { right: parent.right; rightMargin: 18 + pane.trailingClearance; verticalCenter: parent.verticalCenter }
                width: 32
                height: 32
                agentID: shownAgent
                styleID: OrbKit.defaultStyle(shownAgent)
                color: pane.viewModel.avatarColor(shownAgent)
                isActive: false
            }
            Column {
                id: titles
                anchors { right: avatar.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                width: Math.max(0, Math.min(Math.max(title.implicitWidth, agent.visible ? agent.implicitWidth : 0),
                    header.width - header.leadingClearance - 18 - pane.trailingClearance - 42 - resume.width - 10))
                spacing: 2
                Text {
                    id: title
                    objectName: "kiv.chats.header.title"
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: pane.viewModel.selectedTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font { pixelSize: 15; weight: Font.DemiBold }
                    color: pane.theme.textPrimary[0]
                }
                Text {
                    id: agent
                    objectName: "kiv.chats.header.agent"
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    visible: pane.viewModel.selectedAgentID !== ""
                    text: pane.viewModel.selectedAgentName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font { pixelSize: 11; family: "monospace" }
                    color: pane.secondary
                }
            }
            Rectangle {
                id: resume
                objectName: "kiv.chats.resume"
                readonly property string help: "Continue this chat in the workbench"
                anchors { right: titles.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                width: resumeLabel.implicitWidth + 20
                height: 24
                radius: 12
                color: pane.theme.cardBackground
                border.color: pane.theme.cardStroke
                border.width: 1
                Accessible.role: Accessible.Button
                Accessible.name: "Resume"
                Text {
                    id: resumeLabel
                    anchors.centerIn: parent
                    text: "Resume"
                    textFormat: Text.PlainText
                    font { pixelSize: 11; weight: Font.Medium }
                    color: pane.secondary
                }
                HoverHandler { id: resumeHover }
                MouseArea { anchors.fill: parent; onClicked: pane.viewModel.resume(pane.viewModel.selectedID) }
                PlainToolTip {
                    visible: resumeHover.hovered
                    delay: 0
                    text: resume.help
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: pane.theme.cardStroke
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                anchors.fill: parent
                active: pane.state_ === "live"
                sourceComponent: liveList
            }
            Text {
                objectName: "kiv.chats.transcriptError"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 48)
                visible: pane.state_ === "error"
                text: pane.viewModel.transcriptError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "red")
            }
            BusyIndicator {
                objectName: "kiv.chats.transcriptLoading"
                anchors.centerIn: parent
                scale: 0.8
                running: pane.state_ === "loading"
                visible: running
            }
            ListView {
                id: stored
                objectName: "kiv.chats.storedTranscript"
                anchors.fill: parent
                visible: pane.state_ === "loaded"
                clip: true
                spacing: 14
                leftMargin: 24
                rightMargin: 24
                topMargin: 18
                bottomMargin: 18
                boundsBehavior: Flickable.StopAtBounds
                model: visible ? pane.viewModel.transcript : []
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                onCountChanged: Qt.callLater(positionViewAtEnd)
                header: Text {
                    objectName: "kiv.chats.earlierOmitted"
                    width: stored.width - 48
                    height: visible ? implicitHeight + 14 : 0
                    visible: pane.viewModel.earlierOmitted
                    text: "Earlier messages not shown."
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 11
                    color: pane.secondary
                }
                // Turns of this chat that wait in the kept file, not here yet.
                footer: Text {
                    objectName: "kiv.chats.keptNotice"
                    width: stored.width - 48
                    height: visible ? implicitHeight + 14 : 0
                    visible: pane.viewModel.keptNotice !== ""
                    topPadding: 14
                    text: "\u26A0\uFE0F " + pane.viewModel.keptNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: pane.secondary
                }
                delegate: ChatsTranscriptBubble {
                    required property var modelData
                    objectName: "kiv.chats.storedBubble." + modelData.id
                    width: stored.width - 48
                    theme: pane.theme
                    isUser: modelData.isUser
                    label: modelData.label
                    text: modelData.text
                }
            }
        }
    }

    Loader {
        objectName: "kiv.chats.workbenchTranscript"
        anchors.fill: parent
        anchors.topMargin: pane.leadingChromeHeight
        active: pane.state_ === "workbench"
        sourceComponent: liveList
    }

    ColumnLayout {
        objectName: "kiv.chats.emptyPane"
        anchors.centerIn: parent
        visible: pane.state_ === "empty"
        spacing: 10
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "text.bubble"
            size: 44
            color: pane.secondary
        }
        Text {
            objectName: "kiv.chats.emptyPane.title"
            Layout.alignment: Qt.AlignHCenter
            text: "Pick a chat"
            textFormat: Text.PlainText
            font { pixelSize: 16; weight: Font.Medium }
            color: pane.secondary
        }
        Text {
            objectName: "kiv.chats.emptyPane.hint"
            Layout.alignment: Qt.AlignHCenter
            text: pane.showHistory ? "Click a conversation in the rail to read it here." : "Open the chat history to pick a conversation."
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: pane.secondary
        }
        // A conversation file that could not be read was set aside: where it
        // went and the backup its chats are in.
        Text {
            objectName: "kiv.chats.setAsideNotice"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, pane.width - 64)
            Layout.topMargin: 8
            visible: pane.viewModel.setAsideNotice !== ""
            text: "\u26A0\uFE0F " + pane.viewModel.setAsideNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: pane.secondary
        }
    }

    // The workbench chat's own messages, followed by reference: appending a
    // message scrolls to it, a reply growing token by token does not.
    Component {
        id: liveList
        ListView {
            id: live
            objectName: "kiv.chats.liveTranscript"
            clip: true
            spacing: 14
            leftMargin: 24
            rightMargin: 24
            topMargin: 18
            bottomMargin: 18
            boundsBehavior: Flickable.StopAtBounds
            model: pane.chatVM ? pane.chatVM.messages : null
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Component.onCompleted: positionViewAtEnd()
            onCountChanged: Qt.callLater(scrollToLast)
            // Turns of this chat the conversation store has not taken yet, and why.
            footer: Text {
                objectName: "kiv.chats.storeNotice"
                readonly property string notice: pane.chatVM && pane.chatVM.storeNotice ? pane.chatVM.storeNotice : ""
                width: live.width - 48
                height: visible ? implicitHeight + 14 : 0
                visible: notice !== ""
                topPadding: 14
                text: "\u26A0\uFE0F " + notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: pane.secondary
            }

            function scrollToLast() {
                if (count === 0)
                    return
                follow.stop()
                var from = contentY
                positionViewAtEnd()
                var to = contentY
                if (from === to)
                    return
                contentY = from
                follow.from = from
                follow.to = to
                follow.start()
            }
            NumberAnimation {
                id: follow
                target: live
                property: "contentY"
                duration: 180
                easing.type: Easing.OutQuad
            }

            delegate: ChatsTranscriptBubble {
                required property var model
                objectName: "kiv.chats.liveBubble." + model.messageId
                width: live.width - 48
                theme: pane.theme
                isUser: model.role === "user"
                label: pane.viewModel.liveLabel(model.role, model.speakerName || "")
                text: pane.viewModel.liveText(model.content, model.isStreaming)
            }
        }
    }
}
