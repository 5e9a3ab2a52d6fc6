import QtQuick
import QtQuick.Controls

// Asks the owner whether a phone may pair: the oldest open request, with
// Deny and Allow. It cannot be closed without an answer (Escape and clicks
// outside leave the request waiting); the next request shows at once.
Popup {
    id: sheet

    // Without a consent queue the sheet never shows.
    property QtObject consent: null
    required property QtObject theme

    objectName: "kiv.pairConsent"
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: consent !== null && consent.hasRequest
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 0
    background: Rectangle { color: "#202022"; radius: 10 }

    component DetailRow: Row {
        property string label
        property string value
        property bool monospaced: false
        spacing: 12
        Text { width: 80; textFormat: Text.PlainText; text: parent.label; font.pixelSize: 11; font.weight: Font.Medium; color: Qt.rgba(1, 1, 1, 0.5) }
        Text {
            text: parent.value
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.family: parent.monospaced ? "monospace" : ""
            font.weight: parent.monospaced ? Font.Normal : Font.Medium
            color: Qt.rgba(1, 1, 1, 0.92)
        }
    }

    contentItem: Column {
        spacing: 18
        topPadding: 24
        bottomPadding: 24
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "📱"; font.pixelSize: 36; color: sheet.theme.dotColor }
            Text { text: "Pair this device with this computer?"; font.pixelSize: 16; font.weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.95) }
        }
        Rectangle {
            x: 24
            width: parent.width - 48
            height: details.height + 28
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.05)
            Column {
                id: details
                objectName: "kiv.pairConsent.details"
                x: 14; y: 14
                spacing: 10
                DetailRow { objectName: "kiv.pairConsent.device"; label: "Device"; value: sheet.consent ? sheet.consent.displayName : "" }
                DetailRow { objectName: "kiv.pairConsent.appleID"; label: "Sign-in"; value: sheet.consent ? sheet.consent.appleIDLabel : "" }
                DetailRow { objectName: "kiv.pairConsent.from"; label: "From"; value: sheet.consent ? sheet.consent.clientIP : "" }
                DetailRow { objectName: "kiv.pairConsent.sub"; label: "Apple sub"; value: sheet.consent ? sheet.consent.appleSubText : ""; monospaced: true }
            }
        }
        Text {
            x: 24
            width: parent.width - 48
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            text: "Only allow if this is YOU on a device you trust. Approving gives this device full access to your ZuZ, agents, and tools."
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.55)
        }
        Row {
            x: 24
            spacing: 12
            Button { objectName: "kiv.pairConsent.deny"; width: (sheet.width - 60) / 2; text: "Deny"; onClicked: sheet.consent.deny() }
            Button { objectName: "kiv.pairConsent.allow"; width: (sheet.width - 60) / 2; text: "Allow"; highlighted: true; onClicked: sheet.consent.allow() }
        }
    }
}
