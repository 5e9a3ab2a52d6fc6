import QtQuick
import Kiv.Vovuvirodi

// The particle workspace edge to edge on black. Its web view is a module of
// its own, loaded (with the web engine) when this view is made.
Rectangle {
    id: view

    property VovuvirodiPage model

    objectName: "ai.qavo.apps.vovuvirodi.view"
    color: "black"

    Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/Kiv/Vovuvirodi/VovuvirodiWebPage.qml", { model: view.model })
        onLoaded: item.model = Qt.binding(() => view.model)
    }
}
