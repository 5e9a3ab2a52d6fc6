import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Chat

// The messages of one chat session as bubbles, kept at the newest message
// while a reply streams in. Holds no state of its own but the scroll position.
Item {
    id: transcript

    // A ChatViewModel; its `messages` list is shown.
    property var viewModel
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property alias list: list

    // Scrolls so the last row sits at the bottom edge, with the theme's quick
    // motion; nothing when the list is empty.
    function scrollToBottom() {
        if (list.count === 0)
            return
        scroll.stop()
        var from = list.contentY
        list.positionViewAtEnd()
        var to = list.contentY
        if (from === to)
            return
        list.contentY = from
        scroll.from = from
        scroll.to = to
        scroll.start()
    }

    ListView {
        id: list
        objectName: "transcriptList"
        anchors.fill: parent
        topMargin: 12
        bottomMargin: 12
        leftMargin: 12
        rightMargin: 12
        spacing: 5
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: transcript.viewModel ? transcript.viewModel.messages : null
        ScrollIndicator.vertical: ScrollIndicator { active: true }

        delegate: MessageBubble {
            objectName: "bubble_" + model.messageId
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            messageId: model.messageId
            role: model.role
            content: model.content
            isStreaming: model.isStreaming
            agentName: model.speakerName
            status: model.status
            toolCalls: model.toolCalls
            installOffers: model.installOffers
        }

        NumberAnimation {
            id: scroll
            target: list
            property: "contentY"
            duration: transcript.theme.quickMotionMs
            easing.type: Easing.OutQuad
            // Rows measured while the list moved can shift the end a little.
            onFinished: list.positionViewAtEnd()
        }
    }

    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onRowsInserted(parent, first, last) {
            if (last === list.model.rowCount() - 1)
                Qt.callLater(transcript.scrollToBottom)
        }
        function onModelReset() { Qt.callLater(transcript.scrollToBottom) }
        function onDataChanged(topLeft, bottomRight) {
            if (bottomRight.row === list.model.rowCount() - 1)
                Qt.callLater(transcript.scrollToBottom)
        }
    }
}
