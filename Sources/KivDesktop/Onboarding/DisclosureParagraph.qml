import QtQuick
import QtQuick.Layouts

// A paragraph of the privacy page: its bold lead and the text after it as
// one paragraph, or the text alone. The styled form is built from escaped
// text, so nothing of the content is read as markup.
Text {
    required property var section

    objectName: "paragraph"
    Layout.fillWidth: true
    text: section.hasLead ? section.leadParagraph : section.body
    // Styled only for the bold lead, which wraps the escaped lead and body.
    textFormat: section.hasLead ? Text.StyledText : Text.PlainText
    wrapMode: Text.WordWrap
    font.pixelSize: 15
    lineHeightMode: Text.FixedHeight
    lineHeight: font.pixelSize * 1.2 + 4
    color: Qt.rgba(1, 1, 1, 0.85)
}
