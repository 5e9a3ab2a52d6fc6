import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The frame of every inspector card: a header line (chevron, symbol, title,
// then the caller's trailing controls) over the card's content, which shows
// only while the card is open. The caller keeps the open flag: a click on
// the label asks to flip it through `toggled`; clicks on the trailing
// controls stay theirs. Given less height than it wants, the open content
// scrolls under the fixed header.
Rectangle {
    id: card

    property string title
    property string icon
    property bool expanded: true
    default property alias content: body.data
    property alias trailing: trailingSlot.data
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondaryColor: theme ? theme.textSecondary : "gray"
    readonly property color primaryColor: theme && theme.isLight ? "black" : "white"

    signal toggled(bool open)

    implicitHeight: header.height + (expanded ? divider.height + body.implicitHeight + 12 : 0)
    color: theme ? theme.cardBackground : Qt.rgba(0.2, 0.2, 0.2, 1)
    radius: 10
    clip: true

    Item {
        id: header
        objectName: card.objectName + ".header"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(labelRow.implicitHeight, trailingSlot.childrenRect.height) + 12

        MouseArea {
            objectName: card.objectName + ".label"
            anchors.left: parent.left
            anchors.right: trailingSlot.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            onClicked: card.toggled(!card.expanded)
        }
        Row {
            id: labelRow
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            SymbolIcon {
                objectName: card.objectName + ".chevron"
                name: card.expanded ? "chevron.down" : "chevron.right"
                size: 9
                bold: true
                width: 10
                color: card.secondaryColor
            }
            SymbolIcon { name: card.icon; size: 11; color: card.secondaryColor }
            Text {
                objectName: card.objectName + ".title"
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: card.primaryColor
            }
        }
        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Rectangle {
        id: divider
        objectName: card.objectName + ".divider"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: card.expanded ? 1 : 0
        visible: card.expanded
        color: card.secondaryColor
        opacity: 0.18
    }

    Flickable {
        id: scroller
        objectName: card.objectName + ".scroller"
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 2
        height: card.expanded ? Math.max(0, card.height - header.height - divider.height) : 0
        visible: card.expanded
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 12
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: body
            objectName: card.objectName + ".content"
            y: 6
            width: scroller.width
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 0.5
        border.color: card.theme ? Qt.rgba(card.theme.cardStroke.r, card.theme.cardStroke.g, card.theme.cardStroke.b, 0.4) : Qt.rgba(0.5, 0.5, 0.5, 0.4)
    }
}
