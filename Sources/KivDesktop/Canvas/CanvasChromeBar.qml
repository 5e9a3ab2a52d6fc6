import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The thin action bar over the canvas: the creative stage while it
// streams, a spinner while it loads, the editable title and the actions
// menu. Its shortcuts act only while it is on screen, with the canvas in
// front; Ctrl+N there is the window's, which asks the bar for a new canvas.
Item {
    id: chrome
    required property QtObject bar
    required property QtObject theme

    implicitHeight: row.implicitHeight + 11
    readonly property color secondary: theme.textSecondary

    Row {
        id: row
        anchors { top: parent.top; topMargin: 11; right: parent.right; rightMargin: 16 }
        spacing: 12

        Row {
            visible: chrome.bar.isStreaming
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            Rectangle { width: 6; height: 6; radius: 3; color: "#30d158"; anchors.verticalCenter: parent.verticalCenter }
            Text { objectName: "kiv.chromeBar.stage"; textFormat: Text.PlainText; text: chrome.bar.stageText; color: chrome.secondary; font.pixelSize: 12 }
        }

        BusyIndicator {
            visible: chrome.bar.isLoading
            running: visible
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
        }

        Item {
            id: titleHolder
            width: editing ? field.width : titleText.implicitWidth
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            property bool editing: false

            Text {
                id: titleText
                objectName: "kiv.chromeBar.title"
                visible: !titleHolder.editing
                text: chrome.bar.hasRealTitle ? chrome.bar.title.trim() : "Untitled"
                textFormat: Text.PlainText
                font { pixelSize: 16; weight: Font.Medium }
                color: chrome.bar.hasRealTitle ? (chrome.theme.textPrimary.length > 0 ? chrome.theme.textPrimary[0] : "white") : chrome.secondary
                anchors.verticalCenter: parent.verticalCenter
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        field.text = chrome.bar.editingStartTitle
                        titleHolder.editing = true
                    }
                }
            }

            PlainTextField {
                id: field
                objectName: "kiv.chromeBar.titleField"
                visible: titleHolder.editing
                takesKeysWhenShown: true
                hint: "Title"
                width: Math.max(80, Math.min(320, 220))
                font { pixelSize: 16; weight: Font.Medium }
                anchors.verticalCenter: parent.verticalCenter
                function commit() {
                    if (!titleHolder.editing)
                        return
                    chrome.bar.commitTitle(text)
                    titleHolder.editing = false
                }
                onAccepted: commit()
                onCancelled: titleHolder.editing = false
                onActiveFocusChanged: if (!activeFocus) commit()
            }
        }

        Item {
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            Text {
                anchors.centerIn: parent
                text: "⌄"
                font { pixelSize: 11; weight: Font.DemiBold }
                color: chrome.secondary
            }
            MouseArea {
                objectName: "kiv.chromeBar.menuButton"
                anchors.fill: parent
                onClicked: actions.open()
            }
            ToolTip.visible: false
            ToolTip.text: "Canvas actions — New, Share, Make Module, Save"

            PlainMenu {
                id: actions
                objectName: "kiv.chromeBar.menu"
                y: parent.height
                MenuItem { text: "New"; onTriggered: chrome.bar.newCanvas() }
                MenuSeparator { }
                MenuItem { objectName: "kiv.chromeBar.share"; text: "Share"; enabled: chrome.bar.canShare; onTriggered: chrome.bar.share() }
                MenuItem { objectName: "kiv.chromeBar.makeModule"; text: "Make Module"; enabled: chrome.bar.hasContent; onTriggered: chrome.bar.makeModule() }
                MenuItem { objectName: "kiv.chromeBar.save"; text: "Save"; enabled: chrome.bar.hasContent; onTriggered: chrome.bar.save() }
                MenuSeparator { }
                MenuItem { text: "Recent creations"; onTriggered: chrome.bar.toggleRecentCreations() }
                PlainMenuItem {
                    text: chrome.bar.isFullScreen ? "Exit full screen" : "Full screen"
                    onTriggered: chrome.bar.toggleFullScreen()
                }
            }
        }
    }

    Shortcut { objectName: "kiv.chromeBar.saveShortcut"; sequence: "Ctrl+S"; enabled: chrome.visible && chrome.bar.hasContent; onActivated: chrome.bar.save() }
    Shortcut { objectName: "kiv.chromeBar.fullScreenShortcut"; sequence: "Ctrl+Shift+F"; enabled: chrome.visible && !chrome.bar.isFullScreen; onActivated: chrome.bar.toggleFullScreen() }
    // In full-screen mode Escape belongs to the full-screen canvas, which
    // then covers this bar.
}
