import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Creator payouts: the client's status as a pill, and for a claimed handle
// with a key the headline, the detail, the two buttons and the failure
// message; otherwise the note to claim a handle first. Nothing is fetched
// until a button is pressed.
ModAdminSection {
    id: section
    title: "Creator Payouts"
    property color primary
    readonly property bool ready: model && model.payoutReady
    trailing: [
        ModAdminPill {
            objectName: "kiv.modadmin.payoutPill"
            text: section.model ? section.model.payoutPill : ""
            colourName: section.model ? section.model.payoutPillColour : "gray"
        }
    ]

    Rectangle {
        visible: !section.ready
        width: section.width
        height: note.implicitHeight + 16
        radius: 8
        color: Qt.rgba(0.56, 0.56, 0.58, 0.05)
        Text {
            id: note
            objectName: "kiv.modadmin.payoutNote"
            x: 10
            y: 8
            width: parent.width - 20
            wrapMode: Text.Wrap
            text: "Claim your @handle above first — payouts attach to your handle + publishing key."
            font.pixelSize: 12
            color: section.secondary
        }
    }

    Rectangle {
        visible: section.ready
        width: section.width
        height: row.implicitHeight + 16
        radius: 8
        color: section.model && section.model.payoutVerified ? Qt.rgba(0.2, 0.78, 0.35, 0.05) : Qt.rgba(0.56, 0.56, 0.58, 0.05)
        Column {
            id: row
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 10
            Row {
                spacing: 10
                Item {
                    width: 24
                    height: 24
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "creditcard"
                        size: 14
                        bold: true
                        color: section.model && section.model.payoutVerified ? "#34c759" : section.secondary
                    }
                }
                Column {
                    spacing: 2
                    Text {
                        objectName: "kiv.modadmin.payoutHeadline"
                        text: section.model ? section.model.payoutHeadline : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: section.primary
                    }
                    Text {
                        text: section.model ? section.model.payoutDetail : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: section.secondary
                    }
                }
                BusyIndicator {
                    objectName: "kiv.modadmin.payoutBusy"
                    visible: section.model && section.model.payoutBusy
                    running: visible
                    width: 20
                    height: 20
                }
            }
            Row {
                spacing: 8
                PlainButton {
                    objectName: "kiv.modadmin.payoutSetup"
                    visible: section.model && !section.model.payoutVerified
                    text: section.model ? section.model.payoutSetupLabel : ""
                    highlighted: true
                    enabled: section.model && section.model.devMode && !section.model.payoutBusy
                    onClicked: section.model.beginPayoutOnboarding()
                }
                PlainButton {
                    objectName: "kiv.modadmin.payoutRefresh"
                    text: section.model ? section.model.payoutRefreshLabel : ""
                    enabled: section.model && section.model.devMode && !section.model.payoutBusy
                    onClicked: section.model.refreshPayouts()
                }
            }
            Text {
                objectName: "kiv.modadmin.payoutMessage"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: section.model ? section.model.payoutMessage : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: section.model && section.model.payoutMessageIsError ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30") : section.secondary
            }
        }
    }
}
