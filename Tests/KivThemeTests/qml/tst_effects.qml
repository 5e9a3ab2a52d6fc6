import QtQuick
import QtTest
import Kiv.Theme

// The theme's effects, drawn on a black ground and read back pixel by pixel.
Rectangle {
    id: root
    width: 400
    height: 200
    color: "black"

    Item {
        id: gradients
        width: 100
        height: 20
        GradientFill {
            width: 100
            height: 10
            start: Qt.point(0, 0)
            end: Qt.point(width, 0)
            gradient: Gradient {
                GradientStop { position: 1; color: "blue" }
                GradientStop { position: 0; color: "red" }
            }
        }
        Item {
            id: halfShape
            width: 100
            height: 10
            visible: false
            Rectangle { width: 50; height: 10 }
        }
        GradientFill {
            y: 10
            width: 100
            height: 10
            source: halfShape
            gradient: Gradient { GradientStop { position: 0; color: "lime" } }
        }
    }

    Item {
        id: masked
        x: 120
        width: 40
        height: 40
        Rectangle { id: green; anchors.fill: parent; color: "lime"; visible: false }
        Rectangle { id: disc; anchors.fill: parent; radius: 20; visible: false }
        AlphaMask { anchors.fill: parent; source: green; maskSource: disc }
    }

    Rectangle { id: red; width: 20; height: 20; color: "#e02020"; visible: false }
    Row {
        id: tuned
        x: 180
        ColorTune { width: 20; height: 20; source: red; saturation: -1 }
        ColorTune { width: 20; height: 20; source: red; brightness: 1 }
        ColorTune { width: 20; height: 20; source: red }
    }

    Item {
        id: soft
        x: 260
        y: 20
        width: 40
        height: 40
        Rectangle { id: square; anchors.fill: parent; color: "white"; visible: false }
        SoftBlur { anchors.fill: parent; source: square; radius: 8; transparentBorder: true }
        BoxGlow { x: 60; width: 40; height: 40; glowRadius: 9; color: "white" }
    }

    TestCase {
        name: "Effects"
        when: windowShown

        function channels(image, x, y) {
            var c = image.pixel(x, y)
            return { r: Math.round(c.r * 255), g: Math.round(c.g * 255), b: Math.round(c.b * 255) }
        }

        function test_aGradientRunsBetweenItsStopsInOrderAndKeepsToItsSource() {
            waitForRendering(gradients)
            var image = grabImage(gradients)
            var left = channels(image, 0, 5), middle = channels(image, 50, 5), right = channels(image, 99, 5)
            verify(left.r > 240 && left.b < 15, JSON.stringify(left))
            verify(right.b > 240 && right.r < 15, JSON.stringify(right))
            verify(Math.abs(middle.r - middle.b) < 12 && middle.r > 100, JSON.stringify(middle))
            // One stop fills, kept to the half its source covers.
            compare(channels(image, 20, 15).g, 255)
            compare(channels(image, 80, 15).g, 0)
        }

        function test_aMaskKeepsThePictureWhereItCovers() {
            waitForRendering(masked)
            var image = grabImage(masked)
            compare(channels(image, 20, 20).g, 255)
            compare(channels(image, 1, 1).g, 0)
        }

        function test_colourTuneGreysBrightensOrLeavesThePicture() {
            waitForRendering(tuned)
            var image = grabImage(tuned)
            var grey = channels(image, 10, 10), white = channels(image, 30, 10), same = channels(image, 50, 10)
            verify(Math.abs(grey.r - grey.g) <= 2 && Math.abs(grey.g - grey.b) <= 2 && grey.r > 30 && grey.r < 120, JSON.stringify(grey))
            verify(white.r > 250 && white.g > 250 && white.b > 250, JSON.stringify(white))
            verify(Math.abs(same.r - 0xe0) <= 2 && Math.abs(same.g - 0x20) <= 2, JSON.stringify(same))
        }

        function test_aBlurSpreadsPastTheEdgeAndAGlowFadesAwayFromIt() {
            waitForRendering(soft)
            var image = grabImage(root)
            var inside = channels(image, 280, 40).r, edge = channels(image, 260, 40).r, past = channels(image, 254, 40).r
            verify(inside > 240, inside)
            verify(edge > 60 && edge < 200, edge)
            verify(past > 0 && past < edge, past)
            // The glow's square starts at 320: it is under half strength at
            // its edge, stronger inside and weaker outside.
            var glowInside = channels(image, 340, 40).r, glowEdge = channels(image, 320, 40).r, glowOutside = channels(image, 310, 40).r
            verify(glowInside > 200, glowInside)
            verify(glowEdge > 60 && glowEdge < 128, glowEdge)
            verify(glowOutside > 0 && glowOutside < glowEdge, glowOutside)
        }
    }
}
