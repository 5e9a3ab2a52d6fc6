import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.AppKit
import Kiv.Desktop
import Kiv.Workbench

// The current chat as bubbles, a typing indicator while a reply is awaited,
// and an invisible bottom row whose being on screen pins the list to its
// end: while pinned, streamed text and resizes keep the end in view. The
// list is built anew whenever the drawer opens.
Item {
    id: transcript

    required property QtObject chatVM
    property bool isDrawerOpen: false
    // The user's name on their bubbles; "" shows "You".
    property string userName: ""
    property bool isPinnedToBottom: true
    readonly property alias follower: follower
    readonly property Item list: scroller.item
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string bottomSentinelID: "transcript.bottom-sentinel"
    readonly property int scrollMotionMs: 150
    readonly property int reopenSettleMs: 400

    // The attachment open in the lightbox: { messageId, attachmentId }.
    property var lightboxSelection: null
    readonly property alias gallery: gallery
    readonly property QtObject lightbox: lightboxLoader.item

    signal attachmentToCanvas(string messageId, string attachmentId)
    signal revealRequested(string path)
    // Why the file last asked to be shown in its folder was not, as the
    // program answered the request.
    property string revealNotice: ""

    function openAttachment(messageId, attachmentId) {
        lightboxSelection = { messageId: messageId, attachmentId: attachmentId }
    }

    // Whether the bottom sentinel's top edge is inside the viewport.
    function sentinelOnScreen() {
        var view = scroller.item
        if (!view)
            return true
        if (view.atYEnd)
            return true
        var belowSentinel = view.footerItem ? view.footerItem.bottomPadding : 0
        return view.originY + view.contentHeight - belowSentinel - 1 < view.contentY + view.height
    }
    // Only the person's own scrolling, and the list's own moves once they
    // are over, say whether the list is at its end: a move the list makes
    // itself passes through places that are not the end, and rows laid out
    // later shift the end under it.
    function updatePin() {
        isPinnedToBottom = sentinelOnScreen()
    }
    function scrollToBottom(animated) {
        var view = scroller.item
        if (!view)
            return
        scroll.stop()
        isPinnedToBottom = true
        var from = view.contentY
        view.positionViewAtEnd()
        if (!animated || from === view.contentY)
            return
        animateFrom(view, from, true)
    }
    function scrollMessageToTop(row) {
        var view = scroller.item
        if (!view)
            return
        scroll.stop()
        var from = view.contentY
        view.positionViewAtIndex(row, ListView.Beginning)
        if (from === view.contentY) {
            Qt.callLater(updatePin)
            return
        }
        animateFrom(view, from, false)
    }
    function animateFrom(view, from, towardsEnd) {
        scroll.to = view.contentY
        view.contentY = from
        scroll.from = from
        scroll.towardsEnd = towardsEnd
        scroll.start()
    }
    // A move to the end lands on the end as it is by then: the reply may
    // have grown on the way.
    function scrollSettled() {
        if (scroll.towardsEnd)
            followEnd()
        else
            Qt.callLater(updatePin)
    }
    // Keeps the end in view while pinned, but never takes the list out of
    // the person's hands, nor out of the list's own move.
    function followEnd() {
        var view = scroller.item
        if (view && isPinnedToBottom && !view.personScrolls && !scroll.running)
            view.positionViewAtEnd()
    }
    function countReaction() {
        if (follower.count > 0 && follower.lastRole === "user")
            scrollMessageToTop(follower.count - 1)
        else if (isPinnedToBottom)
            scrollToBottom(true)
    }

    TranscriptFollower {
        id: follower
        model: transcript.chatVM ? transcript.chatVM.messages : null
        streaming: transcript.chatVM ? transcript.chatVM.isStreaming : false
        // A user turn and its reply arrive together: one reaction for both.
        // An emptied chat starts again at its end, wherever the person had
        // scrolled the one before.
        onCountChanged: {
            if (count === 0)
                transcript.isPinnedToBottom = true
            Qt.callLater(transcript.countReaction)
        }
        onLastContentChanged: transcript.followEnd()
    }

    onHeightChanged: followEnd()

    AttachmentGallery {
        id: gallery
        messages: transcript.chatVM ? transcript.chatVM.messages : null
        onRevealRequested: function (path) { transcript.revealRequested(path) }
    }
    Loader {
        id: lightboxLoader
        active: transcript.lightboxSelection !== null
        sourceComponent: AttachmentLightbox {
            gallery: transcript.gallery
            messageId: transcript.lightboxSelection.messageId
            attachmentId: transcript.lightboxSelection.attachmentId
            transientParent: transcript.Window.window
            visible: true
            onCloseRequested: transcript.lightboxSelection = null
        }
    }

    NumberAnimation {
        id: scroll
        property bool towardsEnd: false
        target: scroller.item
        property: "contentY"
        duration: transcript.scrollMotionMs
        easing.type: Easing.OutQuad
        onFinished: transcript.scrollSettled()
    }

    // A chat without a turn yet says what the pane is for, so an opened
    // drawer is never an empty hole.
    Column {
        objectName: "kiv.workbench.emptyChat"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 6
        visible: transcript.isDrawerOpen && follower.count === 0 && parent.height > 60
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "New chat"
            textFormat: Text.PlainText
            font { pixelSize: 15; weight: Font.DemiBold }
            color: transcript.theme ? transcript.theme.textSecondary : "gray"
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Type a message below; the conversation shows here."
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: transcript.theme ? transcript.theme.textSecondary : "gray"
        }
    }

    Loader {
        id: scroller
        anchors.fill: parent
        active: transcript.isDrawerOpen
        onLoaded: {
            transcript.isPinnedToBottom = true
            transcript.scrollToBottom(false)
            Workbench.after(transcript.reopenSettleMs, item, function () {
                transcript.isPinnedToBottom = true
                transcript.scrollToBottom(false)
            })
        }
        sourceComponent: ListView {
            id: view
            objectName: "transcriptList"
            clip: true
            spacing: 12
            // The 20 points above and below are the header's and the
            // footer's, so the end of the footer is the end of the list.
            leftMargin: 20
            rightMargin: 20
            boundsBehavior: Flickable.StopAtBounds
            model: transcript.chatVM ? transcript.chatVM.messages : null
            ScrollBar.vertical: ScrollBar {
                id: bar
                policy: ScrollBar.AsNeeded
            }

            // A drag, a flick or the wheel, or the scroll bar held.
            readonly property bool personScrolls: moving || bar.pressed
            onPersonScrollsChanged: {
                if (personScrolls)
                    scroll.stop()
                else
                    transcript.updatePin()
            }
            onContentYChanged: if (personScrolls) transcript.updatePin()
            // A bubble that grows after its text changed (a paragraph laid
            // out later, a picture) is followed once the rows are placed.
            onContentHeightChanged: Qt.callLater(transcript.followEnd)

            delegate: TranscriptBubble {
                required property var model
                objectName: "bubble_" + model.messageId
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                messageId: model.messageId
                role: model.role
                content: model.content
                isStreaming: model.isStreaming
                status: model.status
                agentName: model.speakerName
                timestamp: model.timestamp
                attachments: model.attachments || []
                toolCalls: model.toolCalls || []
                userName: transcript.userName
                gallery: transcript.gallery
                onAttachmentToCanvas: function (attachmentId) { transcript.attachmentToCanvas(messageId, attachmentId) }
                onAttachmentOpened: function (attachmentId) { transcript.openAttachment(messageId, attachmentId) }
            }

            header: Item { width: 1; height: 20 }
            footer: Column {
                width: ListView.view ? ListView.view.width - 40 : 0
                topPadding: 12
                bottomPadding: 19
                Row {
                    objectName: "typingIndicator"
                    visible: follower.showsTypingIndicator
                    spacing: 6
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 10
                    bottomPadding: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: Qt.rgba(transcript.theme.textSecondary.r, transcript.theme.textSecondary.g,
                                       transcript.theme.textSecondary.b, 0.4)
                    }
                    StreamingWhimsy { anchors.verticalCenter: parent.verticalCenter }
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        scale: 0.5
                        running: parent.visible
                    }
                }
                // Turns the conversation store has not taken yet, and why.
                Text {
                    objectName: "storeNotice"
                    readonly property string notice: transcript.chatVM && transcript.chatVM.storeNotice ? transcript.chatVM.storeNotice : ""
                    visible: notice !== ""
                    width: parent.width
                    text: "\u26A0\uFE0F " + notice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    font.pixelSize: 12
                    color: transcript.theme.textSecondary
                }
                // Why the link last clicked in a reply did not open.
                Text {
                    objectName: "linkNotice"
                    visible: Conversation.linkNotice !== ""
                    width: parent.width
                    text: "\u26A0\uFE0F " + Conversation.linkNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    font.pixelSize: 12
                    color: transcript.theme.textSecondary
                }
                Text {
                    objectName: "revealNotice"
                    visible: transcript.revealNotice !== ""
                    width: parent.width
                    text: "\u26A0\uFE0F " + transcript.revealNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    font.pixelSize: 12
                    color: transcript.theme.textSecondary
                }
                Item {
                    objectName: transcript.bottomSentinelID
                    width: 1
                    height: 1
                }
            }
        }
    }
}
