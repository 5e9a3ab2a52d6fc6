import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Chat

// One offer to install a creative app: its icon, name, size and tagline, and
// an action area that follows the installer phase by phase and, once the app
// is present, opens it with the prompt on the clipboard.
Rectangle {
    id: card

    // { providerID, displayName, tagline, iconName, capability, sizeMB,
    //   installMethodTag, originalPrompt }
    property var offer: ({})
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property var installer: ChatViews.installer
    readonly property var phase: installer.phases[offer.providerID] || ({ kind: "idle" })
    readonly property string tag: offer.installMethodTag || ""
    readonly property bool hasPrompt: (offer.originalPrompt || "") !== ""
    readonly property string openLabel: hasPrompt ? "Open + Paste" : "Open"
    readonly property string openToolTip: "Open " + (offer.displayName || "")
        + (hasPrompt ? " and copy your prompt to the clipboard \u2014 paste with Ctrl+V" : "")
    readonly property bool installedTag: tag === "installed"
    readonly property color systemOrange: Qt.rgba(1, 0.584, 0, 1)
    readonly property var phaseTexts: ({ mounting: "Mounting\u2026", copying: "Copying\u2026", verifying: "Verifying\u2026" })
    readonly property color systemGreen: Qt.rgba(0.204, 0.78, 0.349, 1)

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }
    function triggerInstall() { installer.install(offer.providerID) }
    // Why the app did not open at the last click, until the next.
    property string openRefusal: ""
    function openInstalledAppAndPastePrompt() { openRefusal = installer.openInstalledAppAndPastePrompt(offer.providerID, offer.originalPrompt || "") }

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: theme.cardBackground
    border.width: 0.5
    border.color: faded(theme.textSecondary, 0.22)

    Row {
        id: row
        x: 10
        y: 10
        width: card.width - 20
        spacing: 10

        Rectangle {
            width: 32
            height: 32
            radius: 8
            anchors.verticalCenter: parent.verticalCenter
            color: card.faded(card.theme.dotColor, 0.1)
            SymbolIcon {
                objectName: "offerIcon"
                anchors.centerIn: parent
                name: card.offer.iconName || ""
                size: 18
                color: card.theme.dotColor
            }
        }

        Column {
            id: texts
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, row.width - 32 - actions.width - 2 * row.spacing - 8)
            Row {
                spacing: 6
                GradientText {
                    objectName: "offerName"
                    text: card.offer.displayName || ""
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    colors: card.theme.textPrimary
                }
                Text {
                    objectName: "offerSize"
                    visible: (card.offer.sizeMB || 0) >= 1
                    text: visible ? "\u00B7 " + card.installer.prettySize(card.offer.sizeMB) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: card.theme.textSecondary
                }
            }
            Text {
                objectName: "offerTagline"
                width: parent.width
                text: card.offer.tagline || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: card.theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            // Why the install stopped or the app did not open, read where
            // the person clicked.
            Text {
                objectName: "offerFailure"
                visible: text !== ""
                width: parent.width
                text: card.openRefusal || (actions.kind === "failed" ? card.phase.reason || "" : "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: card.theme.textPrimary[0]
                wrapMode: Text.Wrap
            }
        }

        Column {
            id: actions
            objectName: "offerActions"
            anchors.verticalCenter: parent.verticalCenter
            readonly property string kind: card.installedTag ? "installed" : card.phase.kind

            PlainButton {
                id: openButton
                objectName: "openButton"
                visible: actions.kind === "installed"
                text: card.openLabel
                font.pixelSize: 12
                font.weight: Font.DemiBold
                highlighted: true
                PlainToolTip {
                    visible: openButton.hovered
                    text: card.openToolTip
                }
                onClicked: card.openInstalledAppAndPastePrompt()
            }

            Label {
                objectName: "comingSoon"
                visible: actions.kind === "idle" && card.tag === "soon"
                text: "Coming Soon"
                font.pixelSize: 11
                font.weight: Font.Medium
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.systemOrange)
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                background: Rectangle { radius: height / 2; color: card.faded(card.systemOrange, 0.1) }
            }

            PlainButton {
                objectName: "installButton"
                visible: actions.kind === "idle" && card.tag !== "soon"
                text: card.tag === "mas" ? "Open in App Store" : "Install"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                highlighted: true
                onClicked: card.triggerInstall()
            }

            Row {
                objectName: "downloadProgress"
                visible: actions.kind === "downloading"
                spacing: 6
                ProgressBar {
                    width: 70
                    anchors.verticalCenter: parent.verticalCenter
                    from: 0
                    to: 1
                    value: isFinite(card.phase.percent) ? card.phase.percent : 0
                }
                Text {
                    objectName: "downloadPercent"
                    text: card.installer.percentText(card.phase.percent === undefined ? NaN : card.phase.percent)
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: card.theme.textSecondary
                }
            }

            Row {
                objectName: "phaseLabel"
                visible: card.phaseTexts[actions.kind] !== undefined
                spacing: 4
                BusyIndicator {
                    running: parent.visible
                    width: 16
                    height: 16
                    scale: 0.7
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "phaseText"
                    text: card.phaseTexts[actions.kind] || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: card.theme.textSecondary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Row {
                objectName: "completedRow"
                visible: actions.kind === "completed"
                spacing: 6
                SymbolIcon {
                    name: "checkmark.circle.fill"
                    color: card.systemGreen
                    anchors.verticalCenter: parent.verticalCenter
                }
                PlainButton {
                    id: completedOpenButton
                    objectName: "completedOpenButton"
                    text: card.openLabel
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    highlighted: true
                    PlainToolTip {
                        visible: completedOpenButton.hovered
                        text: card.openToolTip
                    }
                    onClicked: card.openInstalledAppAndPastePrompt()
                }
            }

            Row {
                objectName: "failedRow"
                visible: actions.kind === "failed"
                spacing: 4
                PlainToolTip {
                    visible: failedHover.hovered
                    text: card.phase.reason || ""
                }
                HoverHandler { id: failedHover }
                SymbolIcon {
                    name: "exclamationmark.triangle.fill"
                    color: card.systemOrange
                    anchors.verticalCenter: parent.verticalCenter
                }
                Button {
                    objectName: "retryButton"
                    text: "Retry"
                    onClicked: card.triggerInstall()
                }
            }
        }
    }
}
