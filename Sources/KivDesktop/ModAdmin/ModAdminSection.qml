import QtQuick

// A section of the view: its heading (the title in capitals and, when it
// is given, the count) and then its content, 10 apart.
Column {
    id: section
    property string title
    // Below 0: no count.
    property int count: -1
    property QtObject model
    property color secondary: "gray"
    default property alias content: body.data
    // Beside the heading, after the count.
    property alias trailing: trailingRow.data

    spacing: 10

    Row {
        spacing: 6
        height: Math.max(titleText.implicitHeight, trailingRow.implicitHeight)
        Text {
            id: titleText
            objectName: "kiv.modadmin.section." + section.title + ".title"
            anchors.verticalCenter: parent.verticalCenter
            text: section.model ? section.model.sectionTitle(section.title) : section.title.toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.letterSpacing: 0.6
            color: section.secondary
        }
        Text {
            objectName: "kiv.modadmin.section." + section.title + ".count"
            anchors.verticalCenter: parent.verticalCenter
            visible: section.count >= 0
            text: section.count >= 0 ? String(section.count) : ""
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: section.secondary
        }
        Row {
            id: trailingRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }
    Column {
        id: body
        width: section.width
        spacing: 8
    }
}
