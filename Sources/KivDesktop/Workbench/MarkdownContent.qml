import QtQuick
import Kiv.Theme
import Kiv.Workbench

// A message's text as the bubble shows it: prose pieces as rich text and
// code blocks with their language and a copy button, in order. While a
// reply streams only its last pieces change.
Column {
    id: content

    property string text
    property real maxWidth: 0
    property color textColor: "white"
    property int horizontalAlignment: TextEdit.AlignLeft
    readonly property alias segments: segments
    readonly property real naturalWidth: {
        var widest = 0
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (child.item && child.item.naturalWidth !== undefined)
                widest = Math.max(widest, child.item.naturalWidth)
        }
        return Math.min(widest, maxWidth)
    }

    spacing: 0
    width: naturalWidth

    TranscriptSegments {
        id: segments
        // Links in the text's own ink (and underlined), readable wherever the text is.
        linkColor: content.textColor
        text: content.text
    }

    Repeater {
        model: segments
        delegate: Loader {
            required property string kind
            required property string language
            required property string code
            required property string html
            required property int index
            sourceComponent: kind === "code" ? codeComponent : proseComponent

            Component {
                id: proseComponent
                SelectableMarkdownText {
                    objectName: "messageText"
                    readonly property real naturalWidth: implicitWidth
                    html: parent ? parent.html : ""
                    maxWidth: content.maxWidth
                    width: content.width
                    color: content.textColor
                    horizontalAlignment: content.horizontalAlignment
                }
            }
            Component {
                id: codeComponent
                Item {
                    readonly property real naturalWidth: content.maxWidth
                    width: content.width
                    implicitHeight: codeBlock.implicitHeight + 8
                    CodeBlockView {
                        id: codeBlock
                        objectName: "codeBlock"
                        y: 4
                        width: parent.width
                        height: implicitHeight
                        language: parent.parent ? parent.parent.language : ""
                        code: parent.parent ? parent.parent.code : ""
                    }
                }
            }
        }
    }
}
