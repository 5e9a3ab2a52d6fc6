import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The newest memories written this week, at most twenty, newest first, each
// with its age, its text and its category; a tapped row opens the memory in
// full, with its entities. Reads when it comes on screen.
CollapsibleCard {
    id: timeline

    property var cards
    // The row whose sheet is open, as it was when tapped.
    property var selectedEntry: null

    objectName: "kiv.mind.timeline"
    title: "Timeline"
    subtitle: cards ? cards.timelineStatus : ""
    icon: "clock.arrow.circlepath"
    onVisibleChanged: if (visible && cards) cards.refreshTimeline()
    Component.onCompleted: if (cards) cards.refreshTimeline()
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"

    function canvas(m) {
        if (m === "white") return "white"
        if (m === "glass") return Qt.rgba(0.14, 0.14, 0.14, 1)
        if (m === "jetBlack") return "black"
        return Qt.rgba(0.16, 0.16, 0.16, 1)
    }

    content: Component {
        Column {
            width: timeline.width
            spacing: 8
            leftPadding: 12
            rightPadding: 12
            bottomPadding: 12
            visible: timeline.cards && timeline.cards.timelineRows.length > 0
            Repeater {
                model: timeline.cards ? timeline.cards.timelineRows : []
                delegate: Rectangle {
                    objectName: "kiv.mind.timeline.row." + index
                    width: timeline.width - 24
                    height: Math.max(rowColumn.implicitHeight + 16, 30)
                    radius: 8
                    color: timeline.canvas(timeline.mode)
                    TapHandler {
                        onTapped: {
                            timeline.selectedEntry = modelData
                            detail.open()
                        }
                    }
                    Text {
                        width: 50
                        y: 8
                        horizontalAlignment: Text.AlignRight
                        text: modelData.age
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: timeline.secondary
                    }
                    Column {
                        id: rowColumn
                        x: 66
                        y: 8
                        width: parent.width - 76
                        spacing: 2
                        Text {
                            objectName: "text"
                            width: parent.width
                            text: modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: timeline.primary
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            visible: modelData.category.length > 0
                            Rectangle {
                                width: tag.implicitWidth + 12
                                height: tag.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                                Text { id: tag; anchors.centerIn: parent; text: modelData.category; textFormat: Text.PlainText; font.pixelSize: 9; font.weight: Font.Medium; color: timeline.secondary }
                            }
                        }
                    }
                }
            }
        }
    }

    TimelineEntryDetailView {
        id: detail
        sheetTheme: timeline.theme
        entry: timeline.selectedEntry || ({})
        onClosed: timeline.selectedEntry = null
    }

    component SectionLabel: Text {
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
    }
    component Capsule: Rectangle {
        property alias text: capsuleText.text
        property alias fontSize: capsuleText.font.pixelSize
        property alias textColor: capsuleText.color
        implicitWidth: capsuleText.implicitWidth + 16
        implicitHeight: capsuleText.implicitHeight + 8
        radius: height / 2
        Text { id: capsuleText; anchors.centerIn: parent; textFormat: Text.PlainText }
    }

    // One memory in full: its text (plain, selectable), its category, when it
    // was written and the entities tagged on it.
    component TimelineEntryDetailView: ThemedSheet {
        id: sheet

        property var entry: ({})
        readonly property color secondary: sheetTheme.textSecondary
        readonly property color primary: sheetTheme.textPrimary[0]

        objectName: "kiv.mind.timeline.detail"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 440
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        contentItem: Column {
            spacing: 16
            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, closeButton.implicitHeight)
                Text {
                    id: title
                    objectName: "kiv.mind.timeline.detailTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Memory Detail"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: sheet.primary
                }
                Button {
                    id: closeButton
                    objectName: "kiv.mind.timeline.detailClose"
                    anchors.right: parent.right
                    flat: true
                    text: "Close"
                    font.pixelSize: 13
                    onClicked: sheet.close()
                }
            }
            Rectangle { width: parent.width; height: 1; color: Qt.rgba(sheet.secondary.r, sheet.secondary.g, sheet.secondary.b, 0.3) }
            ScrollView {
                width: parent.width
                height: Math.max(Math.min(sections.implicitHeight, 420), 220)
                contentWidth: availableWidth
                Column {
                    id: sections
                    width: parent.width
                    spacing: 12
                    Column {
                        width: parent.width
                        spacing: 4
                        SectionLabel { color: sheet.secondary; text: "Content" }
                        TextEdit {
                            objectName: "kiv.mind.timeline.detailContent"
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            text: sheet.entry.content || ""
                            font.pixelSize: 13
                            font.family: "monospace"
                            color: sheet.primary
                        }
                    }
                    Column {
                        spacing: 4
                        visible: (sheet.entry.category || "").length > 0
                        SectionLabel { color: sheet.secondary; text: "Type" }
                        Capsule {
                            objectName: "kiv.mind.timeline.detailType"
                            text: sheet.entry.category || ""
                            fontSize: 12
                            textColor: sheet.primary
                            color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                        }
                    }
                    Column {
                        spacing: 4
                        SectionLabel { color: sheet.secondary; text: "Timestamp" }
                        Text {
                            objectName: "kiv.mind.timeline.detailTimestamp"
                            textFormat: Text.PlainText
                            text: (sheet.entry.date || "") + " at " + (sheet.entry.time || "")
                            font.pixelSize: 12
                            color: sheet.primary
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 4
                        visible: (sheet.entry.entities || []).length > 0
                        SectionLabel { color: sheet.secondary; text: "Entities" }
                        Flow {
                            objectName: "kiv.mind.timeline.detailEntities"
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: sheet.entry.entities || []
                                Capsule {
                                    required property string modelData
                                    objectName: "kiv.mind.timeline.entity." + modelData
                                    text: modelData
                                    fontSize: 11
                                    textColor: sheet.primary
                                    color: Qt.rgba(0, 0.478, 1, 0.1)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
