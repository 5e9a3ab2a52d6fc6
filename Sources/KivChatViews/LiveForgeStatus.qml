import QtQuick
import Kiv.Theme
import Kiv.Chat

// The working strip of a streaming reply: a rotating banter line, a field of
// glowing particles and the seconds elapsed. Also shown while a module build
// runs, from its start notice until a moment after it completes or fails.
Item {
    id: strip

    property bool isActive: false
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property var activity: ChatViews.makeForgeActivity(strip)
    readonly property var banter: ChatViews.makeBanterDeck(strip)
    readonly property bool shown: isActive || activity.forgeActive
    // Wall time (ms) when the strip was last shown; -1 while hidden.
    property double startedAt: -1

    function noteVisibility() {
        if (shown) {
            if (startedAt < 0)
                startedAt = ChatViews.wallNow()
            banter.start()
        } else {
            startedAt = -1
            banter.stop()
        }
    }

    onShownChanged: noteVisibility()
    Component.onCompleted: {
        activity.wireForgeBridge()
        noteVisibility()
    }

    implicitHeight: shown ? content.implicitHeight + 12 : 0

    Column {
        id: content
        objectName: "liveStatusContent"
        y: 6
        width: strip.width
        spacing: 6
        visible: opacity > 0
        opacity: strip.shown ? 1 : 0
        scale: strip.shown ? 1 : 0.98
        transformOrigin: Item.Top
        Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }

        GradientText {
            id: banterLine
            objectName: "banterLine"
            width: Math.min(implicitWidth, parent.width)
            anchors.horizontalCenter: parent.horizontalCenter
            text: strip.banter.line
            font.pixelSize: 14
            font.weight: Font.Medium
            colors: strip.theme.textPrimary
            opacity: 0.92
            Connections {
                target: strip.banter
                function onIndexChanged() { banterFade.restart() }
            }
            NumberAnimation on opacity {
                id: banterFade
                running: false
                from: 0
                to: 0.92
                duration: 550
                easing.type: Easing.InOutQuad
            }
        }

        Item {
            width: 280
            height: 120
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                id: mask
                anchors.fill: parent
                radius: 14
                visible: false
            }
            ParticleField {
                id: field
                objectName: "particleField"
                anchors.fill: parent
                accent: strip.theme.dotColor
                layer.enabled: true
                layer.effect: AlphaMask { maskSource: mask }
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: "transparent"
                border.width: 0.5
                border.color: Qt.rgba(strip.theme.textSecondary.r, strip.theme.textSecondary.g, strip.theme.textSecondary.b, strip.theme.textSecondary.a * 0.1)
            }
            FrameAnimation {
                running: strip.shown
                onTriggered: field.time = ChatViews.referenceSeconds()
            }
        }

        Text {
            id: readout
            objectName: "elapsedReadout"
            readonly property var ticker: ChatViews.makeTicker(1000, readout)
            readonly property double since: strip.startedAt >= 0 ? strip.startedAt : ticker.now
            anchors.horizontalCenter: parent.horizontalCenter
            text: ChatViews.elapsedSeconds(since, ticker.now) + "s elapsed \u00B7 typical 60\u201390s"
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pointSize: 10.5 * 72 / 96
            color: strip.theme.textSecondary
        }
    }
}
