import QtQuick
import QtQuick.Controls
import Kiv.Theme

// "Regenerate with…": one item per engine that can remake a picture, in menu
// order; the automatic choice is never offered.
PlainMenu {
    id: menu
    title: "Regenerate with…"
    // Called with the backend's raw value.
    property var chosen: function (backend) {}

    MenuItem { text: "FLUX.1 Schnell (local)"; onTriggered: menu.chosen("flux") }
    MenuItem { text: "FLUX.1 Kontext (use as reference)"; onTriggered: menu.chosen("kontext") }
    MenuItem { text: "Pollinations (cloud, free)"; onTriggered: menu.chosen("pollinations") }
}
