import QtQuick

// The surface of a modal sheet or popup: the card tint over the mode's
// opaque sheet colour, edged with the card stroke, so the form stays
// readable whatever is drawn behind it.
Rectangle {
    id: surface

    required property QtObject theme

    objectName: "kiv.sheetSurface"
    radius: 10
    color: theme.sheetBackground

    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: surface.theme.cardBackground
        border.width: 0.5
        border.color: surface.theme.cardStroke
    }
}
