import QtQuick
import Kiv.World.Globe

// Asks where this computer is, once, and hands the first fix to the World
// view's model.
Item {
    id: probe

    property QtObject model
    readonly property alias location: location

    DeviceLocation {
        id: location
        objectName: "kiv.world.location"
        onLocated: if (probe.model) probe.model.setDeviceLocation(latitude, longitude, city, state, country)
    }

    Component.onCompleted: location.ask()
}
