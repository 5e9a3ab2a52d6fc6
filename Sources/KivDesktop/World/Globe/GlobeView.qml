import QtQuick
import QtQuick.Controls.Basic
import QtQuick3D
import Kiv.World.Globe

// The globe: the Earth with its day and night halves, the lattice and the
// markers fading in as the World view's model stages them, turned by drags
// that coast to a stop, spinning slowly at rest, zoomed by the wheel, and
// naming a node when a click lands on or near its marker. It animates from
// a 4 Hz tick that runs only while the view, its window and the program
// are visible and active.
Item {
    id: globe

    // The World view's model (markers, arcs, stages, sun, image folder).
    property QtObject model
    property bool dark: true
    property bool paused: false

    readonly property real sensitivity: 0.01
    readonly property real damping: 0.95
    readonly property real autoRotateSpeed: 0.001308996938995747
    readonly property real toDegrees: 180 / Math.PI
    property real velocityX: 0
    property real velocityY: 0
    property bool dragging: false
    property bool didDrag: false
    property point lastDragPoint
    property point mouseDownPoint
    // Radians turned about the vertical axis and the horizontal one, for
    // whoever watches the globe turn.
    property real turnedY: 0
    property real turnedX: 0
    readonly property bool ticking: tick.running
    readonly property alias tooltipText: tipLabel.text
    readonly property alias tooltipShown: tip.visible
    readonly property alias cameraZ: camera.z
    readonly property alias texturedEarth: images.available
    readonly property int markerCount: markerRepeater.count
    readonly property int arcCount: arcRepeater.count
    readonly property bool latticeVisible: latticeLayer.visible

    objectName: "kiv.world.globe"

    function turn(radians, axis) {
        if (axis === "y") {
            spin.rotate(radians * toDegrees, Qt.vector3d(0, 1, 0), Node.SceneSpace)
            turnedY += radians
        } else {
            spin.rotate(radians * toDegrees, Qt.vector3d(1, 0, 0), Node.SceneSpace)
            turnedX += radians
        }
    }

    // One animation tick: the fling coasts and slows; at rest the globe
    // turns by itself.
    function step() {
        if (paused || dragging)
            return
        let coasting = false
        if (Math.abs(velocityX) > 0.0001) {
            turn(velocityX * sensitivity, "y")
            coasting = true
        }
        if (Math.abs(velocityY) > 0.0001) {
            turn(velocityY * sensitivity, "x")
            coasting = true
        }
        if (coasting) {
            velocityX *= damping
            velocityY *= damping
        } else {
            turn(autoRotateSpeed, "y")
        }
    }

    function markerAt(x, y) {
        let hit = view.pick(x, y)
        for (let node = hit.objectHit; node; node = node.parent)
            if (node.objectName && node.objectName.startsWith("node_") && node.tooltip !== undefined)
                return node
        let best = null
        let bestDistance = 40
        for (let i = 0; i < markerRepeater.count; ++i) {
            let marker = markerRepeater.objectAt(i)
            if (!marker)
                continue
            let projected = view.mapFrom3DScene(marker.scenePosition)
            if (projected.z <= 0)
                continue
            let distance = Math.hypot(projected.x - x, projected.y - y)
            if (distance < bestDistance) {
                bestDistance = distance
                best = marker
            }
        }
        return best
    }

    // Where a marker's centre is drawn in this item; (-1, -1) when there is
    // no such marker.
    function markerPoint(name) {
        for (let i = 0; i < markerRepeater.count; ++i) {
            let marker = markerRepeater.objectAt(i)
            if (marker && marker.objectName === name) {
                let projected = view.mapFrom3DScene(marker.scenePosition)
                return Qt.point(projected.x, projected.y)
            }
        }
        return Qt.point(-1, -1)
    }

    function showTooltip(text, x, y) {
        tipLabel.text = text
        tip.x = Math.min(x + 12, globe.width - tip.width)
        tip.y = Math.max(0, y - 12 - tip.height)
        tip.open()
    }

    EarthImages {
        id: images
        folder: globe.model ? globe.model.earthImageFolder : ""
    }

    Timer {
        id: tick
        interval: 250
        repeat: true
        running: !globe.paused && globe.visible && globe.Window.window !== null && globe.Window.window.visible
            && globe.Window.window.visibility !== Window.Minimized && Qt.application.state === Qt.ApplicationActive
        onTriggered: globe.step()
    }

    View3D {
        id: view
        objectName: "kiv.world.globe.scene"
        anchors.fill: parent
        camera: camera
        environment: SceneEnvironment {
            backgroundMode: globe.dark ? SceneEnvironment.Transparent : SceneEnvironment.Color
            clearColor: Qt.rgba(0.92, 0.92, 0.92, 1)
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.Medium
        }

        // The maps and materials live in the scene they are drawn in, so the
        // scene's own teardown takes them down with the models using them.
        Node {
            id: resources
            Texture { id: dayTexture; source: images.day; generateMipmaps: true; mipFilter: Texture.Linear }
            Texture { id: nightTexture; source: images.night; generateMipmaps: true; mipFilter: Texture.Linear }

            CustomMaterial {
                id: dayAndNight
                shadingMode: CustomMaterial.Unshaded
                vertexShader: "qrc:/Kiv/World/Globe/earth.vert"
                fragmentShader: "qrc:/Kiv/World/Globe/earth.frag"
                property TextureInput dayTex: TextureInput { texture: dayTexture }
                property TextureInput nightTex: TextureInput { texture: nightTexture }
                property real sunLat: globe.model ? globe.model.sunLatitude * Math.PI / 180 : 0
                property real sunLng: globe.model ? globe.model.sunLongitude * Math.PI / 180 : 0
                // One and a half texels of the map as it was loaded, so the glow
                // keeps its width whatever the image's size.
                property vector2d texelStep: Qt.vector2d(1.5 / Math.max(1, images.size.width), 1.5 / Math.max(1, images.size.height))
            }

            DefaultMaterial {
                id: plainEarth
                lighting: DefaultMaterial.NoLighting
                diffuseColor: Qt.rgba(0.04, 0.06, 0.14, 1)
            }
        }

        PerspectiveCamera {
            id: camera
            objectName: "camera"
            position: Qt.vector3d(0, 0, 4.2)
            fieldOfView: 60
            clipNear: 0.1
            clipFar: 100
        }

        DirectionalLight {
            brightness: 0
            ambientColor: globe.dark ? Qt.rgba(0.12, 0.12, 0.12, 1) : Qt.rgba(1, 1, 1, 1)
        }

        Node {
            id: spin
            objectName: "spin"
            eulerRotation.y: 95

            Node {
                id: globeNode
                objectName: "globe"

                Model {
                    id: earth
                    objectName: "earth"
                    geometry: SphereGeometry { radius: 1.998; segments: 96 }
                    materials: [images.available ? dayAndNight : plainEarth]
                }

                Node {
                    id: latticeLayer
                    objectName: "latticeLayer"
                    visible: globe.model && globe.model.latticeShown
                    opacity: visible ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.OutCubic } }

                    Model {
                        objectName: "lattice"
                        geometry: LatticeGeometry { subdivisions: 2; radius: 2.004 }
                        materials: DefaultMaterial {
                            lighting: DefaultMaterial.NoLighting
                            diffuseColor: globe.dark ? Qt.rgba(0.45, 0.88, 1.0, 1) : Qt.rgba(0.08, 0.28, 0.55, 1)
                            opacity: globe.dark ? 0.16 : 0.55
                            cullMode: Material.NoCulling
                            depthDrawMode: Material.NeverDepthDraw
                        }
                    }
                }

                Node {
                    id: meshContent
                    objectName: "meshContent"
                    visible: globe.model && globe.model.markersShown
                    opacity: visible ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.OutCubic } }

                    Repeater3D {
                        id: markerRepeater
                        model: globe.model ? globe.model.markers : []
                        delegate: Model {
                            required property var modelData
                            readonly property string tooltip: modelData.tooltip
                            objectName: modelData.name
                            position: modelData.position
                            pickable: true
                            geometry: SphereGeometry { radius: modelData.isLocal ? 0.014 : 0.008; segments: 16 }
                            materials: DefaultMaterial {
                                lighting: DefaultMaterial.NoLighting
                                diffuseColor: Qt.hsva(modelData.hue, 1, 1, 1)
                                opacity: modelData.isLocal || modelData.isOnline ? 1 : 0.35
                            }
                        }
                    }

                    Repeater3D {
                        id: arcRepeater
                        model: globe.model ? globe.model.arcs : []
                        delegate: Model {
                            required property var modelData
                            objectName: modelData.name
                            geometry: LineStripGeometry { points: modelData.points }
                            materials: DefaultMaterial {
                                lighting: DefaultMaterial.NoLighting
                                diffuseColor: Qt.hsva(modelData.hue, 1, 1, 1)
                                opacity: 0.5
                            }
                        }
                    }
                }
            }
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            if (mouse.button !== Qt.LeftButton)
                return
            globe.lastDragPoint = Qt.point(mouse.x, mouse.y)
            globe.mouseDownPoint = globe.lastDragPoint
            globe.dragging = true
            globe.didDrag = false
            globe.velocityX = 0
            globe.velocityY = 0
        }
        onPositionChanged: mouse => {
            if (!globe.dragging)
                return
            let dx = mouse.x - globe.lastDragPoint.x
            let dy = mouse.y - globe.lastDragPoint.y
            // A move event that goes nowhere is not a drag.
            if (dx === 0 && dy === 0)
                return
            globe.didDrag = true
            globe.lastDragPoint = Qt.point(mouse.x, mouse.y)
            if (Math.abs(dx) > 0.001)
                globe.turn(globe.sensitivity * dx, "y")
            if (Math.abs(dy) > 0.001)
                globe.turn(globe.sensitivity * dy, "x")
            globe.velocityX = dx
            globe.velocityY = dy
        }
        onReleased: mouse => {
            if (mouse.button !== Qt.LeftButton)
                return
            globe.dragging = false
            if (globe.didDrag)
                return
            let marker = globe.markerAt(globe.mouseDownPoint.x, globe.mouseDownPoint.y)
            if (marker)
                globe.showTooltip(marker.tooltip, mouse.x, mouse.y)
            else
                tip.close()
        }
        onCanceled: globe.dragging = false
        onWheel: wheel => {
            let delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 8
            camera.z = Math.min(8, Math.max(1.5, camera.z + delta * -0.03))
            camera.lookAt(Qt.vector3d(0, 0, 0))
        }
    }

    Popup {
        id: tip
        objectName: "kiv.world.globe.tooltip"
        width: Math.max(tipLabel.implicitWidth + 20, 140)
        height: tipLabel.lineCount <= 1 ? 28 : 48
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            radius: 6
            color: Qt.rgba(0.06, 0.06, 0.10, 0.94)
        }
        contentItem: Text {
            id: tipLabel
            objectName: "kiv.world.globe.tooltipText"
            leftPadding: 8
            rightPadding: 8
            topPadding: 6
            bottomPadding: 6
            color: "white"
            font { pixelSize: 11; weight: Font.Medium }
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 3
            textFormat: Text.PlainText
        }
    }
}
