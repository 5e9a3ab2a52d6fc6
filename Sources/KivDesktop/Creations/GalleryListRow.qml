import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One gallery entry as a line: a small picture or glyph, the kind, the
// date, the title on one line and a star for a favourite picture.
Item {
    id: row
    property string entryID: ""
    property string imagePath: ""
    property string glyph: ""
    property string kindLabel: ""
    property string date: ""
    property string title: ""
    property bool favorite: false
    property bool isSelected: false
    property var actions: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property alias menu: menu
    readonly property color secondary: theme ? theme.textSecondary : "gray"

    implicitHeight: 38

    Rectangle {
        objectName: "kiv.creations.rowBackground"
        anchors.fill: parent
        radius: 6
        color: row.isSelected ? Qt.rgba(row.theme.dotColor.r, row.theme.dotColor.g, row.theme.dotColor.b, 0.18)
            : hover.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
    }
    Row {
        anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
        spacing: 10
        GalleryThumbFrame {
            anchors.verticalCenter: parent.verticalCenter
            side: 28
            radius: 5
            glyphSize: 12
            decodeSize: 96
            placeholderOpacity: 0.06
            bordered: false
            imagePath: row.imagePath
            glyph: row.glyph
        }
        Text {
            width: 88
            anchors.verticalCenter: parent.verticalCenter
            text: row.kindLabel
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: row.secondary
        }
        Text {
            width: 64
            anchors.verticalCenter: parent.verticalCenter
            text: row.date
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: row.secondary
        }
        GradientText {
            objectName: "kiv.creations.rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28 - 88 - 64 - 40 - (star.visible ? 20 : 0)
            text: row.title
            font.pixelSize: 13
            colors: row.theme ? row.theme.textBody : ["white", "white"]
        }
        SymbolIcon {
            id: star
            anchors.verticalCenter: parent.verticalCenter
            visible: row.favorite
            name: "star.fill"
            size: 10
            color: "yellow"
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.actions.preview(row.entryID)
        onDoubleTapped: row.actions.openNative(row.entryID)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    PlainMenu {
        id: menu
        objectName: "kiv.creations.rowMenu"
        MenuItem { text: "Open"; onTriggered: row.actions.openNative(row.entryID) }
        MenuSeparator {}
        MenuItem { text: "Delete"; onTriggered: row.actions.remove(row.entryID) }
    }
}
