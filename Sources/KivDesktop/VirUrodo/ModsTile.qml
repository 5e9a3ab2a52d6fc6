import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One module of the grid: its orb with the icon and the badge, its name and
// price line. A click runs the browser's tap rules, a secondary click opens
// the tile's menu, and a coming-soon tile anchors the notify-me popover.
Item {
    id: tile

    property QtObject browser
    property QtObject theme
    required property string moduleID
    required property string name
    required property string icon
    required property string visibility
    required property bool subscribed
    required property string badge
    required property string badgeTone
    required property string price
    required property string tooltip

    readonly property bool comingSoon: visibility === "comingSoon"
    readonly property bool hovered: browser && browser.hoveredID === moduleID
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primaryColor: theme ? theme.textPrimary[0] : "white"
    readonly property color accent: theme ? theme.dotColor : "#0a84ff"

    objectName: "kiv.virurodo.tile." + moduleID

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: 96
        spacing: 8

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 80
            height: 80
            Rectangle {
                objectName: "kiv.virurodo.tile.orb"
                anchors.fill: parent
                radius: 40
                opacity: tile.comingSoon ? 0.62 : 1
                color: tile.hovered ? Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, 0.18) : Qt.rgba(1, 1, 1, 0.06)
                border.width: tile.hovered ? 1.5 : 0.75
                border.color: tile.hovered ? tile.accent : Qt.rgba(1, 1, 1, 0.12)
                SymbolIcon {
                    objectName: "kiv.virurodo.tile.icon"
                    anchors.centerIn: parent
                    name: tile.icon.startsWith("asset:") ? "shippingbox" : tile.icon
                    size: 30
                    color: tile.comingSoon ? tile.secondary : tile.primaryColor
                }
            }
            Rectangle {
                objectName: "kiv.virurodo.tile.badge"
                visible: tile.badge !== ""
                anchors.top: parent.top
                anchors.right: parent.right
                width: badgeText.implicitWidth + 10
                height: badgeText.implicitHeight + 4
                radius: height / 2
                // The coming-soon capsules are a shade lighter than the install ones.
                readonly property real fill: tile.badge === "SOON" || tile.badge === "bell.fill" ? 0.85 : 0.9
                color: tile.badgeTone === "green" ? Qt.rgba(0.2, 0.78, 0.35, fill) : tile.badgeTone === "red" ? Qt.rgba(1, 0.23, 0.19, fill) : Qt.rgba(1, 0.58, 0, fill)
                Text {
                    id: badgeText
                    objectName: "kiv.virurodo.tile.badgeText"
                    anchors.centerIn: parent
                    text: tile.badge === "bell.fill" ? ThemeKit.symbolGlyph("bell.fill") : tile.badge
                    textFormat: Text.PlainText
                    font.family: tile.badge === "bell.fill" ? ThemeKit.symbolFontFamily : Qt.application.font.family
                    font.pixelSize: 8
                    font.bold: true
                    color: ThemeKit.inkOn(parent.color)
                }
            }
        }
        Text {
            objectName: "kiv.virurodo.tile.name"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: tile.name
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: tile.comingSoon ? tile.secondary : tile.primaryColor
        }
        Text {
            objectName: "kiv.virurodo.tile.price"
            visible: tile.price !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.price
            textFormat: Text.PlainText
            font.pixelSize: tile.price === "Free" ? 9 : 10
            font.weight: tile.price === "Free" ? Font.Medium : Font.DemiBold
            color: tile.primaryColor
        }
    }

    HoverHandler {
        id: hover
        onHoveredChanged: if (tile.browser) { if (hovered) tile.browser.hover(tile.moduleID); else tile.browser.leave(tile.moduleID) }
    }
    PlainToolTip {
        objectName: "kiv.virurodo.tile.tooltip"
        visible: hover.hovered && tile.tooltip !== ""
        delay: 600
        text: tile.tooltip
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                menu.items = tile.browser.menuItems(tile.moduleID)
                menu.popup()
            } else {
                tile.browser.tap(tile.moduleID)
            }
        }
    }

    PlainMenu {
        id: menu
        objectName: "kiv.virurodo.tile.menu"
        property var items: []
        Repeater {
            model: menu.items
            delegate: PlainMenuItem {
                id: menuEntry
                required property var modelData
                objectName: "kiv.virurodo.tile.menu." + modelData.action
                text: modelData.label
                enabled: modelData.enabled
                PlainToolTip {
                    visible: menuEntry.hovered && modelData.tooltip !== ""
                    text: modelData.tooltip
                }
                onTriggered: tile.browser.chooseMenuItem(tile.moduleID, modelData.action)
            }
        }
    }

    Popup {
        id: notify
        objectName: "kiv.virurodo.notifyMe"
        visible: tile.browser && tile.browser.notifyTargetID === tile.moduleID
        y: 84
        x: (tile.width - width) / 2
        width: Math.min(260, implicitWidth)
        padding: 14
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (tile.browser && tile.browser.notifyTargetID === tile.moduleID) tile.browser.dismissNotify()
        background: Rectangle { objectName: "kiv.virurodo.notifyMe.background"; radius: 12; color: tile.theme ? tile.theme.sheetBackground : "#2c2c2e" }
        contentItem: Column {
            spacing: 10
            Row {
                spacing: 8
                SymbolIcon { name: tile.icon.startsWith("asset:") ? "shippingbox" : tile.icon; size: 18; color: tile.secondary; anchors.verticalCenter: parent.verticalCenter }
                Text { width: 200; elide: Text.ElideRight; text: tile.name; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: tile.primaryColor }
            }
            Text {
                width: 232
                wrapMode: Text.Wrap
                text: "This module is on the way. Subscribe and you'll see a banner the next time you open Kiv after it ships."
                font.pixelSize: 11
                color: tile.secondary
            }
            Item {
                width: 232
                height: notifyButton.implicitHeight
                Button {
                    id: notifyButton
                    objectName: tile.subscribed ? "kiv.virurodo.notifyMe.unsubscribe" : "kiv.virurodo.notifyMe.subscribe"
                    anchors.right: parent.right
                    text: tile.subscribed ? "Unsubscribe" : "Notify me"
                    font.pixelSize: 11
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon { visible: !tile.subscribed; name: "bell.fill"; size: 11; color: notifyButton.palette.buttonText; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: notifyButton.text; font: notifyButton.font; color: notifyButton.palette.buttonText; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: tile.subscribed ? tile.browser.unsubscribe(tile.moduleID) : tile.browser.subscribe(tile.moduleID)
                }
            }
        }
    }
}
