import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The kit's card: a rounded, tinted panel with a one-line header (drag
// handle, icon, title, accessory, size picker, collapse chevron) and a body
// shown while expanded. `expanded` and `size` belong to the caller; the card
// writes them from its own controls.
Item {
    id: card

    property string title
    property string icon
    property bool expanded: true
    // One of ThemeKit.cardSizes.
    property string size: "medium"
    property bool showsResizer: false
    property bool showsDragHandle: false
    property bool showsCollapse: true
    default property alias content: body.data
    property alias accessory: accessorySlot.data

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool hoveringHeader: headerArea.containsMouse
    readonly property int motionMs: 180
    readonly property real cornerRadius: 10

    implicitWidth: 320
    implicitHeight: frame.implicitHeight

    // Taps that reach the card outside the header expand a collapsed card.
    MouseArea {
        objectName: "cardTapArea"
        anchors.fill: parent
        onClicked: {
            if (card.showsCollapse && !card.expanded)
                card.expanded = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: card.theme.cardBackground
    }

    Item {
        id: frame
        anchors.fill: parent
        implicitHeight: column.implicitHeight
        layer.enabled: true
        layer.effect: AlphaMask {
            maskSource: Rectangle {
                width: frame.width
                height: frame.height
                radius: card.cornerRadius
            }
        }

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            Item {
                id: header
                objectName: "cardHeader"
                Layout.fillWidth: true
                implicitHeight: headerRow.implicitHeight + 20

                MouseArea {
                    id: headerArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (card.showsCollapse)
                            card.expanded = !card.expanded
                    }
                }

                RowLayout {
                    id: headerRow
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 10
                    anchors.bottomMargin: 10
                    spacing: 8

                    SymbolIcon {
                        id: dragHandle
                        objectName: "dragHandle"
                        readonly property string toolTipText: qsTr("Drag to rearrange")
                        visible: card.showsDragHandle
                        name: "line.3.horizontal"
                        size: 10
                        bold: true
                        color: card.theme.textSecondary
                        Layout.preferredWidth: 14
                        HoverHandler { id: dragHover }
                        PlainToolTip {
                            visible: dragHover.hovered
                            text: dragHandle.toolTipText
                        }
                    }

                    SymbolIcon {
                        objectName: "cardIcon"
                        name: card.icon
                        size: 12
                        color: card.theme.textSecondary
                        Layout.preferredWidth: 18
                    }

                    GradientText {
                        objectName: "cardTitle"
                        text: card.title
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        colors: card.theme.textPrimary
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }

                    Row {
                        id: accessorySlot
                    }

                    ToolButton {
                        id: sizePicker
                        objectName: "sizePicker"
                        readonly property string toolTipText: qsTr("Card size")
                        visible: card.showsResizer
                        padding: 0
                        PlainToolTip {
                            visible: sizePicker.hovered
                            text: sizePicker.toolTipText
                        }
                        onClicked: sizeMenu.open()
                        background: Rectangle {
                            radius: 4
                            color: card.theme.inputBackground
                            opacity: 0.5
                        }
                        contentItem: Row {
                            spacing: 3
                            leftPadding: 6
                            rightPadding: 6
                            topPadding: 3
                            bottomPadding: 3
                            SymbolIcon {
                                name: "rectangle.split.2x1"
                                size: 9
                                color: card.theme.textSecondary
                            }
                            Text {
                                text: ThemeKit.cardSizeLabel(card.size)
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                font.weight: Font.DemiBold
                                color: card.theme.textSecondary
                            }
                        }

                        PlainMenu {
                            id: sizeMenu
                            objectName: "sizePickerMenu"
                            y: sizePicker.height

                            Repeater {
                                model: ThemeKit.cardSizes
                                MenuItem {
                                    required property string modelData
                                    readonly property bool showsCheckmark: modelData === card.size
                                    objectName: "sizeItem_" + modelData
                                    text: ThemeKit.cardSizeLabel(modelData)
                                    onTriggered: card.size = modelData
                                    contentItem: RowLayout {
                                        Text {
                                            text: ThemeKit.cardSizeLabel(modelData)
                                            textFormat: Text.PlainText
                                            color: sizeMenu.ink
                                        }
                                        Item { Layout.fillWidth: true }
                                        SymbolIcon {
                                            visible: showsCheckmark
                                            name: "checkmark"
                                        }
                                    }
                                }
                            }
                        }
                    }

                    SymbolIcon {
                        objectName: "collapseChevron"
                        visible: card.showsCollapse
                        name: card.expanded ? "chevron.up" : "chevron.down"
                        size: 10
                        color: card.theme.textSecondary
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                    }
                }
            }

            Item {
                id: bodyHolder
                objectName: "cardBody"
                Layout.fillWidth: true
                visible: card.expanded || bodyFade.running
                opacity: card.expanded ? 1 : 0
                implicitHeight: card.expanded ? body.implicitHeight + 12 : 0
                Behavior on opacity {
                    NumberAnimation { id: bodyFade; duration: card.motionMs; easing.type: Easing.InOutQuad }
                }

                ColumnLayout {
                    id: body
                    x: 12
                    width: parent.width - 24
                    y: card.expanded ? 0 : -8
                    spacing: 12
                    Behavior on y {
                        NumberAnimation { duration: card.motionMs; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: "transparent"
        border.color: card.theme.cardStroke
        border.width: 0.5
    }
}
