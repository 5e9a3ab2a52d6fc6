import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The template list of the toolbar's Templates popover: every template the
// store knows, a click handing one to the window; an empty list reads as
// still loading. "Import…" installs a file or folder the user chooses.
Rectangle {
    id: panel

    property var templates
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color secondaryColor: theme ? theme.textSecondary : "gray"
    readonly property color primaryColor: theme && theme.isLight ? "black" : "white"
    readonly property color subtleFill: mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : mode === "glass" ? Qt.rgba(1, 1, 1, 0.04) : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)

    signal pick(string templateID)

    objectName: "kiv.webdesigner.templatesPanel"
    implicitWidth: 380
    implicitHeight: 460
    color: mode === "white" ? Qt.rgba(1, 1, 1, 0.95) : mode === "glass" ? "transparent" : mode === "jetBlack" ? Qt.rgba(0, 0, 0, 0.97) : Qt.rgba(0.18, 0.18, 0.18, 0.95)

    Item {
        id: header
        width: parent.width
        height: 42
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            SymbolIcon { name: "rectangle.stack"; size: 13; color: panel.secondaryColor }
            Text { text: "Templates"; font.pixelSize: 14; font.weight: Font.DemiBold; color: panel.primaryColor }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text {
                objectName: "kiv.webdesigner.templates.import"
                text: "Import\u2026"
                font.pixelSize: 11
                color: "#0a84ff"
                MouseArea { anchors.fill: parent; onClicked: chooser.open() }
            }
            Text {
                objectName: "kiv.webdesigner.templates.count"
                text: panel.templates ? panel.templates.count : 0
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: panel.secondaryColor
            }
        }
    }
    Rectangle { id: topDivider; anchors.top: header.bottom; width: parent.width; height: 1; color: panel.secondaryColor; opacity: 0.2 }

    BusyIndicator {
        objectName: "kiv.webdesigner.templates.spinner"
        anchors.top: topDivider.bottom
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        width: 28
        height: 28
        visible: !panel.templates || panel.templates.count === 0
        running: visible
    }

    ListView {
        id: list
        objectName: "kiv.webdesigner.templates.list"
        anchors.top: topDivider.bottom
        anchors.bottom: bottomDivider.top
        width: parent.width
        visible: count > 0
        clip: true
        spacing: 4
        topMargin: 8
        bottomMargin: 8
        model: panel.templates
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Rectangle {
            id: row
            required property string templateID
            required property string name
            required property string summary
            required property string symbol
            required property string badge
            objectName: "kiv.webdesigner.templateRow." + templateID
            x: 8
            width: list.width - 16
            height: Math.max(36, texts.implicitHeight + 16)
            radius: 6
            color: Qt.rgba(panel.subtleFill.r, panel.subtleFill.g, panel.subtleFill.b, panel.subtleFill.a * 0.4)
            SymbolIcon {
                objectName: row.objectName + ".symbol"
                x: 10
                y: 9
                width: 18
                name: row.symbol
                size: 13
                color: panel.secondaryColor
            }
            Column {
                id: texts
                x: 38
                y: 8
                width: row.width - 38 - badgeBox.width - 20
                spacing: 2
                Text { textFormat: Text.PlainText; text: row.name; font.pixelSize: 13; font.weight: Font.Medium; color: panel.primaryColor; elide: Text.ElideRight; width: parent.width }
                Text { textFormat: Text.PlainText; text: row.summary; font.pixelSize: 11; color: panel.secondaryColor; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight; width: parent.width }
            }
            Rectangle {
                id: badgeBox
                anchors.right: parent.right
                anchors.rightMargin: 10
                y: 9
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
                Text { id: badgeText; objectName: row.objectName + ".badge"; anchors.centerIn: parent; textFormat: Text.PlainText; text: row.badge; font.pixelSize: 9; color: panel.primaryColor }
            }
            MouseArea { anchors.fill: parent; onClicked: panel.pick(row.templateID) }
        }
    }

    Rectangle { id: bottomDivider; anchors.bottom: footer.top; width: parent.width; height: 1; color: panel.secondaryColor; opacity: 0.2 }
    Column {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        topPadding: 8
        bottomPadding: 8
        Text {
            visible: text !== ""
            x: 14
            width: parent.width - 28
            wrapMode: Text.WordWrap
            text: panel.templates ? panel.templates.message : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: "#ff9f0a"
        }
        Text {
            x: 14
            width: parent.width - 28
            wrapMode: Text.WordWrap
            text: "Pick a template to start a draft. Drafts auto-name and stay in your project list until you save or discard them."
            font.pixelSize: 11
            color: panel.secondaryColor
        }
    }

    SheetFileDialog {
        id: chooser
        title: "Import a template"
        nameFilters: ["Web pages (*.html *.htm)", "All files (*)"]
        onAccepted: panel.templates.importFrom(selectedFile)
    }
}
