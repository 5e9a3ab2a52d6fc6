import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The Settings app: a search field over the collapsible sections in title
// order, over a SettingsPageModel. The page keeps clear of the dock as the
// dock's stored edge and auto-hide say.
Item {
    id: view

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"

    objectName: "kiv.settings.view"

    Pref { id: dockPosition; key: "kiv.dock.position"; defaultValue: "left" }
    Pref { id: dockAutoHide; key: "kiv.dock.autoHide"; defaultValue: true }

    SingleColumnLayout {
        objectName: "kiv.settings.page"
        anchors.fill: parent
        columnTopInset: 50
        cardSpacing: 12
        maxWidth: 800
        dockPosition: dockPosition.value
        dockAutoHide: dockAutoHide.value

        Column {
            width: parent ? parent.width : 0
            spacing: 10
            bottomPadding: 24

            Item {
                width: parent.width
                height: searchRow.height + 4

                Rectangle {
                    id: searchRow
                    objectName: "kiv.settings.searchRow"
                    width: parent.width
                    height: searchLine.implicitHeight + 20
                    radius: 8
                    color: SettingsTint.fieldFill(view.mode)
                    border.width: 0.5
                    border.color: SettingsTint.stroke(view.mode)

                    RowLayout {
                        id: searchLine
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 10
                        anchors.bottomMargin: 10
                        spacing: 8

                        SymbolIcon {
                            name: "magnifyingglass"
                            size: 13
                            color: view.theme ? view.theme.textSecondary : "gray"
                        }
                        TextField {
                            id: search
                            objectName: "kiv.settings.search"
                            Layout.fillWidth: true
                            placeholderText: "Search settings"
                            placeholderTextColor: view.theme ? view.theme.textSecondary : "gray"
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: view.theme ? view.theme.textPrimary[0] : "white"
                            background: Item {}
                            padding: 0
                            text: view.model ? view.model.query : ""
                            onTextEdited: if (view.model) view.model.query = text
                        }
                        ToolButton {
                            objectName: "kiv.settings.clearSearch"
                            visible: view.model ? view.model.query !== "" : false
                            implicitWidth: 16
                            implicitHeight: 16
                            padding: 0
                            background: Item {}
                            ToolTip.text: "Clear search"
                            ToolTip.visible: hovered
                            onClicked: if (view.model) view.model.query = ""
                            contentItem: SymbolIcon {
                                name: "xmark.circle.fill"
                                size: 13
                                color: view.theme ? view.theme.textSecondary : "gray"
                            }
                        }
                    }
                }
            }

            Repeater {
                model: view.model ? view.model.entries : []
                delegate: SettingsSection {
                    required property var modelData
                    entry: modelData
                    model: view.model
                    source: modelData.view || ""
                }
            }

            Column {
                objectName: "kiv.settings.noMatch"
                visible: view.model ? view.model.entries.length === 0 : false
                width: parent.width
                topPadding: 32
                bottomPadding: 32
                spacing: 6

                GradientText {
                    objectName: "kiv.settings.noMatchMessage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.model ? view.model.noMatchMessage : ""
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    colors: view.theme ? view.theme.textPrimary : ["white", "white"]
                }
                Text {
                    objectName: "kiv.settings.noMatchHint"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: view.model ? view.model.noMatchHint : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: view.theme ? view.theme.textSecondary : "gray"
                }
            }
        }
    }
}
