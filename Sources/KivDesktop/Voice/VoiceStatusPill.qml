import QtQuick

// What the voice conversation is doing, and the newest words of the last
// spoken reply, cut at the head to two lines. Empty while the voice is idle.
Column {
    id: column
    property QtObject pill: null
    required property QtObject theme

    readonly property bool shown: pill !== null && pill.label !== ""

    spacing: 6
    topPadding: 7
    // It comes and goes by fading while it slides from the top edge.
    visible: appearance > 0
    property real appearance: shown ? 1 : 0
    Behavior on appearance { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
    transform: Translate { y: (column.appearance - 1) * 20 }

    Rectangle {
        objectName: "kiv.shell.voicePill.capsule"
        anchors.horizontalCenter: parent.horizontalCenter
        width: statusRow.implicitWidth + 24
        height: statusRow.implicitHeight + 12
        radius: height / 2
        opacity: column.appearance
        color: Qt.rgba(column.theme.barBackground.r, column.theme.barBackground.g, column.theme.barBackground.b,
                       column.theme.barBackground.a * 0.65)
        border { width: 0.5; color: Qt.rgba(column.theme.cardStroke.r, column.theme.cardStroke.g, column.theme.cardStroke.b,
                                            column.theme.cardStroke.a * 0.5) }

        Row {
            id: statusRow
            anchors.centerIn: parent
            spacing: 6
            Item {
                width: 6
                height: 6
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    objectName: "kiv.shell.voicePill.dot"
                    anchors.fill: parent
                    radius: 3
                    color: column.shown ? column.pill.labelColor : "transparent"
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: parent.children[0].color
                    opacity: 0.6
                    SequentialAnimation on scale {
                        running: column.shown
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 1.6; duration: 900; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.6; to: 1; duration: 900; easing.type: Easing.InOutQuad }
                    }
                }
            }
            Text {
                objectName: "kiv.shell.voicePill.label"
                text: column.shown ? column.pill.label : ""
                textFormat: Text.PlainText
                font { pixelSize: 11; weight: Font.Medium; letterSpacing: 0.3 }
                color: column.theme.textPrimary.length > 0 ? column.theme.textPrimary[0] : "white"
                opacity: 0.9
            }
        }
    }

    Rectangle {
        objectName: "kiv.shell.voicePill.tail"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: column.shown && column.pill.speakingTail !== ""
        opacity: column.appearance
        width: tail.width + 28
        height: tail.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(column.theme.barBackground.r, column.theme.barBackground.g, column.theme.barBackground.b,
                       column.theme.barBackground.a * 0.45)
        border { width: 0.5; color: Qt.rgba(column.theme.cardStroke.r, column.theme.cardStroke.g, column.theme.cardStroke.b,
                                            column.theme.cardStroke.a * 0.35) }
        Text {
            id: tail
            objectName: "kiv.shell.voicePill.tailText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, 452)
            text: column.shown ? column.pill.shownTail : ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 2
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: column.theme.textSecondary
        }
    }
}
