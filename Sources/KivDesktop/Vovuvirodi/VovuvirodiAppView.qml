import QtQuick
import Kiv.Vovuvirodi
import Kiv.Canvas

// The particle workspace edge to edge on black. Its web view is a module of
// its own, loaded (with the web engine) when this view is made.
Rectangle {
    id: view

    property VovuvirodiPage model

    objectName: "ai.qavo.apps.vovuvirodi.view"
    color: "black"

    Loader {
        anchors.fill: parent
        active: WebPages.shown
        Component.onCompleted: setSource("qrc:/Kiv/Vovuvirodi/VovuvirodiWebPage.qml", { model: view.model })
        onLoaded: item.model = Qt.binding(() => view.model)
    }
    WebPagesOff {
        anchors.fill: parent
        visible: !WebPages.shown
    }
}
