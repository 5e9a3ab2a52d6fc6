import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The module icon picker: the catalogue's symbols by category, filtered by
// the search (a category without a match is left out, and a search that
// matches nothing says so); the shown draft's icon is marked wherever it
// appears.
Popup {
    id: picker

    property var model
    property var theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color ink: theme && theme.isLight ? "black" : "white"
    readonly property color sidebar: theme ? theme.sidebarBackground : "#222"

    width: 540
    height: 480
    padding: 0
    visible: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    onClosed: if (model) model.showIconPicker = false
    background: Rectangle {
        radius: 12
        color: picker.theme ? picker.theme.sheetBackground : "#222"
        border { width: 0.5; color: picker.theme ? picker.theme.cardStroke : "gray" }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: !picker.theme ? "transparent"
                : picker.theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.03)
                : picker.theme.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04)
                : picker.theme.mode === "black" ? Qt.rgba(1, 1, 1, 0.02)
                : Qt.rgba(1, 1, 1, 0.07)
        }
    }

    contentItem: Column {
        objectName: "kiv.didodura.iconPicker"
        Row {
            id: header
            x: 16
            width: parent.width - 32
            height: 44
            spacing: 10
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; color: picker.secondary }
            PlainTextField {
                id: search
                objectName: "kiv.didodura.iconSearch"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 120
                hint: "Search icons"
                takesKeysWhenShown: true
                onCancelled: picker.close()
                font.pixelSize: 13
                color: picker.ink
                background: null
                text: picker.model ? picker.model.iconQuery : ""
                onTextChanged: if (picker.model) picker.model.iconQuery = text
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: search.text !== ""
                name: "xmark.circle.fill"
                color: picker.secondary
                TapHandler { onTapped: if (picker.model) picker.model.iconQuery = "" }
            }
            Rectangle {
                objectName: "kiv.didodura.iconPickerClose"
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 12
                color: picker.sidebar
                SymbolIcon { anchors.centerIn: parent; name: "xmark"; size: 11; bold: true; color: picker.secondary }
                ToolTip.visible: closeHover.hovered
                ToolTip.text: "Close picker"
                HoverHandler { id: closeHover }
                TapHandler { onTapped: picker.close() }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(picker.secondary.r, picker.secondary.g, picker.secondary.b, 0.2) }
        ListView {
            id: sections
            objectName: "kiv.didodura.iconSections"
            width: parent.width
            height: 480 - 45
            clip: true
            spacing: 16
            topMargin: 14
            bottomMargin: 14
            model: picker.model ? picker.model.iconSections : null
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            Text {
                objectName: "kiv.didodura.iconsNoMatch"
                x: 16
                width: sections.width - 32
                visible: sections.count === 0 && search.text.trim() !== ""
                text: "No icon matches \u201C" + search.text.trim() + "\u201D."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: picker.secondary
            }
            delegate: Column {
                id: section
                required property string title
                required property var icons
                width: ListView.view.width
                spacing: 10
                Text {
                    objectName: "kiv.didodura.iconSection." + section.title
                    leftPadding: 16
                    text: section.title.toUpperCase()
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.8
                    color: picker.secondary
                }
                Flow {
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    Repeater {
                        model: section.icons
                        delegate: Rectangle {
                            id: cell
                            required property string name
                            required property bool current
                            objectName: "kiv.didodura.icon." + section.title + "." + name
                            width: 44
                            height: 44
                            radius: 8
                            color: current ? Qt.rgba(picker.accent.r, picker.accent.g, picker.accent.b, 0.18) : picker.sidebar
                            border { width: 1.5; color: current ? picker.accent : "transparent" }
                            SymbolIcon { anchors.centerIn: parent; name: cell.name; size: 18; color: cell.current ? picker.accent : picker.ink }
                            PlainToolTip {
                                visible: cellHover.hovered
                                text: cell.name
                            }
                            HoverHandler { id: cellHover }
                            TapHandler { onTapped: picker.model.pickIcon(cell.name) }
                        }
                    }
                }
            }
        }
    }
}
