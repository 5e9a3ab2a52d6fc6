import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The capsule that counts the drafts and lists them in the store's order;
// a click on a row shows that draft.
Item {
    id: switcher

    property var model
    property var theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color ink: theme && theme.isLight ? "black" : "white"

    objectName: "kiv.didodura.switcher"
    implicitWidth: capsule.width
    implicitHeight: capsule.height

    Rectangle {
        id: capsule
        width: label.implicitWidth + 24
        height: label.implicitHeight + 14
        radius: height / 2
        color: switcher.theme ? Qt.rgba(switcher.theme.sidebarBackground.r, switcher.theme.sidebarBackground.g, switcher.theme.sidebarBackground.b, 0.8) : "#222"
        border { width: 1; color: Qt.rgba(switcher.secondary.r, switcher.secondary.g, switcher.secondary.b, 0.18) }
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon { name: "rectangle.stack"; size: 11; color: switcher.ink }
            Text {
                objectName: "kiv.didodura.draftCount"
                text: switcher.model ? switcher.model.draftCountText : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: switcher.ink
            }
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: "Switch between drafts in progress"
        HoverHandler { id: hover }
        TapHandler { onTapped: switcher.model.showDraftSwitcher = !switcher.model.showDraftSwitcher }
    }

    Popup {
        id: popup
        visible: switcher.model ? switcher.model.showDraftSwitcher : false
        x: capsule.width - width
        y: capsule.height + 6
        width: 340
        height: 320
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: if (switcher.model) switcher.model.showDraftSwitcher = false
        background: Rectangle {
            radius: 12
            color: switcher.theme ? switcher.theme.sheetBackground : "#222"
            border { width: 0.5; color: switcher.theme ? switcher.theme.cardStroke : "gray" }
        }
        contentItem: Column {
            objectName: "kiv.didodura.switcherPopup"
            spacing: 8
            Text {
                leftPadding: 14
                topPadding: 14
                text: "IN PROGRESS"
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: switcher.secondary
            }
            ListView {
                width: parent.width
                height: 320 - 40
                clip: true
                spacing: 4
                model: switcher.model ? switcher.model.draftRows : null
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: row
                    required property string draftId
                    required property string name
                    required property string detail
                    required property bool active
                    required property int index
                    objectName: "kiv.didodura.switcherRow." + index
                    width: ListView.view.width
                    height: 44
                    Rectangle {
                        anchors { fill: parent; leftMargin: 6; rightMargin: 6 }
                        radius: 8
                        color: row.active ? Qt.rgba(switcher.accent.r, switcher.accent.g, switcher.accent.b, 0.10) : "transparent"
                    }
                    Row {
                        x: 14
                        width: parent.width - 28
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "shippingbox"
                            size: 12
                            color: row.active ? switcher.accent : switcher.secondary
                        }
                        Column {
                            width: parent.width - 50
                            spacing: 1
                            Text {
                                objectName: "kiv.didodura.switcherName"
                                width: parent.width
                                text: row.name
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: switcher.ink
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "kiv.didodura.switcherDetail"
                                width: parent.width
                                text: row.detail
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                color: switcher.secondary
                                elide: Text.ElideMiddle
                            }
                        }
                        SymbolIcon {
                            objectName: "kiv.didodura.switcherCheck"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.active
                            name: "checkmark"
                            size: 10
                            bold: true
                            color: switcher.accent
                        }
                    }
                    TapHandler { onTapped: switcher.model.selectDraft(row.draftId) }
                }
            }
        }
    }
}
