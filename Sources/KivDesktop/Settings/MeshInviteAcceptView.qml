import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Kiv.Theme
import Kiv.Settings

// "Accept an invite": the invite pasted or scanned, verified here before
// anything is contacted, its contents to compare with the other machine's,
// and what accepting it set off.
SettingsCard {
    id: card
    property var pageModel
    // Made with this card and gone with it.
    property var panel: null
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    objectName: "kiv.settings.mesh.accept"
    spacing: 12
    Component.onCompleted: {
        panel = pageModel ? pageModel.sectionModel("meshAccept", card) : null
        if (panel)
            panel.refreshCameraStatus()
    }
    onVisibleChanged: if (visible && panel) panel.refreshCameraStatus()

    component SmallButton: Button {
        property string symbol
        property string title
        contentItem: RowLayout {
            spacing: 4
            SymbolIcon { name: parent.parent.symbol; size: 10; color: card.primary[0] }
            Text { textFormat: Text.PlainText; text: parent.parent.title; font.pixelSize: 11; font.weight: Font.Medium; color: card.primary[0] }
        }
        background: Rectangle { radius: 4; color: "transparent"; border.width: 1; border.color: SettingsTint.stroke(card.mode) }
    }

    Column {
        width: parent.width
        spacing: 2
        GradientText { text: "Accept an invite"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Paste an invite string or scan a QR. We verify the signature and expiry locally \u2014 nothing is contacted before you click Accept."
            font.pixelSize: 10
            color: card.secondary
        }
    }

    Column {
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            Text { text: "Invite string"; font.pixelSize: 11; font.weight: Font.Medium; color: card.primary[0] }
            Item { Layout.fillWidth: true }
            SmallButton {
                objectName: "kiv.settings.mesh.accept.paste"
                symbol: "doc.on.clipboard"; title: "Paste"
                onClicked: card.panel.paste()
            }
            SmallButton {
                objectName: "kiv.settings.mesh.accept.clear"
                symbol: "xmark.circle"; title: "Clear"
                enabled: field.text.length > 0
                onClicked: card.panel.clear()
            }
        }
        Rectangle {
            width: parent.width
            height: Math.max(60, Math.min(100, field.implicitHeight + 16))
            radius: 6
            color: SettingsTint.fieldFill(card.mode)
            border.width: 0.5
            border.color: SettingsTint.stroke(card.mode)
            TextArea {
                id: field
                objectName: "kiv.settings.mesh.accept.field"
                textFormat: TextEdit.PlainText
                anchors.fill: parent
                anchors.margins: 8
                padding: 0
                wrapMode: TextEdit.WrapAnywhere
                font.pixelSize: 11
                font.family: "monospace"
                color: card.primary[0]
                background: null
                onTextChanged: if (card.panel && text !== card.panel.rawInvite) card.panel.edit(text)
                Connections {
                    target: card.panel
                    function onChanged() { if (field.text !== card.panel.rawInvite) field.text = card.panel.rawInvite }
                }
            }
        }
    }

    Column {
        objectName: "kiv.settings.mesh.accept.camera"
        width: parent.width
        spacing: 6
        SmallButton {
            objectName: "kiv.settings.mesh.accept.scan"
            visible: card.panel ? card.panel.cameraStatus === "authorized" && !card.panel.scannerOpen : false
            symbol: "qrcode.viewfinder"; title: "Scan QR with camera"
            onClicked: card.panel.scannerOpen = true
        }
        Loader {
            objectName: "kiv.settings.mesh.accept.scanner"
            active: card.panel ? card.panel.scannerOpen : false
            visible: active
            sourceComponent: Column {
                spacing: 6
                Rectangle {
                    width: 280
                    height: 200
                    radius: 8
                    clip: true
                    color: "black"
                    CaptureSession {
                        camera: Camera { id: camera; active: !reader.delivered }
                        videoOutput: output
                    }
                    VideoOutput { id: output; anchors.fill: parent; fillMode: VideoOutput.PreserveAspectCrop }
                    MeshInviteQRReader {
                        id: reader
                        videoSink: output.videoSink
                        onScanned: (text) => card.panel.scanned(text)
                    }
                }
                SmallButton {
                    symbol: "stop.circle"; title: "Stop scanning"
                    onClicked: card.panel.scannerOpen = false
                }
            }
        }
        Rectangle {
            objectName: "kiv.settings.mesh.accept.noCamera"
            visible: card.panel ? card.panel.cameraStatus === "denied" : false
            width: parent.width
            implicitHeight: notice.implicitHeight + 16
            radius: 6
            color: Qt.rgba(1, 0.6, 0, 0.06)
            RowLayout {
                id: notice
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 8
                SymbolIcon { Layout.alignment: Qt.AlignTop; name: "video.slash"; size: 11; color: "orange" }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: "Camera access required to scan invites"; font.pixelSize: 11; font.weight: Font.Medium; color: card.primary[0] }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "You can still paste an invite string above. To use the camera, connect one and open this section again."
                        font.pixelSize: 10
                        color: card.secondary
                    }
                }
            }
        }
    }

    CardDivider { visible: preview.visible; opacity: 0.3 }

    Column {
        id: preview
        objectName: "kiv.settings.mesh.accept.preview"
        visible: card.panel ? card.panel.hasPreview : false
        width: parent.width
        spacing: 6
        Text { text: "Verify before accepting"; font.pixelSize: 10; font.weight: Font.Medium; font.family: "monospace"; color: card.secondary }
        Repeater {
            model: card.panel ? card.panel.previewRows : []
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "kiv.settings.mesh.accept.row." + index
                width: parent ? parent.width : 0
                spacing: 8
                Text {
                    Layout.preferredWidth: 80
                    Layout.alignment: Qt.AlignTop
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: card.secondary
                }
                TextEdit {
                    objectName: "kiv.settings.mesh.accept.row." + index + ".value"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    text: modelData.value
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: card.primary[0]
                }
            }
        }
        Button {
            objectName: "kiv.settings.mesh.accept.accept"
            enabled: card.panel ? !card.panel.accepting : false
            onClicked: card.panel.accept()
            contentItem: RowLayout {
                spacing: 6
                BusyIndicator {
                    visible: card.panel ? card.panel.accepting : false
                    running: visible
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                }
                Text {
                    text: card.panel && card.panel.accepting ? "Accepting\u2026" : "Accept invite"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: ThemeKit.inkOn(acceptFill.color)
                }
            }
            background: Rectangle { id: acceptFill; radius: 6; color: "#0a84ff"; opacity: parent.enabled ? 0.9 : 0.5 }
        }
    }

    Text {
        objectName: "kiv.settings.mesh.accept.error"
        visible: card.panel ? card.panel.error !== "" : false
        width: parent.width
        wrapMode: Text.WordWrap
        text: card.panel ? card.panel.error : ""
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.23, 0.19, 0.8))
    }
    Text {
        objectName: "kiv.settings.mesh.accept.status"
        visible: card.panel ? card.panel.status !== "" : false
        width: parent.width
        wrapMode: Text.WordWrap
        text: card.panel ? card.panel.status : ""
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.2, 0.78, 0.35, 0.8))
    }
}
