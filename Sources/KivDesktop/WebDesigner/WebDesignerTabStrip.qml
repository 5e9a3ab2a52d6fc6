import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One chip per open project, the active one filled, each with its close
// button; "+" opens the templates.
Rectangle {
    id: strip

    property var model
    property color secondary
    property color primary
    property color orange
    property color background
    property color activeFill
    // Opens the toolbar's templates list.
    signal newTab()

    objectName: "kiv.webdesigner.tabs"
    implicitHeight: 34
    color: background

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ListView {
            objectName: "kiv.webdesigner.tabList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 8
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            orientation: ListView.Horizontal
            spacing: 4
            clip: true
            model: strip.model ? strip.model.tabs : null
            delegate: Rectangle {
                objectName: "kiv.webdesigner.tab." + projectID
                height: ListView.view.height
                width: chip.implicitWidth + 20
                radius: 6
                color: active ? strip.activeFill : "transparent"
                border.width: active ? 1 : 0
                border.color: Qt.rgba(0.04, 0.52, 1, 0.45)
                MouseArea { anchors.fill: parent; onClicked: if (!active) strip.model.select(projectID) }
                RowLayout {
                    id: chip
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        text: title
                        textFormat: Text.PlainText
                        color: active ? strip.primary : strip.secondary
                        font.pixelSize: 11
                        font.weight: active ? Font.DemiBold : Font.Normal
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 160
                    }
                    Text { visible: isDraft; text: "●"; color: strip.orange; font.pixelSize: 8 }
                    Text {
                        objectName: "kiv.webdesigner.closeTab." + projectID
                        text: "×"
                        color: strip.secondary
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: strip.model.closeTab(projectID) }
                    }
                }
            }
        }
        Text {
            objectName: "kiv.webdesigner.newTab"
            text: "+"
            color: strip.secondary
            font.pixelSize: 12
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 22
            Layout.rightMargin: 8
            ToolTip.visible: newTabArea.containsMouse
            ToolTip.text: "New tab from template"
            MouseArea { id: newTabArea; anchors.fill: parent; hoverEnabled: true; onClicked: strip.newTab() }
        }
    }
}
