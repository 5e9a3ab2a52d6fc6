import QtQuick
import Kiv.Theme

// The memory dashboard's card: a rounded box tinted for the theme mode, a
// header (symbol, title, subtitle, chevron) whose tap opens or closes it,
// and content that exists only while open.
Item {
    id: card

    property string title
    property string subtitle
    property string icon
    // Whether the card is open; its user holds the state: the header's tap
    // asks for the flip through `toggled`, and a card whose user does not
    // answer flips itself.
    property bool expanded: false
    property bool flipsItself: true
    signal toggled(bool open)
    // Made by a loader each time the card opens, and dropped when it closes.
    property Component content
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color secondary: theme ? theme.textSecondary : "gray"

    // Surface and border per mode; the modes without a row take black's.
    function surface(m) {
        if (m === "white") return Qt.rgba(0, 0, 0, 0.03)
        if (m === "glass") return Qt.rgba(1, 1, 1, 0.04)
        if (m === "jetBlack") return Qt.rgba(1, 1, 1, 0.07)
        return Qt.rgba(1, 1, 1, 0.02)
    }
    function border(m) {
        if (m === "white") return Qt.rgba(0, 0, 0, 0.06)
        if (m === "glass") return Qt.rgba(1, 1, 1, 0.06)
        if (m === "jetBlack") return Qt.rgba(1, 1, 1, 0.12)
        return Qt.rgba(1, 1, 1, 0.04)
    }

    width: parent ? parent.width : 400
    implicitHeight: header.height + (loader.item ? loader.item.implicitHeight : 0)
    height: implicitHeight
    clip: true

    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Rectangle {
        objectName: "kiv.mind.collapsible.surface"
        anchors.fill: parent
        radius: 12
        color: card.surface(card.mode)
        border.width: 0.5
        border.color: card.border(card.mode)
    }

    Item {
        id: header
        objectName: "kiv.mind.collapsible.header"
        width: card.width
        height: Math.max(titles.implicitHeight, 18) + 28

        SymbolIcon {
            id: symbol
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: card.icon
            size: 16
            color: card.secondary
        }
        Column {
            id: titles
            anchors.left: symbol.right
            anchors.leftMargin: 10
            anchors.right: chevron.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "kiv.mind.collapsible.title"
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: card.theme && card.theme.isLight ? "#1c1c1e" : "white"
                elide: Text.ElideRight
                width: parent.width
            }
            Text {
                objectName: "kiv.mind.collapsible.subtitle"
                text: card.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: card.secondary
                elide: Text.ElideRight
                width: parent.width
            }
        }
        SymbolIcon {
            id: chevron
            objectName: "kiv.mind.collapsible.chevron"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: card.expanded ? "chevron.down" : "chevron.right"
            size: 10
            bold: true
            color: card.secondary
        }
        MouseArea {
            objectName: "kiv.mind.collapsible.tap"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                const open = !card.expanded
                card.toggled(open)
                if (card.flipsItself)
                    card.expanded = open
            }
        }
    }

    Loader {
        id: loader
        objectName: "kiv.mind.collapsible.loader"
        y: header.height
        width: card.width
        active: card.expanded
        sourceComponent: card.content
    }
}
