import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The privacy disclosure: which outside services can see the user's data,
// on a page that scrolls, and the closing note, which tells of local-only
// mode while it is on and follows its switch while the page shows.
Item {
    id: step

    required property QtObject flow
    required property string stepName
    // Opens the links and knows the local-only mode.
    required property QtObject coordinator
    // The coordinator's content map of the disclosure.
    required property var content

    // Why the last link did not open; it stands in for the note.
    property string linkNote: ""
    readonly property string note: linkNote !== "" ? linkNote : coordinator.localOnlyMode ? coordinator.localOnlyNote : content.italicNote
    readonly property real columnWidth: Math.max(0, Math.min(560, width - 80))

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 24
            Layout.maximumHeight: 24
        }
        ScrollView {
            objectName: "kiv.onboarding.straightUp.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            // Shown whenever the text runs past the bottom, not only while it
            // scrolls: the rows below the fold are the ones a person must see.
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            ColumnLayout {
                objectName: "textColumn"
                x: (parent.width - width) / 2
                width: step.columnWidth
                spacing: 14

                Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: step.content.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 32
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    objectName: "subtitle"
                    Layout.fillWidth: true
                    text: step.content.subhead
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 16
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Item { Layout.preferredHeight: 14 }
                ColumnLayout {
                    objectName: "intro"
                    Layout.fillWidth: true
                    spacing: 10

                    DisclosureParagraph { section: step.content.intro }
                    Text {
                        Layout.fillWidth: true
                        visible: step.content.intro.rest !== ""
                        text: step.content.intro.rest
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 15
                        lineHeightMode: Text.FixedHeight
                        lineHeight: font.pixelSize * 1.2 + 4
                        color: Qt.rgba(1, 1, 1, 0.85)
                    }
                }
                Repeater {
                    model: step.content.sections
                    delegate: ColumnLayout {
                        id: block
                        required property var modelData
                        objectName: "kiv.onboarding.straightUp.section"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 8

                        DisclosureParagraph { section: block.modelData }
                        Item {
                            objectName: "link"
                            visible: block.modelData.hasLink
                            implicitWidth: linkRow.implicitWidth
                            implicitHeight: linkRow.implicitHeight

                            Row {
                                id: linkRow
                                spacing: 4

                                Text {
                                    objectName: "linkLabel"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: block.modelData.hasLink ? block.modelData.linkLabel : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: block.modelData.linkOpens ? Font.Medium : Font.Normal
                                    color: block.modelData.linkOpens ? Qt.rgba(0, 0.9, 1, 1) : Qt.rgba(1, 1, 1, 0.85)
                                }
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: block.modelData.linkOpens === true
                                    name: "arrow.up.right"
                                    size: 10
                                    bold: true
                                    color: Qt.rgba(0, 0.9, 1, 1)
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: block.modelData.linkOpens === true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: step.linkNote = step.coordinator.openLink(block.modelData.linkURL)
                            }
                        }
                    }
                }
                Text {
                    objectName: "kiv.onboarding.straightUp.note"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 24
                    visible: step.note !== ""
                    text: step.note
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    font.italic: true
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize * 1.2 + 3
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
            }
        }
        Item {
            Layout.minimumHeight: 20
            Layout.preferredHeight: 20
        }
        PrimaryOnboardingButton {
            objectName: "kiv.onboarding." + step.stepName + ".button"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 40
            label: "Continue"
            onActivated: step.flow.advance()
        }
    }
}
