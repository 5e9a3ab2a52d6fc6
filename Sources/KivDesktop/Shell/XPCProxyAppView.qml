import QtQuick
import Kiv.Desktop

// An app of a module that runs in a module host: the host's surface, with
// the module told which app is on screen while the view is shown.
HostSurfaceView {
    id: surface

    property QtObject proxy

    function follow() {
        if (!proxy)
            return
        if (visible)
            proxy.appeared()
        else
            proxy.disappeared()
    }

    Component.onCompleted: {
        if (proxy)
            proxy.attach(surface)
        follow()
    }
    onVisibleChanged: follow()
    Component.onDestruction: if (proxy) proxy.disappeared()
}
