import QtQuick
import Kiv.Canvas

// The forging display's place in the work area, above the app in front and
// below the dock. In the "overlay" display it holds the scene while a forge
// runs and the user has not dismissed it; in the "cloud" display, the code
// cloud while a forge runs; in "none", nothing. The scene's web view is a module of its own,
// loaded (with the web engine) when a forge first shows it; a hidden scene
// releases its page.
Item {
    id: place

    property QtObject forging: null
    property QtObject theme: null
    readonly property bool shown: forging !== null && forging.shown
    readonly property string display: forging !== null ? forging.display : "overlay"

    // A page still loading is hidden, not released: the engine does not
    // take a view that goes mid-navigation.
    Loader {
        id: scene
        objectName: "kiv.forging.place"
        readonly property bool wanted: place.shown && place.display === "overlay"
        anchors.fill: parent
        active: WebPages.shown && (wanted || (item !== null && item.busy))
        visible: wanted
        onActiveChanged: if (active) setSource("qrc:/Kiv/Desktop/ForgingOverlay.qml", { forging: place.forging })
    }
    WebPagesOff {
        anchors.fill: parent
        visible: scene.wanted && !WebPages.shown
    }

    Loader {
        anchors.fill: parent
        active: place.forging !== null && place.forging.running && place.display === "cloud"
        sourceComponent: CreationPlayground {
            forging: place.forging
            theme: place.theme
        }
    }

    // Escape hides the scene, here or in its panel (which never takes the
    // keyboard); the forge goes on underneath.
    Shortcut {
        sequence: "Escape"
        enabled: place.shown && (place.display === "overlay" || place.display === "panel")
        onActivated: place.forging.dismiss()
    }
}
