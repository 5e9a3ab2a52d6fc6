import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.AppKit

// Every registered app, installed or not, narrowed by a search, with one
// button per row that adds or removes it. A core app's "Remove" is
// disabled; a row's button is also disabled while its own change runs.
// A click elsewhere on a row opens its app.
Item {
    id: sheet

    required property QtObject model
    // Opens the app of a clicked row; the sheet then asks to be dismissed.
    property QtObject appHost: null
    signal dismissRequested()
    property QtObject theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    property alias query: search.text
    readonly property var entries: model ? model.entries : []
    // Read again whenever the entries change.
    readonly property var shown: model && entries.length >= 0 ? model.filtered(query) : []
    // What a coined app name stands for, said beside its id.

    objectName: "kiv.modules"
    Component.onCompleted: if (model) model.reload()

    Rectangle {
        anchors.fill: parent
        visible: sheet.mode !== "glass"
        color: sheet.theme ? sheet.theme.canvasBackground : "black"
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: searchBar.height + 20

            Rectangle {
                id: searchBar
                x: 24
                y: 16
                width: parent.width - 48
                height: searchRow.implicitHeight + 16
                radius: sheet.theme ? sheet.theme.radiusTight : 2
                color: Qt.rgba(sheet.theme.cardBackground.r, sheet.theme.cardBackground.g, sheet.theme.cardBackground.b,
                               sheet.theme.cardBackground.a * 0.5)
                border.width: 0.5
                border.color: sheet.theme ? sheet.theme.cardStroke : "transparent"

                Row {
                    id: searchRow
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        size: 12
                        color: sheet.theme ? sheet.theme.textSecondary : "gray"
                    }
                    PlainTextField {
                        id: search
                        objectName: "kiv.modules.search"
                        width: searchRow.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        hint: "Search modules"
                        takesKeysWhenShown: true
                        staysShown: true
                        onCancelled: text = ""
                        placeholderTextColor: sheet.theme ? sheet.theme.textSecondary : "gray"
                        color: sheet.theme ? sheet.theme.textPrimary[0] : "white"
                        font.pixelSize: 13
                        padding: 0
                        background: null
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: parent.height - y

            Flickable {
                id: scroller
                objectName: "kiv.modules.list"
                anchors.fill: parent
                visible: sheet.entries.length > 0
                contentWidth: width
                contentHeight: rows.height + 48
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                readonly property int columns: Math.max(1, Math.floor((width - 48 + 16) / 336))
                readonly property real columnWidth: (width - 48 - 16 * (columns - 1)) / columns

                Grid {
                    id: rows
                    x: 24
                    y: 24
                    columns: scroller.columns
                    columnSpacing: 16
                    rowSpacing: 16

                    Repeater {
                        model: sheet.shown
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            readonly property bool installed: modelData.isInstalled
                            objectName: "kiv.modules.row." + modelData.id
                            width: scroller.columnWidth
                            height: 68
                            radius: sheet.theme.radiusTight
                            color: Qt.rgba(sheet.theme.cardBackground.r, sheet.theme.cardBackground.g, sheet.theme.cardBackground.b,
                                           sheet.theme.cardBackground.a * 0.4)
                            border.width: 0.5
                            border.color: sheet.theme.cardStroke

                            MouseArea {
                                objectName: "kiv.modules.open." + row.modelData.id
                                anchors.fill: parent
                                enabled: sheet.appHost !== null
                                onClicked: {
                                    sheet.appHost.activate(row.modelData.id)
                                    sheet.dismissRequested()
                                }
                            }

                            Rectangle {
                                id: iconBox
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: 44
                                height: 44
                                radius: sheet.theme.radiusTight
                                color: sheet.theme.cardBackground
                                border.width: 0.5
                                border.color: sheet.theme.cardStroke
                                KivAppIcon {
                                    objectName: "kiv.modules.icon." + row.modelData.id
                                    anchors.centerIn: parent
                                    width: 22
                                    height: 22
                                    icon: row.modelData.icon
                                    size: 22
                                    weight: Font.Normal
                                    color: row.installed ? sheet.theme.textPrimary[0] : sheet.theme.textSecondary
                                }
                            }
                            Column {
                                anchors { left: iconBox.right; leftMargin: 12; right: action.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: row.modelData.displayName
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: sheet.theme.textPrimary[0]
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "kiv.modules.subtitle." + row.modelData.id
                                    readonly property string meaning: row.modelData.purpose || ""
                                    width: parent.width
                                    // What the module is for, in words; its id is for the program.
                                    visible: meaning !== ""
                                    text: meaning
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: sheet.theme.textSecondary
                                    elide: Text.ElideRight
                                }
                            }
                            Rectangle {
                                id: action
                                objectName: "kiv.modules.action." + row.modelData.id
                                readonly property string label: row.installed ? "Remove" : "Add"
                                enabled: !row.modelData.isChanging && (!row.installed || row.modelData.isRemovable)
                                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                                width: actionText.implicitWidth + 24
                                height: actionText.implicitHeight + 12
                                radius: height / 2
                                opacity: enabled ? 1 : 0.4
                                color: row.installed ? sheet.theme.cardBackground : sheet.theme.textPrimary[0]
                                border.width: row.installed ? 0.5 : 0
                                border.color: sheet.theme.cardStroke
                                Text {
                                    id: actionText
                                    objectName: "kiv.modules.actionText." + row.modelData.id
                                    anchors.centerIn: parent
                                    text: action.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: row.installed ? sheet.theme.textPrimary[0] : sheet.theme.canvasBackground
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: action.enabled
                                    onClicked: sheet.model.toggle(row.modelData.id)
                                }
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "kiv.modules.empty"
                anchors.centerIn: parent
                visible: sheet.entries.length === 0
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "shippingbox"
                    size: 48
                    color: sheet.theme ? sheet.theme.textSecondary : "gray"
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No modules registered yet"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: sheet.theme ? sheet.theme.textSecondary : "gray"
                }
            }

            // A search that matches nothing says so, and what it searched for.
            Column {
                objectName: "kiv.modules.noMatch"
                anchors.centerIn: parent
                visible: sheet.entries.length > 0 && sheet.shown.length === 0
                spacing: 8
                Text {
                    objectName: "kiv.modules.noMatch.text"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No module matches \u201c" + sheet.query.trim() + "\u201d"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: sheet.theme ? sheet.theme.textSecondary : "gray"
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Try another word, or clear the search to see every module."
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: sheet.theme ? sheet.theme.textSecondary : "gray"
                }
            }
        }
    }
}
