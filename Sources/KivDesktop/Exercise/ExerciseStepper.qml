import QtQuick
import QtQuick.Controls

// A labelled number stepper of the training panel.
Column {
    id: stepper

    property string title
    property int value
    property int from: 0
    property int to: 100

    signal edited(int value)

    spacing: 6

    Text { textFormat: Text.PlainText; text: stepper.title; font.pixelSize: 11; color: Qt.rgba(1, 1, 1, 0.55) }
    SpinBox {
        objectName: "kiv.exercise.stepper." + stepper.title
        from: stepper.from
        to: stepper.to
        value: stepper.value
        editable: true
        font.pixelSize: 15
        onValueModified: stepper.edited(value)
    }
}
