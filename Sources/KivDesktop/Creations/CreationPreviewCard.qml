import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// One gallery entry large: its picture, player, glyph or live 3D page on
// the left with the slideshow's buttons under it, and its facts, summary,
// prompt, note and open buttons on the right. Made afresh for every entry.
Rectangle {
    id: card
    objectName: "kiv.creations.previewCard"
    property var preview: ({})
    property bool isPlaying: false
    property string positionLabel: ""
    property string note: ""
    property var routes: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var bodyColors: theme ? theme.textBody : ["white", "white"]
    readonly property string body: preview.body || "picture"
    readonly property alias playToolTip: playButton.toolTipText
    signal togglePlay()
    signal previous()
    signal next()
    signal openInCanvas()
    signal primaryOpen()
    signal noteEdited(string text)

    radius: 16
    clip: true
    color: mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : mode === "glass" ? Qt.rgba(1, 1, 1, 0.04)
        : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)

    // Ctrl+Return where the Mac has Command-Return.
    Shortcut {
        objectName: "kiv.creations.openShortcut"
        sequence: "Ctrl+Return"
        enabled: card.visible
        onActivated: card.openInCanvas()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            Item {
                id: stage
                objectName: "kiv.creations.previewBody"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                Loader {
                    anchors.fill: parent
                    sourceComponent: card.body === "audio" ? audioBody : card.body === "glyph" ? glyphBody
                        : card.body === "interactive3D" ? threeDBody : stillBody
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, 0.10)
                }
                TapHandler {
                    objectName: "kiv.creations.previewTap"
                    onDoubleTapped: card.primaryOpen()
                }
            }

            Row {
                objectName: "kiv.creations.slideshowControls"
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                CardButton {
                    objectName: "kiv.creations.previous"
                    symbol: "chevron.backward"
                    toolTipText: "Previous creation"
                    onClicked: card.previous()
                }
                CardButton {
                    id: playButton
                    objectName: "kiv.creations.playPause"
                    symbol: card.isPlaying ? "pause.fill" : "play.fill"
                    toolTipText: card.isPlaying ? "Pause slideshow" : "Resume slideshow"
                    onClicked: card.togglePlay()
                }
                CardButton {
                    objectName: "kiv.creations.next"
                    symbol: "chevron.forward"
                    toolTipText: "Next creation"
                    onClicked: card.next()
                }
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 340
            Layout.maximumWidth: 340
            Layout.fillHeight: true
            spacing: 10

            // In a short window the facts scroll rather than spill over the toolbar.
            Flickable {
                id: infoScroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: 340
                contentHeight: info.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: infoScroll.contentHeight > infoScroll.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                ColumnLayout {
                    id: info
                    objectName: "kiv.creations.infoColumn"
                    width: 340
                    height: implicitHeight
                    spacing: 10

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "kiv.creations.previewTitle"
                            Layout.fillWidth: true
                            text: card.preview.title || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: card.bodyColors[0]
                        }
                        Text {
                            objectName: "kiv.creations.positionLabel"
                            Layout.alignment: Qt.AlignTop
                            text: card.positionLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: card.secondary
                        }
                    }
                    Row {
                        spacing: 6
                        SymbolIcon { name: "clock"; size: 10; color: card.secondary; anchors.verticalCenter: parent.verticalCenter }
                        Text { objectName: "kiv.creations.previewDate"; textFormat: Text.PlainText; text: card.preview.date || ""; font.pixelSize: 11; color: card.secondary }
                    }
                    Column {
                        objectName: "kiv.creations.metaRow"
                        spacing: 6
                        Repeater {
                            model: [card.preview.pills || [], card.preview.secondPills || []]
                            Flow {
                                required property var modelData
                                width: 340
                                spacing: 6
                                visible: modelData.length > 0
                                Repeater {
                                    model: parent.modelData
                                    Rectangle {
                                        required property string modelData
                                        objectName: "kiv.creations.pill"
                                        property string text: modelData
                                        width: pillText.implicitWidth + 16
                                        height: pillText.implicitHeight + 6
                                        radius: 6
                                        color: Qt.rgba(1, 1, 1, 0.06)
                                        Text { id: pillText; anchors.centerIn: parent; textFormat: Text.PlainText; text: parent.modelData; font.pixelSize: 11; color: card.secondary }
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "kiv.creations.summary"
                        property string text: card.preview.summary || ""
                        visible: text !== ""
                        Layout.fillWidth: true
                        implicitHeight: summaryText.implicitHeight + 16
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.04)
                        Text {
                            id: summaryText
                            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
                            text: parent.text
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            color: card.bodyColors[0]
                        }
                    }
                    Rectangle {
                        objectName: "kiv.creations.prompt"
                        visible: (card.preview.prompt || "") !== ""
                        Layout.fillWidth: true
                        implicitHeight: Math.min(90, promptText.implicitHeight + 16)
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.04)
                        ScrollView {
                            anchors { fill: parent; margins: 8 }
                            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                            TextEdit {
                                id: promptText
                                width: 340 - 16
                                text: card.preview.prompt || ""
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: card.bodyColors.length > 0 ? card.bodyColors[0] : "white"
                            }
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 4
                        Row {
                            spacing: 6
                            SymbolIcon { name: "note.text"; size: 10; color: card.secondary; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: "Notes"; font.pixelSize: 11; color: card.secondary }
                        }
                        Rectangle {
                            width: parent.width
                            height: Math.max(60, Math.min(110, noteEditor.implicitHeight + 12))
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.06)
                            border.width: 0.5
                            border.color: Qt.rgba(1, 1, 1, 0.10)
                            TextArea {
                                id: noteEditor
                                objectName: "kiv.creations.notes"
                                anchors { fill: parent; margins: 6 }
                                text: card.note
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 13
                                color: card.bodyColors.length > 0 ? card.bodyColors[0] : "white"
                                background: null
                                onTextChanged: if (text !== card.note) card.noteEdited(text)
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Button {
                    objectName: "kiv.creations.openInCanvas"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: card.preview.canvasButtonLabel || "Open in Canvas"
                    implicitHeight: 32
                    background: Rectangle { id: canvasFill; radius: 8; color: parent.down ? Qt.rgba(0.03, 0.42, 0.85, 1) : Qt.rgba(0.04, 0.52, 1, 1) }
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon { name: card.preview.canvasButtonIcon || "rectangle.expand.vertical"; size: 13; color: ThemeKit.inkOn(canvasFill.color); anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: card.preview.canvasButtonLabel || "Open in Canvas"; font.pixelSize: 13; color: ThemeKit.inkOn(canvasFill.color); anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: card.openInCanvas()
                }
                Button {
                    objectName: "kiv.creations.edit"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Edit"
                    implicitHeight: 32
                    background: Rectangle {
                        radius: 8
                        color: Qt.rgba(card.mode === "white" ? 0 : 1, card.mode === "white" ? 0 : 1, card.mode === "white" ? 0 : 1, parent.down ? 0.14 : 0.07)
                        border.width: 0.5
                        border.color: Qt.rgba(1, 1, 1, 0.12)
                    }
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon { name: "pencil.and.outline"; size: 13; color: card.secondary; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Edit"; font.pixelSize: 13; color: card.bodyColors.length > 0 ? card.bodyColors[0] : "white"; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: card.primaryOpen()
                }
            }
        }
    }

    component CardButton: RoundButton {
        id: cardButton
        property string symbol: ""
        property string toolTipText: ""
        width: 32
        height: 28
        radius: 6
        flat: false
        contentItem: SymbolIcon { name: parent.symbol; size: 12; bold: true; color: card.secondary }
        background: Rectangle {
            radius: 6
            color: card.mode === "white" ? Qt.rgba(0, 0, 0, parent.down ? 0.12 : 0.05) : Qt.rgba(1, 1, 1, parent.down ? 0.16 : 0.08)
            border.width: 0.5
            border.color: card.mode === "white" ? Qt.rgba(0, 0, 0, 0.12) : Qt.rgba(1, 1, 1, 0.12)
        }
        PlainToolTip {
            visible: cardButton.hovered && cardButton.toolTipText !== ""
            text: cardButton.toolTipText
        }
    }

    Component {
        id: stillBody
        Item {
            objectName: "kiv.creations.still"
            readonly property bool pictureShown: still.status === Image.Ready
            Rectangle {
                anchors.fill: parent
                radius: 12
                visible: !parent.pictureShown
                color: Qt.rgba(1, 1, 1, 0.05)
                BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: parent.visible }
            }
            Image {
                id: still
                objectName: "kiv.creations.previewPicture"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                sourceSize: Qt.size(1600, 1600)
                source: (card.preview.imagePath || "") !== "" ? "image://creationthumb/" + encodeURIComponent(card.preview.imagePath) : ""
            }
        }
    }
    Component {
        id: glyphBody
        Rectangle {
            objectName: "kiv.creations.previewGlyph"
            radius: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0.18, 0.22, 0.32, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.08, 0.10, 0.18, 1) }
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 36
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: card.preview.glyphName || "photo"
                    size: 96
                    color: Qt.rgba(1, 1, 1, 0.85)
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Double-click thumbnail or " + (card.preview.canvasButtonLabel || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
            }
        }
    }
    Component {
        id: audioBody
        Rectangle {
            objectName: "kiv.creations.previewAudio"
            radius: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0.22, 0.18, 0.32, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.08, 0.08, 0.18, 1) }
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "waveform"
                    size: 64
                    color: Qt.rgba(1, 1, 1, 0.85)
                }
                AudioPlayerView {
                    width: parent.width
                    height: 36
                    source: card.preview.filePath ? "file://" + encodeURI(card.preview.filePath) : ""
                }
            }
        }
    }
    Component {
        id: threeDBody
        Async3DPreview {
            radius: 12
            routes: card.routes
            itemID: card.preview.itemId || ""
            folder: card.preview.folder || ""
            fallbackLabel: card.preview.label || ""
            fallbackAccent: card.preview.accent || ""
        }
    }
}
