import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// One collapsible section: a header (symbol, upper-case title, count badge
// from 1, chevron) that opens and closes the card below it.
Column {
    id: section

    property string key
    property string title
    property string icon
    // Below 0: no count given.
    property int count: -1
    property bool expanded: true
    default property alias content: body.data
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"

    signal toggled()

    objectName: "kiv.activity.section." + key
    spacing: 0

    Item {
        objectName: "kiv.activity.section." + section.key + ".header"
        width: section.width
        height: headerRow.implicitHeight + 16

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: section.toggled()
        }
        Row {
            id: headerRow
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            SymbolIcon {
                width: 18
                name: section.icon
                size: 12
                color: section.secondary
            }
            GradientText {
                objectName: "kiv.activity.section." + section.key + ".title"
                anchors.verticalCenter: parent.verticalCenter
                text: section.title.toUpperCase()
                font.pixelSize: 10
                font.bold: true
                font.family: "monospace"
                font.letterSpacing: 1
                colors: section.theme ? section.theme.textPrimary : ["white", "white"]
            }
            Rectangle {
                objectName: "kiv.activity.section." + section.key + ".badge"
                visible: section.count >= 1
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 2
                radius: height / 2
                color: Colors.faded(Colors.shade(ThemeEnvironment.theme, Colors.cyan), 0.08)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: section.count.toString()
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.bold: true
                    font.family: "monospace"
                    color: Colors.shade(ThemeEnvironment.theme, Colors.cyan)
                }
            }
        }
        SymbolIcon {
            objectName: "kiv.activity.section." + section.key + ".chevron"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            name: section.expanded ? "chevron.up" : "chevron.down"
            size: 10
            color: section.secondary
        }
    }

    Rectangle {
        objectName: "kiv.activity.section." + section.key + ".card"
        visible: section.expanded
        width: section.width
        height: body.implicitHeight + 28
        radius: 10
        color: section.theme ? section.theme.cardBackground : "transparent"
        border.color: section.theme ? section.theme.cardStroke : "transparent"
        border.width: 0.5

        Column {
            id: body
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 7
        }
    }
}
