import QtQuick
import Kiv.Workbench

// One piece of a message's prose as selectable rich text. The text it is
// given is already escaped markup; a click on a link opens it only when its
// scheme is http, https or mailto.
TextEdit {
    id: prose

    property string html
    property real maxWidth: 0
    // What it shows, as plain text.
    readonly property string plainText: length >= 0 ? getText(0, length) : ""

    width: maxWidth > 0 ? Math.min(implicitWidth, maxWidth) : implicitWidth
    readOnly: true
    selectByMouse: true
    // Rich text only from the chat's own renderer: it escapes every character of the message and adds no markup but its spans, line breaks and http, https or mailto links, never an image.
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    text: html
    font.pixelSize: 13
    onLinkActivated: function (link) { Conversation.openLink(link) }

    HoverHandler { cursorShape: prose.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor }
}
