import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The sketch of the active draft being made: its files typing their code,
// a glitch, then the module card. A strip of no height without files.
Item {
    id: theater

    property var model
    property var theme
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color sidebar: theme ? theme.sidebarBackground : "#222"
    readonly property string phase: model ? model.phase : "code"
    property real scanlineOffset: 0

    objectName: "kiv.didodura.theater"
    implicitHeight: model && model.hasScene ? Math.max(240, 250) : 0
    clip: true

    NumberAnimation on scanlineOffset { from: 0; to: 200; duration: 6000; loops: Animation.Infinite; running: theater.visible && theater.height > 0 }

    Flickable {
        id: row
        objectName: "kiv.didodura.theaterTiles"
        anchors.fill: parent
        contentWidth: tiles.width + 48
        flickableDirection: Flickable.HorizontalFlick
        opacity: theater.phase === "module" ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
        x: theater.phase === "glitch" && theater.model ? (theater.model.glitchPulse - 0.5) * 8 : 0
        Row {
            id: tiles
            x: 24
            spacing: 18
            Repeater {
                model: theater.model ? theater.model.tiles : null
                delegate: Rectangle {
                    id: tile
                    required property string path
                    required property string typed
                    required property bool typing
                    width: 240
                    height: 190 + 26
                    radius: 10
                    clip: true
                    color: "transparent"
                    border { width: 1; color: Qt.rgba(theater.accent.r, theater.accent.g, theater.accent.b, 0.32) }
                    Column {
                        anchors.fill: parent
                        Rectangle {
                            width: parent.width
                            height: 26
                            color: Qt.rgba(theater.sidebar.r, theater.sidebar.g, theater.sidebar.b, 0.85)
                            Row {
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                Repeater {
                                    model: ["#ff3b30", "#ffcc00", "#34c759"]
                                    Rectangle { required property string modelData; width: 7; height: 7; radius: 3.5; color: modelData; opacity: 0.55; anchors.verticalCenter: parent.verticalCenter }
                                }
                                Text {
                                    leftPadding: 4
                                    width: 180
                                    text: tile.path
                                    textFormat: Text.PlainText
                                    font.family: "monospace"
                                    font.pixelSize: 10
                                    color: theater.secondary
                                    elide: Text.ElideMiddle
                                }
                            }
                        }
                        Rectangle {
                            width: 240
                            height: 190
                            color: Qt.rgba(0, 0, 0, 0.55)
                            Text {
                                anchors.fill: parent
                                anchors.margins: 10
                                text: tile.typed + (tile.typing ? "\u258b" : "")
                                textFormat: Text.PlainText
                                font.family: "monospace"
                                font.pixelSize: 10
                                lineHeight: 1.5
                                color: Qt.rgba(0.55, 1.0, 0.7, 1)
                                clip: true
                            }
                        }
                    }
                }
            }
        }
    }

    Canvas {
        anchors.fill: parent
        opacity: theater.phase === "module" ? 0 : 0.18
        property real offset: theater.scanlineOffset
        onOffsetChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.fillStyle = "rgba(0,0,0,0.5)"
            const count = Math.floor(height / 3) + 2
            for (let i = 0; i < count; ++i)
                ctx.fillRect(0, ((3 * i + offset) % (height + 6)) - 3, width, 1)
        }
    }

    Column {
        objectName: "kiv.didodura.moduleCard"
        readonly property var card: theater.model ? theater.model.card : ({})
        visible: card.name !== undefined
        anchors.centerIn: parent
        spacing: 14
        opacity: theater.phase === "module" ? 1 : 0
        scale: theater.phase === "module" ? 1 : 0.92
        Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 168
            height: 168
            radius: 28
            border { width: 1; color: Qt.rgba(theater.accent.r, theater.accent.g, theater.accent.b, 0.6) }
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(theater.accent.r, theater.accent.g, theater.accent.b, 0.5) }
                GradientStop { position: 1; color: Qt.rgba(theater.accent.r, theater.accent.g, theater.accent.b, 0.14) }
            }
            GradientText {
                anchors.centerIn: parent
                text: parent.parent.card.initial || ""
                font.family: "serif"
                font.pixelSize: 88
                font.weight: Font.Black
                colors: theater.primary
            }
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            GradientText { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.card.name || ""; font.pixelSize: 22; font.weight: Font.DemiBold; colors: theater.primary }
            Text { anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: parent.parent.card.targetAppId || ""; font.family: "monospace"; font.pixelSize: 12; color: theater.secondary }
            Text { objectName: "kiv.didodura.moduleCardFiles"; anchors.horizontalCenter: parent.horizontalCenter; topPadding: 2; textFormat: Text.PlainText; text: parent.parent.card.files || ""; font.pixelSize: 11; color: theater.secondary }
        }
    }
}
