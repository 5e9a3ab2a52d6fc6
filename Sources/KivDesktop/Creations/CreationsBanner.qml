import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Desktop

// The creations drawer: a caption naming the tile under the pointer, the
// grip, and the strip of the latest creations at the height the list keeps.
Item {
    id: banner
    property var creations: null
    property var routes: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool hasItems: creations !== null && creations.count > 0
    readonly property real drawerHeight: creations !== null ? creations.drawerHeight : 0

    implicitHeight: column.implicitHeight

    CreationsDrawerState {
        id: drawerState
        objectName: "kiv.drawer.state"
        model: banner.creations
    }

    Column {
        id: column
        width: parent.width
        spacing: 0

        Item { width: 1; height: 50 }

        Text {
            objectName: "kiv.drawer.caption"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 360)
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 2
            text: drawerState.caption
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: banner.theme && banner.theme.textBody.length > 0 ? banner.theme.textBody[0] : "white"
            opacity: banner.hasItems && drawerState.hoveredID !== "" && drawerState.caption !== "" ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }

        CreationsDrawerHandle {
            id: handle
            objectName: "kiv.drawer.grip"
            anchors.horizontalCenter: parent.horizontalCenter
            drawer: drawerState
            creations: banner.creations
            foreground: banner.theme && banner.theme.textPrimary.length > 0 ? banner.theme.textPrimary[0] : "white"
            opacity: banner.hasItems ? 1 : 0
            enabled: banner.hasItems
        }

        Item {
            id: body
            objectName: "kiv.drawer.body"
            width: parent.width
            height: banner.drawerHeight
            clip: true
            opacity: banner.hasItems ? 1 : 0
            visible: height > 0
            Behavior on height {
                enabled: handle.animating
                NumberAnimation { duration: banner.theme ? banner.theme.quickMotionMs : 180; easing.type: Easing.InOutQuad }
            }

            Rectangle {
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.55)
                border { width: 0.5; color: Qt.rgba(1, 1, 1, 0.08) }
                ListView {
                    objectName: "kiv.drawer.strip"
                    anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 8; bottomMargin: 8 }
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: banner.creations
                    delegate: Item {
                        id: slot
                        required property var model
                        width: 96
                        height: ListView.view.height
                        CreationThumb {
                            objectName: "kiv.drawer.tile." + slot.model.id
                            anchors.verticalCenter: parent.verticalCenter
                            itemID: slot.model.id
                            title: slot.model.title
                            drawerKind: slot.model.drawerKind
                            imagePath: slot.model.imagePath
                            toolTip: slot.model.toolTip
                            durationLabel: slot.model.durationLabel
                            drawer: drawerState
                            creations: banner.creations
                            routes: banner.routes
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: tagDialog
        objectName: "kiv.drawer.tagDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: drawerState.taggingID !== ""
        title: "Add tags"
        Column {
            spacing: 8
            Text { textFormat: Text.PlainText; text: drawerState.taggingTitle; color: "white"; font.pixelSize: 12 }
            PlainTextField {
                id: tagInput
                objectName: "kiv.drawer.tagInput"
                hint: "Comma-separated tags"
                width: 260
                takesKeysWhenShown: true
                onAccepted: tagDialog.accept()
                onCancelled: tagDialog.reject()
            }
        }
        footer: DialogButtonBox {
            Button { text: "Add"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAboutToShow: tagInput.text = ""
        onAccepted: drawerState.commitTags(tagInput.text)
        onRejected: drawerState.cancelTagging()
        onClosed: if (drawerState.taggingID !== "") drawerState.cancelTagging()
    }
}
