import QtQuick
import Kiv.Theme

// Reflect and Dream, each disabled while either runs; under them the status
// line, the last reflection's report and the dream's proposals to keep or
// dismiss.
Column {
    id: row

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"
    readonly property color orange: "#ff9500"
    readonly property color violet: Qt.rgba(0.6, 0.4, 1.0, 1)

    function importanceTint(x) {
        if (!(x >= 0.4 || x < 0.4)) return row.orange
        if (x < 0.4) return "gray"
        if (x < 0.7) return "#0a84ff"
        if (x < 0.9) return row.violet
        return row.orange
    }

    spacing: 12

    Row {
        width: row.width
        spacing: 12
        MindActionButton {
            objectName: "kiv.mind.reflect"
            width: (row.width - 12) / 2
            title: row.model && row.model.isReflecting ? "Reflecting…" : "Reflect"
            icon: "brain.head.profile"
            subtitle: "Consolidate. Cluster. Cure conflicts."
            tint: row.orange
            running: row.model ? row.model.isReflecting : false
            disabled: !row.model || row.model.isReflecting || row.model.isDreaming
            onTriggered: row.model.reflect()
        }
        MindActionButton {
            objectName: "kiv.mind.dream"
            width: (row.width - 12) / 2
            title: row.model && row.model.isDreaming ? "Dreaming…" : "Dream"
            icon: "moon.zzz.fill"
            subtitle: "Sample threads across your memory. Propose-only."
            tint: row.violet
            running: row.model ? row.model.isDreaming : false
            disabled: !row.model || row.model.isDreaming || row.model.isReflecting
            onTriggered: row.model.dream()
        }
    }

    Text {
        objectName: "kiv.mind.status"
        visible: text.length > 0
        width: row.width
        text: row.model ? row.model.statusMessage : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: row.secondary
        wrapMode: Text.Wrap
    }

    Rectangle {
        objectName: "kiv.mind.report"
        visible: row.model ? row.model.hasReport : false
        width: row.width
        height: visible ? report.implicitHeight + 28 : 0
        radius: 12
        color: Qt.rgba(1, 0.58, 0, 0.06)
        border.width: 0.5
        border.color: Qt.rgba(1, 0.58, 0, 0.2)
        Column {
            id: report
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            Item {
                width: parent.width
                height: 18
                Text { text: "Reflect report"; font.pixelSize: 12; font.weight: Font.DemiBold; color: row.primary }
                Text {
                    anchors.right: parent.right
                    text: "Dismiss"
                    font.pixelSize: 11
                    color: row.secondary
                    MouseArea { anchors.fill: parent; onClicked: row.model.dismissReport() }
                }
            }
            Text {
                objectName: "kiv.mind.narrative"
                width: parent.width
                text: row.model ? row.model.reportNarrative : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: row.primary
                wrapMode: Text.Wrap
            }
            Row {
                width: parent.width
                Repeater {
                    model: row.model ? row.model.reportStats : []
                    delegate: Column {
                        width: report.width / 5
                        spacing: 2
                        Text { textFormat: Text.PlainText; text: modelData.value; font.pixelSize: 16; font.weight: Font.DemiBold; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, row.orange) }
                        Text { textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 9; color: row.secondary }
                    }
                }
            }
            Text { textFormat: Text.PlainText; text: row.model ? row.model.reportFooter : ""; font.pixelSize: 10; color: row.secondary }
            Column {
                width: parent.width
                spacing: 6
                visible: row.model && row.model.reportFacts.length > 0
                Text { text: "What Vee learned"; font.pixelSize: 11; font.weight: Font.DemiBold; color: row.primary }
                Repeater {
                    model: row.model ? row.model.reportFacts : []
                    delegate: Column {
                        width: report.width
                        spacing: 3
                        Text { width: parent.width; text: modelData.line; textFormat: Text.PlainText; font.pixelSize: 12; color: row.primary; wrapMode: Text.Wrap }
                        Text {
                            text: modelData.category + (modelData.conflict ? " · conflict resolved" : "")
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            color: row.secondary
                        }
                        Text { visible: modelData.prior.length > 0; text: "was: " + modelData.prior; textFormat: Text.PlainText; font.pixelSize: 10; font.italic: true; color: row.secondary }
                        Text {
                            visible: modelData.evidence.length > 0
                            width: parent.width
                            text: "— " + modelData.evidence
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: row.secondary
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "kiv.mind.proposals"
        visible: proposals.count > 0
        width: row.width
        height: visible ? proposalColumn.implicitHeight + 28 : 0
        radius: 12
        color: Qt.rgba(0.6, 0.4, 1.0, 0.06)
        border.width: 0.5
        border.color: Qt.rgba(0.6, 0.4, 1.0, 0.2)
        Column {
            id: proposalColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            Item {
                width: parent.width
                height: 18
                Text { text: "Dream proposals — keep what resonates"; font.pixelSize: 12; font.weight: Font.DemiBold; color: row.primary }
                Text {
                    anchors.right: parent.right
                    text: "Dismiss all"
                    font.pixelSize: 11
                    color: row.secondary
                    MouseArea { anchors.fill: parent; onClicked: row.model.dismissAll() }
                }
            }
            Repeater {
                id: proposals
                model: row.model ? row.model.proposals : null
                delegate: Rectangle {
                    objectName: "kiv.mind.proposal." + index
                    width: proposalColumn.width
                    height: Math.max(proposalText.implicitHeight + sourceText.implicitHeight + 23, 40)
                    radius: 9
                    color: Qt.rgba(1, 1, 1, 0.03)
                    Rectangle { x: 10; y: 16; width: 7; height: 7; radius: 3.5; color: row.importanceTint(model.importance) }
                    Column {
                        x: 27
                        y: 10
                        width: parent.width - 27 - 70
                        spacing: 3
                        Text { id: proposalText; objectName: "text"; width: parent.width; text: model.text; textFormat: Text.PlainText; font.pixelSize: 12; color: row.primary; wrapMode: Text.Wrap }
                        Text { id: sourceText; textFormat: Text.PlainText; text: model.sourceLabel; font.pixelSize: 9; font.weight: Font.Medium; color: row.secondary }
                    }
                    Row {
                        visible: !model.accepting
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        y: 10
                        spacing: 8
                        SymbolIcon {
                            objectName: "keep"
                            name: "checkmark.circle.fill"
                            size: 16
                            color: Qt.rgba(0.2, 0.78, 0.35, 0.9)
                            MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: row.model.keep(model.proposalID) }
                        }
                        SymbolIcon {
                            objectName: "discard"
                            name: "xmark.circle.fill"
                            size: 16
                            color: row.secondary
                            MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: row.model.discard(model.proposalID) }
                        }
                    }
                }
            }
        }
    }
}
