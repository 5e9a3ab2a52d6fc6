import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The Devices section: every machine this one knows of in one list, with
// its totals, per-source breakdown, filter bar and name search; a row opens
// its detail sheet and "Pair iPhone" the phone pairing sheet.
Column {
    id: body
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var devices: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color accent: theme ? theme.dotColor : "#0a84ff"
    // White on the accent, black where the accent is too light to carry it.
    readonly property color accentInk: ThemeKit.inkOn(accent)
    readonly property bool light: mode === "white"

    objectName: "kiv.settings.devices"
    width: parent ? parent.width : 0
    spacing: 12
    Component.onCompleted: devices = model ? model.sectionModel("devices", body) : null

    Binding {
        when: body.devices !== null
        target: body.devices
        property: "shown"
        value: body.visible
    }

    SettingsCard {
        objectName: "kiv.settings.devices.card"
        spacing: 12

        RowLayout {
            width: parent.width
            spacing: 10
            Column {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    text: "DEVICES"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.5
                    color: body.secondary
                }
                Text {
                    objectName: "kiv.settings.devices.figures"
                    text: body.devices ? body.devices.figuresLine : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: body.primary[0]
                }
            }
            Button {
                objectName: "kiv.settings.devices.pair"
                onClicked: body.devices.pairSheetOpen = true
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                contentItem: RowLayout {
                    spacing: 5
                    SymbolIcon { name: "iphone.and.arrow.forward"; size: 11; color: body.accentInk }
                    Text { text: "Pair Phone"; font.pixelSize: 11; font.weight: Font.DemiBold; color: body.accentInk }
                }
                // The black and white themes' accent is close to the page: an
                // edge in the label's ink keeps the button seen as one.
                background: Rectangle {
                    radius: 6
                    color: body.accent
                    border.width: 1
                    border.color: Qt.rgba(body.accentInk.r, body.accentInk.g, body.accentInk.b, 0.45)
                }
            }
            Rectangle {
                Layout.preferredWidth: 170
                implicitHeight: 26
                radius: 6
                color: SettingsTint.fieldFill(body.mode)
                border.width: 0.5
                border.color: SettingsTint.stroke(body.mode)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 6
                    SymbolIcon { name: "magnifyingglass"; size: 11; color: body.secondary }
                    TextField {
                        objectName: "kiv.settings.devices.search"
                        Layout.fillWidth: true
                        placeholderText: "Search"
                        placeholderTextColor: body.secondary
                        font.pixelSize: 11
                        color: body.primary[0]
                        background: Item {}
                        padding: 0
                        text: body.devices ? body.devices.searchText : ""
                        onTextEdited: if (body.devices) body.devices.searchText = text
                    }
                }
            }
        }

        Row {
            objectName: "kiv.settings.devices.breakdown"
            spacing: 14
            visible: body.devices ? body.devices.breakdown.length > 0 : false
            Repeater {
                model: body.devices ? body.devices.breakdown : []
                delegate: Row {
                    required property var modelData
                    required property int index
                    objectName: "kiv.settings.devices.breakdown." + index
                    spacing: 5
                    Rectangle { width: 7; height: 7; radius: 3.5; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                    Text { textFormat: Text.PlainText; text: modelData.count; font.pixelSize: 11; font.family: "monospace"; color: body.primary[0] }
                    Text { textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 11; color: body.secondary }
                }
            }
        }

        Row {
            objectName: "kiv.settings.devices.filters"
            spacing: 4
            Repeater {
                model: body.devices ? body.devices.filters : []
                delegate: Button {
                    required property string modelData
                    required property int index
                    readonly property bool selected: body.devices && body.devices.filterIndex === index
                    objectName: "kiv.settings.devices.filter." + modelData
                    leftPadding: 9
                    rightPadding: 9
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: body.devices.filterIndex = index
                    contentItem: Text {
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: selected ? Font.DemiBold : Font.Normal
                        color: selected ? (body.light ? "black" : "white") : body.secondary
                    }
                    background: Rectangle { radius: 5; color: selected ? (body.light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(1, 1, 1, 0.12)) : "transparent" }
                }
            }
        }

        Column {
            objectName: "kiv.settings.devices.list"
            width: parent.width
            spacing: 4
            visible: body.devices ? body.devices.rows.count > 0 : false
            Repeater {
                model: body.devices ? body.devices.rows : null
                delegate: ItemDelegate {
                    id: row
                    required property var model
                    required property int index
                    readonly property var modelData: model.row
                    objectName: "kiv.settings.devices.row." + index
                    width: parent.width
                    padding: 6
                    onClicked: body.devices.openDetail(modelData.id)
                    background: Rectangle { radius: 6; color: row.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent" }
                    contentItem: RowLayout {
                        spacing: 10
                        Rectangle {
                            Layout.preferredWidth: 30
                            Layout.preferredHeight: 30
                            radius: 7
                            color: row.modelData.tile
                            SymbolIcon { anchors.centerIn: parent; name: row.modelData.symbol; size: 14; color: row.modelData.color }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Row {
                                spacing: 6
                                Text {
                                    objectName: "kiv.settings.devices.row." + row.index + ".name"
                                    text: row.modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    elide: Text.ElideRight
                                    color: body.primary[0]
                                }
                                SourcePill { label: row.modelData.sourceLabel; tint: row.modelData.color; fill: row.modelData.pill; anchors.verticalCenter: parent.verticalCenter }
                            }
                            Text {
                                objectName: "kiv.settings.devices.row." + row.index + ".detail"
                                width: parent.width
                                text: row.modelData.detail
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                elide: Text.ElideRight
                                color: body.secondary
                            }
                        }
                        Rectangle { width: 7; height: 7; radius: 3.5; color: row.modelData.statusColor }
                        Text {
                            objectName: "kiv.settings.devices.row." + row.index + ".status"
                            text: row.modelData.statusLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: body.secondary
                        }
                    }
                }
            }
        }

        Column {
            objectName: "kiv.settings.devices.empty"
            width: parent.width
            visible: body.devices ? body.devices.rows.count === 0 : true
            topPadding: 18
            bottomPadding: 18
            spacing: 6
            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "antenna.radiowaves.left.and.right.slash"; size: 22; color: body.secondary }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No devices match this filter."; font.pixelSize: 11; color: body.secondary }
        }

        Text {
            objectName: "kiv.settings.devices.failure"
            width: parent.width
            visible: text !== ""
            text: body.devices ? body.devices.failure : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange")
        }
    }

    DeviceDetailSheet { devices: body.devices }
    PairPhoneSheet { devices: body.devices }
}
