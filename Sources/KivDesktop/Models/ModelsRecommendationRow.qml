import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One recommended model: its name (with the green check once installed and
// the restricted-licence badge), its blurb, its size and licence link, and
// "Install" / "Pulling…" or "Installed". While the installer pulls this
// model a strip along the card's bottom shows the status and the fraction.
Rectangle {
    id: row

    required property var recommendation
    property bool installed: false
    property bool pulling: false
    // Another pull of the page runs.
    property bool blocked: false
    property bool showsStrip: false
    property string stripText
    property real fraction: 0
    // Why this row's pull was refused, shown under it until dismissed.
    property string failure
    signal install()
    signal openLicense()
    signal dismissFailure()

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color card: theme ? theme.cardBackground : "#303030"
    readonly property color accent: theme ? theme.dotColor : "#4a90e2"
    readonly property color orange: "#ff9500"
    readonly property color green: "#34c759"

    implicitHeight: content.implicitHeight + 20 + (strip.visible ? strip.height + 4 : 0) + (failureNote.visible ? failureNote.height + 6 : 0)
    radius: 8
    color: Qt.rgba(card.r, card.g, card.b, 0.4 * card.a)

    Row {
        id: content
        x: 12
        y: 10
        width: row.width - 24
        spacing: 12

        Column {
            width: content.width - endItem.width - 12
            spacing: 3

            Row {
                spacing: 6
                GradientText {
                    objectName: "name"
                    text: row.recommendation.displayName
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    colors: row.theme ? row.theme.textPrimary : ["white", "white"]
                    diagonal: false
                }
                SymbolIcon {
                    objectName: "installedCheck"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.installed
                    name: "checkmark.circle.fill"
                    size: 13
                    color: row.green
                }
                Rectangle {
                    objectName: "licenseBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.recommendation.restricted
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(1, 0.584, 0, 0.12)
                    border.width: 0.5
                    border.color: Qt.rgba(1, 0.584, 0, 0.4)
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: "Restricted license"
                        font.capitalization: Font.AllUppercase
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.4
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.584, 0, 0.9))
                    }
                }
            }
            Text {
                width: parent.width
                text: row.recommendation.blurb
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: row.secondary
            }
            Row {
                spacing: 8
                Text {
                    text: row.recommendation.size
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: row.secondary
                }
                Text {
                    objectName: "licenseLink"
                    visible: row.recommendation.licenseURL.length > 0
                    text: row.recommendation.restricted ? "read license terms" : "license"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.underline: true
                    color: row.recommendation.restricted ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.584, 0, 0.85)) : Qt.rgba(row.secondary.r, row.secondary.g, row.secondary.b, 0.6)
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.openLicense()
                    }
                }
            }
        }
        Item {
            id: endItem
            anchors.verticalCenter: parent.verticalCenter
            width: row.installed ? installedText.implicitWidth : installButton.implicitWidth
            height: row.installed ? installedText.implicitHeight : installButton.implicitHeight

            Text {
                id: installedText
                objectName: "installedText"
                visible: row.installed
                text: "Installed"
                font.pixelSize: 11
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.204, 0.78, 0.349, 0.85))
            }
            Button {
                id: installButton
                objectName: "install"
                visible: !row.installed
                enabled: !row.pulling && !row.blocked
                text: row.pulling ? "Pulling…" : "Install"
                implicitHeight: 24
                leftPadding: 10
                rightPadding: 10
                onClicked: row.install()
                contentItem: Text {
                    text: installButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: ThemeKit.inkOn(row.accent)
                    opacity: installButton.enabled ? 1 : 0.6
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                // Opaque while it can be pressed, so that its label's ink,
                // picked against the accent, is picked against what shows.
                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, installButton.enabled ? (installButton.down ? 0.7 : 1) : 0.35)
                }
            }
        }
    }

    ModelsFailureNote {
        id: failureNote
        objectName: "failure"
        x: 12
        y: content.y + content.height + 6
        width: row.width - 24
        height: implicitHeight
        text: row.failure
        onDismissed: row.dismissFailure()
    }

    Row {
        id: strip
        objectName: "progressStrip"
        visible: row.showsStrip
        x: 12
        width: row.width - 24
        height: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        spacing: 8

        Text {
            id: stripLabel
            objectName: "stripText"
            anchors.verticalCenter: parent.verticalCenter
            text: row.stripText
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: row.secondary
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: strip.width - stripLabel.implicitWidth - strip.spacing
            height: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(row.secondary.r, row.secondary.g, row.secondary.b, 0.15)
            }
            Rectangle {
                objectName: "stripFill"
                width: parent.width * row.fraction
                height: parent.height
                radius: 2
                color: row.accent
            }
        }
    }
}
