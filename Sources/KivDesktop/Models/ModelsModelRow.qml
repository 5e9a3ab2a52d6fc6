import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One local model: its cube, its name (and what the caller puts beside it),
// the "ACTIVE" badge or "Use", and the row's own buttons after them. While
// the brain is still switching to this model a small spinner stands in for
// "Use".
Rectangle {
    id: row

    property string modelName
    property bool active: false
    property bool pending: false
    property bool monospaced: true
    // The installed rows wear the badge beside the name, the bundled row at its end.
    property bool badgeBesideName: true
    property string label: modelName
    property string note
    property real verticalInset: 8
    default property alias trailing: trailingRow.data
    property alias details: extraDetails.data
    signal use()

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color accent: theme ? theme.dotColor : "#4a90e2"
    readonly property color card: theme ? theme.cardBackground : "#303030"

    implicitHeight: Math.max(content.implicitHeight, 24) + verticalInset * 2 + (noteText.visible ? noteText.implicitHeight + 4 : 0)
    radius: 8
    color: active ? Qt.rgba(accent.r, accent.g, accent.b, 0.06) : Qt.rgba(card.r, card.g, card.b, 0.5 * card.a)
    border.width: active ? 1 : 0
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.35)

    Row {
        id: content
        x: 12
        y: row.verticalInset
        width: row.width - 24
        spacing: 12

        SymbolIcon {
            objectName: "cube"
            property string symbol: row.active ? "cube.fill" : "cube"
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            name: symbol
            size: 16
            // The accent is a ground-like tint in some themes: the active cube
            // takes the active check's green, made to read on the theme.
            color: row.active ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#34c759") : (row.theme ? row.theme.textSecondary : "gray")
        }
        Column {
            id: detailColumn
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 24 - 12 - endRow.width - 12
            spacing: 3

            Row {
                spacing: 6
                width: parent.width
                GradientText {
                    objectName: "name"
                    text: row.label
                    textFormat: Text.PlainText
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                    font.family: row.monospaced ? "monospace" : font.family
                    font.pixelSize: 13
                    font.weight: row.monospaced ? Font.Normal : Font.DemiBold
                    colors: row.theme ? row.theme.textPrimary : ["white", "white"]
                    diagonal: false
                }
                SymbolIcon {
                    objectName: "activeCheck"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.active && !row.badgeBesideName
                    name: "checkmark.circle.fill"
                    size: 13
                    color: "#34c759"
                }
                ModelsActiveBadge {
                    id: badge
                    objectName: row.badgeBesideName ? "activeBadge" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.active && row.badgeBesideName
                }
            }
            Column {
                id: extraDetails
                width: parent.width
                spacing: 3
            }
        }
        Row {
            id: endRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            ModelsActiveBadge {
                objectName: row.badgeBesideName ? "" : "activeBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.active && !row.badgeBesideName
            }
            BusyIndicator {
                objectName: "switching"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.pending
                running: row.pending
                implicitWidth: 18
                implicitHeight: 18
            }
            ModelsButton {
                objectName: "use"
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.active && !row.pending
                text: "Use"
                symbol: "checkmark.circle"
                onClicked: row.use()
            }
            Row {
                id: trailingRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
            }
        }
    }
    Text {
        id: noteText
        objectName: "note"
        x: 48
        anchors.bottom: parent.bottom
        anchors.bottomMargin: row.verticalInset
        visible: row.note.length > 0
        text: row.note
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
    }
}
