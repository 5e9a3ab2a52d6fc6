import QtQuick
import Kiv.Theme
import Kiv.AppKit

// An app's icon: "asset:<name>" draws that image of the kit's bundle as a
// template, tinted with `color` and scaled to the space it is given; any
// other text (or a missing asset) draws the system symbol of that name in
// the icon font at `size`, which for an unknown name is nothing.
Item {
    id: appIcon

    property string icon
    property real size: 14
    property int weight: Font.Medium
    property color color: ThemeEnvironment.theme.textSecondary

    readonly property string assetName: AppKit.assetName(icon)
    readonly property bool drawsImage: assetName !== "" && AppKit.hasImage(assetName)

    implicitWidth: drawsImage ? image.implicitWidth : glyph.implicitWidth
    implicitHeight: drawsImage ? image.implicitHeight : glyph.implicitHeight

    AssetImage {
        id: image
        objectName: "appIconImage"
        anchors.fill: parent
        visible: appIcon.drawsImage
        name: appIcon.drawsImage ? appIcon.assetName : ""
        color: appIcon.color
    }

    Text {
        id: glyph
        objectName: "appIconSymbol"
        anchors.centerIn: parent
        visible: !appIcon.drawsImage
        text: ThemeKit.symbolGlyph(appIcon.icon)
        textFormat: Text.PlainText
        font.family: ThemeKit.symbolFontFamily
        font.pixelSize: appIcon.size
        font.weight: appIcon.weight
        color: appIcon.color
    }
}
