import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The log view: every line the process printed, filtered by text and
// subsystem, following the newest line while auto-scroll is on. The "Logs"
// window and the workbench's logs panel show it.
Item {
    id: logs

    required property QtObject viewer
    required property QtObject theme

    readonly property QtObject capture: viewer.capture
    // The white theme's page takes dark ink, and the list a pale ground
    // instead of the near black the dark themes show it on.
    readonly property bool light: theme.isLight
    readonly property color ink: light ? "#1c1c1e" : "white"
    readonly property color secondary: light ? theme.textSecondary : Qt.rgba(1, 1, 1, 0.6)
    property color background: light ? "#ffffff" : "#1e1e1e"
    // What is on (a chosen level, following the newest line) shows in the
    // theme's dot, which reads on this page's white or dark grey.
    readonly property color selectedColour: theme.dotColor
    // What a selected chip's label is drawn in over that colour.
    readonly property color selectedInk: ThemeKit.inkOn(selectedColour)
    property bool autoScroll: true

    // The dark themes' colours are too pale for a light ground; the white
    // theme takes darker ones of the same hues.
    function levelColor(level) {
        if (level === "info") return light ? Qt.rgba(0.08, 0.45, 0.08, 1) : Qt.rgba(0.2, 0.8, 0.2, 1)
        if (level === "warning") return light ? Qt.rgba(0.55, 0.35, 0.0, 1) : Qt.rgba(0.9, 0.7, 0.0, 1)
        if (level === "error") return light ? Qt.rgba(0.75, 0.1, 0.1, 1) : Qt.rgba(0.9, 0.2, 0.2, 1)
        return light ? Qt.rgba(0.25, 0.25, 0.25, 1) : Qt.rgba(0.9, 0.9, 0.9, 1)
    }
    function subsystemTint(subsystem) {
        const tint = viewer.subsystemColor(subsystem)
        return light ? Qt.hsva(tint.hsvHue, tint.hsvSaturation, 0.36, 1) : tint
    }
    function levelGlyph(level) {
        if (level === "info") return "✓"
        if (level === "warning") return "⚠"
        if (level === "error") return "❌"
        return "·"
    }

    component Chip: Rectangle {
        id: chip
        property string label
        property bool selected
        signal clicked()
        height: chipText.implicitHeight + 8
        width: chipText.implicitWidth + 20
        radius: height / 2
        color: selected ? Qt.rgba(logs.selectedColour.r, logs.selectedColour.g, logs.selectedColour.b, 0.85) : Qt.rgba(logs.ink.r, logs.ink.g, logs.ink.b, 0.06)
        border.width: 0.5
        border.color: selected ? "transparent" : Qt.rgba(logs.ink.r, logs.ink.g, logs.ink.b, 0.12)
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            textFormat: Text.PlainText
            font.pixelSize: 11; font.weight: Font.Medium
            color: chip.selected ? logs.selectedInk : logs.secondary
        }
        TapHandler { onTapped: chip.clicked() }
    }

    Rectangle {
        anchors.fill: parent
        color: logs.background
    }

    Column {
        anchors.fill: parent

        Row {
            id: toolbar
            x: 16
            height: 40
            width: parent.width - 32
            spacing: 10
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 12; color: logs.secondary }
            PlainTextField {
                objectName: "kiv.logs.filter"
                anchors.verticalCenter: parent.verticalCenter
                width: toolbar.width - 200
                hint: "Filter logs..."
                takesKeysWhenShown: true
                staysShown: true
                onCancelled: logs.viewer.searchText = ""
                font.pixelSize: 12
                // The window sets no palette: the field takes the theme's
                // colours itself instead of the style's.
                color: logs.ink
                placeholderTextColor: logs.secondary
                selectionColor: Qt.rgba(logs.ink.r, logs.ink.g, logs.ink.b, 0.25)
                selectedTextColor: logs.ink
                background: Rectangle {
                    implicitHeight: 26
                    radius: 5
                    color: Qt.rgba(logs.ink.r, logs.ink.g, logs.ink.b, 0.05)
                    border.width: 1
                    border.color: Qt.rgba(logs.ink.r, logs.ink.g, logs.ink.b, 0.18)
                }
                text: logs.viewer.searchText
                onTextChanged: logs.viewer.searchText = text
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: logs.viewer.searchText.length > 0
                name: "xmark.circle.fill"; size: 12; color: logs.secondary
                TapHandler { onTapped: logs.viewer.searchText = "" }
            }
            Rectangle { width: 1; height: 16; anchors.verticalCenter: parent.verticalCenter; color: logs.secondary }
            SymbolIcon {
                objectName: "kiv.logs.follow"
                anchors.verticalCenter: parent.verticalCenter
                name: logs.autoScroll ? "arrow.down.circle.fill" : "arrow.down.circle"
                size: 14
                color: logs.autoScroll ? logs.selectedColour : logs.secondary
                TapHandler { onTapped: logs.autoScroll = !logs.autoScroll }
            }
            SymbolIcon {
                objectName: "kiv.logs.copy"
                anchors.verticalCenter: parent.verticalCenter
                name: "doc.on.doc"; size: 13; color: logs.secondary
                TapHandler { onTapped: logs.viewer.copyVisible() }
            }
            SymbolIcon {
                objectName: "kiv.logs.clear"
                anchors.verticalCenter: parent.verticalCenter
                name: "trash"; size: 13; color: logs.secondary
                TapHandler { onTapped: logs.capture.clear() }
            }
        }
        Rectangle { width: parent.width; height: 1; color: logs.theme.cardStroke }
        Flickable {
            width: parent.width
            height: 36
            contentWidth: chips.width + 32
            clip: true
            Row {
                id: chips
                objectName: "kiv.logs.chips"
                x: 16; y: 6
                spacing: 6
                Chip {
                    label: "All"
                    selected: logs.viewer.selectedSubsystems.length === 0
                    onClicked: logs.viewer.selectAllSubsystems()
                }
                Repeater {
                    model: logs.capture.availableSubsystems
                    delegate: Chip {
                        required property string modelData
                        label: modelData
                        selected: logs.viewer.selectedSubsystems.indexOf(modelData) >= 0
                        onClicked: logs.viewer.toggleSubsystem(modelData)
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: logs.theme.cardStroke }
        Rectangle {
            width: parent.width
            height: logs.height - toolbar.height - 38
            color: logs.light ? Qt.rgba(0, 0, 0, 0.03) : Qt.rgba(0, 0, 0, 0.85)
            ListView {
                id: lines
                objectName: "kiv.logs.list"
                anchors { fill: parent; margins: 12 }
                clip: true
                spacing: 2
                model: logs.viewer
                ScrollBar.vertical: ScrollBar { }
                onCountChanged: if (logs.autoScroll) Qt.callLater(lines.positionViewAtEnd)
                Component.onCompleted: if (logs.autoScroll && count > 0) positionViewAtEnd()
                // A list left empty by the filter says so, instead of showing a bare ground.
                Text {
                    objectName: "kiv.logs.noMatch"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 24)
                    visible: lines.count === 0 && logs.viewer.searchText !== ""
                    text: "No log lines match \u201C" + logs.viewer.searchText + "\u201D"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 12
                    color: logs.secondary
                }
                delegate: Row {
                    required property var timestamp
                    required property string text
                    required property string level
                    required property string subsystem
                    width: lines.width
                    spacing: 8
                    Text { width: 80; textFormat: Text.PlainText; text: logs.viewer.timeText(timestamp); font.family: "monospace"; font.pixelSize: 10; color: logs.secondary }
                    // No installed text font has the cross mark: the error
                    // level takes the icon font's cross. On the white theme's
                    // pale ground the text font's thin warning sign fades at
                    // this size, and takes the icon font's filled one too.
                    Text {
                        readonly property string symbol: level === "error" ? "xmark" : level === "warning" && logs.light ? "exclamationmark.triangle.fill" : ""
                        width: 16; horizontalAlignment: Text.AlignHCenter
                        text: symbol ? ThemeKit.symbolGlyph(symbol) : logs.levelGlyph(level)
                        textFormat: Text.PlainText
                        font.family: symbol ? ThemeKit.symbolFontFamily : Qt.application.font.family
                        font.pixelSize: 10; font.bold: level === "error" || logs.light
                        color: logs.levelColor(level)
                    }
                    Item {
                        width: 110; height: badge.height
                        Rectangle {
                            id: badge
                            readonly property color tint: logs.subsystemTint(subsystem)
                            width: badgeText.implicitWidth + 12; height: badgeText.implicitHeight + 2
                            radius: 3
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)
                            Text { id: badgeText; x: 6; y: 1; textFormat: Text.PlainText; text: subsystem; font.family: "monospace"; font.pixelSize: 10; font.weight: Font.Medium; color: badge.tint }
                        }
                    }
                    TextEdit {
                        width: lines.width - 230
                        text: parent.text
                        textFormat: TextEdit.PlainText
                        readOnly: true; selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"; font.pixelSize: 11
                        color: logs.levelColor(level)
                    }
                }
            }
        }
    }
}
