import QtQuick

// The launch splash: the hero image, 280 points square, in the middle of a
// transparent layer. Its timing is the splash model's; the sequence starts
// once the image is ready or has failed to load. A tap dismisses it early.
Item {
    id: splash

    required property QtObject model
    // Read as the PNG it is (BundledPngProvider), so no image-format plugin
    // is loaded while the first window comes up.
    property url imageSource: "image://bundledpng/Kiv/Desktop/kiv2-splash.png"

    Image {
        id: hero
        objectName: "kiv.splash.image"
        anchors.centerIn: parent
        width: 280
        height: 280
        source: splash.imageSource
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        // Read at the size it is shown, so it is drawn one to one: the
        // mipmaps a larger texture would need cost the software rasteriser
        // a good part of the first frame.
        sourceSize: Qt.size(width, height)
        smooth: true
        visible: status === Image.Ready
        opacity: splash.model.phase === "dissolving" ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: splash.model.tapped ? 180 : 300; easing.type: Easing.OutQuad } }
        onStatusChanged: splash.settleWhenLoaded()
    }

    function settleWhenLoaded() {
        if (hero.status === Image.Ready || hero.status === Image.Error)
            splash.model.imageSettled()
    }
    Component.onCompleted: settleWhenLoaded()

    TapHandler { onTapped: splash.model.tap() }
}
