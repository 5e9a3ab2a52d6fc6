import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Chat

// A transcript with a user message, a streaming reply with tool chips, an
// install offer, a failed build and a reply streaming with its live strip, in the glass and the white mode side by
// side, grabbed into one picture.
Item {
    id: root
    width: 2 * 520
    height: 720

    Component {
        id: stripComponent
        Row {
            property alias scopes: scopes
            Repeater {
                id: scopes
                model: ["glass", "white"]
                ThemeScope {
                    required property string modelData
                    width: 520
                    height: 720
                    theme: Theme { mode: modelData }
                    Rectangle {
                        anchors.fill: parent
                        color: parent.theme.canvasBackground
                    }
                    ChatTranscriptView {
                        anchors.fill: parent
                        viewModel: transcript
                    }
                }
            }
        }
    }

    TestCase {
        name: "TranscriptScreenshot"
        when: windowShown

        function test_userAssistantToolChipsAndAnInstallOfferInTwoModes() {
            transcript.clear()
            var now = ChatViews.wallNow()
            transcript.append({ role: "user", content: "Make me a picture of a lighthouse at dusk." })
            transcript.append({ role: "assistant", agentName: "Vello", content: "I looked for an image app on this machine.",
                toolCalls: [{ name: "read_file", isRunning: false, result: "ok", startedAt: now - 4000 },
                            { name: "web_search", isRunning: true, startedAt: now - 3000 },
                            { name: "creative_generate", isRunning: false, result: "error", startedAt: now - 2000 }],
                installOffers: [{ providerID: "diffusionbee", displayName: "DiffusionBee", tagline: "Stable Diffusion on Mac. No setup. Free.",
                    iconName: "photo.on.rectangle.angled", capability: "image", sizeMB: 1200, installMethodTag: "dmg",
                    originalPrompt: "a lighthouse at dusk" }] })
            transcript.append({ role: "assistant", content: "The build for `ai.test.app` failed.", status: "failed" })
            transcript.append({ role: "assistant", agentName: "Vello", content: "", isStreaming: true, status: "streaming" })
            var strip = createTemporaryObject(stripComponent, root)
            verify(strip)
            bench.advance(3000)
            // The white mode's particle field draws its dark backdrop once
            // the live strip's fade-in, on Qt's own animation clock, is over.
            waitForRendering(strip)
            var whiteScope = strip.scopes.itemAt(1)
            var field = null
            tryVerify(function() {
                field = findChild(whiteScope, "particleField")
                return field !== null
            }, 5000, "the white mode's particle field")
            var corner = field.mapToItem(strip, 20, 3)
            var image
            var backdrop
            tryVerify(function() {
                waitForRendering(strip)
                image = grabImage(strip)
                backdrop = image.pixel(corner.x, corner.y)
                return backdrop.r < 0.2 && backdrop.b < 0.3
            }, 5000, "the white mode's backdrop under the particle field")
            image.save(screenshotDir + "/chat-transcript.png")
            var glass = image.pixel(4, 4)
            var white = image.pixel(520 + 4, 4)
            verify(!Qt.colorEqual(glass, white), glass + " vs " + white)
            transcript.clear()
        }
    }
}
