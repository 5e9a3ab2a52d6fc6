import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Why the last run or install of the shown draft failed, with Retry, the
// fix request to the assistant, Copy and Dismiss, and the build output.
Rectangle {
    id: card

    property var model
    property var theme
    readonly property var failure: model ? model.error : ({})
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color secondary: theme ? theme.textSecondary : "gray"

    objectName: "kiv.didodura.errorCard"
    implicitHeight: column.implicitHeight + 28
    radius: 12
    // The card lies over the code face; its own ground keeps the code from
    // showing through the red wash.
    color: theme ? theme.sheetBackground : "black"

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(1, 0.23, 0.19, 0.10)
        border { width: 0.75; color: Qt.rgba(1, 0.23, 0.19, 0.35) }
    }

    Column {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            SymbolIcon { name: "xmark.octagon.fill"; size: 16; bold: true; color: "#ff3b30"; topPadding: 1 }
            Column {
                width: parent.width - 26 - buttons.width - 18
                spacing: 4
                GradientText {
                    objectName: "kiv.didodura.errorTitle"
                    width: parent.width
                    text: card.failure.title || ""
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    colors: card.theme ? card.theme.textPrimary : ["white", "white"]
                }
                Text {
                    objectName: "kiv.didodura.errorSummary"
                    width: parent.width
                    text: card.failure.summary || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: card.secondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            Row {
                id: buttons
                spacing: 6
                DreamPillButton {
                    objectName: "kiv.didodura.retry"
                    role: "ghost"; accent: card.accent; symbol: "arrow.clockwise"; symbolOnly: true; text: "Retry"
                    help: "Retry install \u2014 re-runs publish + dlopen on this draft"
                    enabled: !card.model.acting
                    onClicked: card.model.retry()
                }
                DreamPillButton {
                    objectName: "kiv.didodura.askVello"
                    role: "ghost"; accent: card.accent; symbol: "wand.and.sparkles"; symbolOnly: true; text: "Ask Vello"
                    help: "Send the build output to Vello as a fix request"
                    onClicked: card.model.askVello()
                }
                DreamPillButton {
                    objectName: "kiv.didodura.copy"
                    role: "ghost"; accent: card.accent; symbol: "doc.on.doc"; symbolOnly: true; text: "Copy"
                    help: "Copy full build output to the clipboard"
                    onClicked: card.model.copyOutput()
                }
                DreamPillButton {
                    objectName: "kiv.didodura.dismiss"
                    role: "ghost"; accent: card.accent; symbol: "xmark"; symbolOnly: true; text: "Dismiss"
                    help: "Dismiss"
                    onClicked: card.model.dismissError()
                }
            }
        }

        Row {
            objectName: "kiv.didodura.outputDisclosure"
            spacing: 6
            SymbolIcon { name: card.model.errorExpanded ? "chevron.down" : "chevron.right"; size: 10; color: card.secondary }
            Text { text: "Build output"; font.pixelSize: 11; font.weight: Font.Medium; color: card.secondary }
            TapHandler { onTapped: card.model.errorExpanded = !card.model.errorExpanded }
        }

        Rectangle {
            visible: card.model.errorExpanded
            width: parent.width
            height: Math.min(output.implicitHeight + 20, 260)
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.20)
            border { width: 0.5; color: Qt.rgba(1, 1, 1, 0.06) }
            ScrollView {
                objectName: "kiv.didodura.output"
                anchors.fill: parent
                anchors.margins: 10
                clip: true
                TextEdit {
                    id: output
                    width: parent.width
                    text: card.failure.fullText || ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: card.theme ? card.theme.textPrimary[0] : "white"
                }
            }
        }
    }
}
