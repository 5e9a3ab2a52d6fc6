import QtQuick
import QtTest
import Kiv.Theme
import Kiv.AppKit

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: iconComponent
        KivAppIcon {
            width: 48
            height: 48
            color: "#ff0000"
        }
    }

    TestCase {
        name: "KivAppIcon"
        when: windowShown

        function makeIcon(properties) {
            var icon = createTemporaryObject(iconComponent, root, properties)
            verify(icon)
            waitForRendering(icon)
            return icon
        }

        function test_aSymbolNameDrawsItsGlyphAtTheGivenSize() {
            var icon = makeIcon({ icon: "gearshape" })
            var glyph = findChild(icon, "appIconSymbol")
            verify(glyph.visible)
            verify(ThemeKit.symbolGlyph("gearshape") !== "")
            compare(glyph.text, ThemeKit.symbolGlyph("gearshape"))
            compare(glyph.font.pixelSize, 14)
            compare(glyph.font.weight, Font.Medium)
            verify(!findChild(icon, "appIconImage").visible)
            compare(findChild(makeIcon({ icon: "gearshape", size: 22 }), "appIconSymbol").font.pixelSize, 22)
        }

        function test_anImageOfTheBundleIsDrawnTintedAndScaledToFit() {
            var icon = makeIcon({ icon: "asset:kiv-mark" })
            var image = findChild(icon, "appIconImage")
            verify(image.visible)
            verify(image.found)
            verify(!findChild(icon, "appIconSymbol").visible)
            var picture = grabImage(icon)
            // The mark's centre dot, tinted with the icon's colour.
            var centre = picture.pixel(24, 24)
            verify(centre.r > 0.9 && centre.g < 0.1 && centre.b < 0.1, "centre " + centre)
            // Between the dot and the ring the window shows through.
            var gap = picture.pixel(24, 24 - 12)
            verify(gap.g > 0.5, "gap " + gap)
        }

        function test_unknownNamesDrawTheSymbolFallbackWhichIsNothing_data() {
            return [
                { tag: "missing asset", icon: "asset:no-such-image" },
                { tag: "unknown symbol", icon: "no.such.symbol" },
            ]
        }

        function test_unknownNamesDrawTheSymbolFallbackWhichIsNothing(row) {
            var icon = makeIcon({ icon: row.icon })
            verify(!findChild(icon, "appIconImage").visible)
            var glyph = findChild(icon, "appIconSymbol")
            verify(glyph.visible)
            compare(glyph.text, "")
        }
    }
}
