import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The Exercise app: the drills on the left, and the figures, the training
// panel of the selected drill, the unlocked abilities and the latest sets.
Rectangle {
    id: view

    property var model
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.55)

    function domainColour(domain) {
        switch (domain) {
        case "Recall": return "#32ade6"
        case "Speed": return "#ffcc00"
        case "Craft": return "#ff9500"
        case "Safety": return "#34c759"
        default: return "#af52de"
        }
    }

    objectName: "kiv.exercise.view"
    color: "black"
    Component.onCompleted: if (model) model.appear()

    Row {
        anchors.fill: parent

        Rectangle {
            width: 300
            height: parent.height
            color: Qt.rgba(0, 0, 0, 0.16)
            Column {
                anchors.fill: parent
                spacing: 12
                Row {
                    leftPadding: 18
                    topPadding: 18
                    spacing: 8
                    SymbolIcon { name: "figure.strengthtraining.traditional"; size: 20; color: "white" }
                    Text { text: "Exercise"; font.pixelSize: 20; font.bold: true; color: "white" }
                }
                Text {
                    leftPadding: 18
                    width: parent.width - 18
                    text: "Train Kiv like a body: load, reps, adaptation."
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: view.secondary
                }
                Repeater {
                    model: view.model ? view.model.drills : []
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "kiv.exercise.drill." + modelData.title
                        x: 10
                        width: parent.width - 20
                        height: drillRow.implicitHeight + 24
                        radius: 8
                        color: modelData.selected ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
                        Row {
                            id: drillRow
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            SymbolIcon { width: 24; anchors.verticalCenter: parent.verticalCenter; name: modelData.symbol; size: 16; color: view.domainColour(modelData.domain) }
                            Column {
                                spacing: 4
                                Text { textFormat: Text.PlainText; text: modelData.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white"; elide: Text.ElideRight; width: 220 }
                                Text { objectName: "kiv.exercise.drillCaption"; textFormat: Text.PlainText; text: modelData.caption; font.pixelSize: 11; color: view.secondary }
                            }
                        }
                        MouseArea { anchors.fill: parent; onClicked: view.model.select(modelData.id) }
                    }
                }
            }
        }
        Rectangle { width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.35) }

        ScrollView {
            id: scroll
            width: parent.width - 301
            height: parent.height
            contentWidth: availableWidth
            // Unseen, the style's sideways bar would still take the presses along
            // the bottom edge.
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Column {
                x: 24
                y: 24
                width: scroll.availableWidth - 48
                spacing: 18

                Text {
                    objectName: "kiv.exercise.loadProblem"
                    visible: view.model && view.model.loadProblem !== ""
                    width: parent.width
                    text: view.model ? view.model.loadProblem : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#ff9500"
                }
                Item {
                    width: parent.width
                    height: Math.max(headline.implicitHeight, statusPill.height)
                    Column {
                        id: headline
                        spacing: 8
                        Text { text: "Stronger. Faster. Smarter."; font.pixelSize: 28; font.bold: true; color: "white" }
                        Text { objectName: "kiv.exercise.summary"; textFormat: Text.PlainText; text: view.model ? view.model.summary : ""; color: view.secondary }
                    }
                    Rectangle {
                        id: statusPill
                        anchors.right: parent.right
                        width: statusText.implicitWidth + 24
                        height: statusText.implicitHeight + 16
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.08)
                        Text { id: statusText; objectName: "kiv.exercise.status"; anchors.centerIn: parent; textFormat: Text.PlainText; text: view.model ? view.model.status : ""; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                    }
                }

                Rectangle {
                    objectName: "kiv.exercise.training"
                    visible: view.model && view.model.selected.title !== undefined
                    width: parent.width
                    height: training.implicitHeight + 36
                    radius: 8
                    color: Qt.rgba(1, 1, 1, 0.06)
                    Column {
                        id: training
                        x: 18
                        y: 18
                        width: parent.width - 36
                        spacing: 16
                        Item {
                            width: parent.width
                            height: domainRow.implicitHeight
                            Row {
                                id: domainRow
                                spacing: 6
                                SymbolIcon { name: view.model && view.model.selected.symbol ? view.model.selected.symbol : ""; size: 13; color: view.domainColour(view.model ? view.model.selected.domain : "") }
                                Text { textFormat: Text.PlainText; text: view.model ? view.model.selected.domain || "" : ""; color: view.domainColour(view.model ? view.model.selected.domain : "") }
                            }
                            Text { objectName: "kiv.exercise.record"; anchors.right: parent.right; textFormat: Text.PlainText; text: view.model ? view.model.selected.record || "" : ""; color: view.secondary }
                        }
                        Text { objectName: "kiv.exercise.selectedTitle"; textFormat: Text.PlainText; text: view.model ? view.model.selected.title || "" : ""; font.pixelSize: 22; font.weight: Font.DemiBold; color: "white"; width: parent.width; wrapMode: Text.Wrap }
                        ProgressBar {
                            width: parent.width
                            from: 0
                            to: 100
                            value: view.model ? view.model.selected.capacity || 0 : 0
                        }
                        Row {
                            spacing: 18
                            ExerciseStepper { title: "Load"; from: 1; to: 100; value: view.model ? view.model.proposedLoad : 0; onEdited: v => view.model.proposedLoad = v }
                            ExerciseStepper { title: "Reps"; from: 1; to: 20; value: view.model ? view.model.proposedReps : 0; onEdited: v => view.model.proposedReps = v }
                            ExerciseStepper { title: "Score"; from: 0; to: 100; value: view.model ? view.model.proposedScore : 0; onEdited: v => view.model.proposedScore = v }
                        }
                        TextField {
                            objectName: "kiv.exercise.note"
                            width: parent.width
                            placeholderText: "What changed after this set?"
                            text: view.model ? view.model.note : ""
                            onTextEdited: view.model.note = text
                        }
                        Row {
                            spacing: 10
                            Button {
                                objectName: "kiv.exercise.logSet"
                                text: "Log Set"
                                highlighted: true
                                onClicked: view.model.logSet()
                            }
                            Button {
                                objectName: "kiv.exercise.increaseLoad"
                                text: "Increase Load"
                                onClicked: view.model.increaseLoad()
                            }
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 12
                    Text { text: "Unlocked Abilities"; font.pixelSize: 20; font.bold: true; color: "white" }
                    Text {
                        visible: view.model && view.model.abilities.length === 0
                        text: "No new ability yet. Train a domain past capacity 55."
                        color: view.secondary
                    }
                    Flow {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: view.model ? view.model.abilities : []
                            delegate: Rectangle {
                                required property string modelData
                                objectName: "kiv.exercise.ability"
                                property string ability: modelData
                                width: Math.max(220, abilityRow.implicitWidth + 24)
                                height: abilityRow.implicitHeight + 24
                                radius: 8
                                color: Qt.rgba(1, 1, 1, 0.07)
                                Row {
                                    id: abilityRow
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 6
                                    SymbolIcon { name: "sparkles"; size: 12; color: "white" }
                                    Text { textFormat: Text.PlainText; text: modelData; color: "white" }
                                }
                            }
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 12
                    Text { text: "Recent Sets"; font.pixelSize: 20; font.bold: true; color: "white" }
                    Repeater {
                        model: view.model ? view.model.recentSets : []
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "kiv.exercise.set"
                            width: parent.width
                            height: setColumn.implicitHeight + 24
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.05)
                            Column {
                                id: setColumn
                                x: 12
                                y: 12
                                width: parent.width - 24 - figures.implicitWidth
                                spacing: 4
                                Text { textFormat: Text.PlainText; text: modelData.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                                Text { visible: modelData.note !== ""; textFormat: Text.PlainText; text: modelData.note; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; width: parent.width; color: view.secondary }
                            }
                            Text { id: figures; objectName: "kiv.exercise.setFigures"; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: modelData.figures; font.family: "monospace"; color: view.secondary }
                        }
                    }
                }
            }
        }
    }
}
