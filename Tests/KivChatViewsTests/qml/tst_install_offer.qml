import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Chat

// The install offer card over the installer's phases, which arrive as the
// installer's phase notices on the views' notification centre.
Item {
    id: root
    width: 480
    height: 200

    Component {
        id: cardComponent
        InstallOfferCard { width: 440 }
    }

    TestCase {
        name: "InstallOfferCard"
        when: windowShown

        function offer(fields) {
            var made = { providerID: "diffusionbee", displayName: "DiffusionBee", tagline: "Stable Diffusion on Mac.",
                iconName: "photo.on.rectangle.angled", capability: "image", sizeMB: 1200, installMethodTag: "dmg", originalPrompt: "" }
            for (var key in fields)
                made[key] = fields[key]
            return made
        }
        function makeCard(fields) {
            var card = createTemporaryObject(cardComponent, root, { offer: offer(fields) })
            verify(card)
            return card
        }
        function setPhase(providerID, phase) {
            bench.post("kiv.creative.installer.phaseDidChange", JSON.stringify({ providerID: providerID, phase: phase }))
        }
        function visibleButtons(card) {
            var names = []
            for (var name of ["openButton", "installButton", "completedOpenButton", "retryButton"]) {
                var button = findChild(card, name)
                if (button.visible)
                    names.push(name)
            }
            return names
        }

        function test_theSizeReadsInMegabytesOrGigabytes_data() {
            return [
                { tag: "1023", sizeMB: 1023, text: "\u00B7 1023MB" },
                { tag: "1024", sizeMB: 1024, text: "\u00B7 1.0GB" },
                { tag: "2560", sizeMB: 2560, text: "\u00B7 2.5GB" },
                { tag: "0", sizeMB: 0, text: "" },
            ]
        }
        function test_theSizeReadsInMegabytesOrGigabytes(data) {
            var size = findChild(makeCard({ sizeMB: data.sizeMB }), "offerSize")
            compare(size.visible, data.text !== "")
            compare(size.text, data.text)
        }

        function test_aDownloadShowsItsWholePercentAndOffersNoButton() {
            var card = makeCard({ providerID: "mochi", installMethodTag: "mas" })
            compare(findChild(card, "installButton").text, "Open in App Store")
            setPhase("mochi", { downloading: { percent: 0.999 } })
            tryCompare(findChild(card, "downloadPercent"), "text", "99%")
            verify(findChild(card, "downloadProgress").visible)
            compare(visibleButtons(card), [])
            for (var kind of ["mounting", "copying", "verifying"]) {
                var phase = {}
                phase[kind] = {}
                setPhase("mochi", phase)
                tryVerify(function() { return card.phase.kind === kind })
                verify(findChild(card, "phaseLabel").visible, kind)
                compare(visibleButtons(card), [])
            }
            compare(findChild(card, "phaseText").text, "Verifying\u2026")
        }

        function test_anInstalledAppOpensWithExactlyThePromptOnTheClipboard() {
            var card = makeCard({ providerID: "pinokio", displayName: "Pinokio", installMethodTag: "installed", originalPrompt: "a calm piano loop" })
            var open = findChild(card, "openButton")
            verify(open.visible)
            compare(open.text, "Open + Paste")
            compare(card.openToolTip, "Open Pinokio and copy your prompt to the clipboard \u2014 paste with Ctrl+V")
            bench.installDesktopEntry("Pinokio")
            bench.setClipboardText("something older")
            mouseClick(open)
            compare(bench.clipboardText(), "a calm piano loop")
            compare(bench.opened().length, 1)
            verify(bench.opened()[0].endsWith("/Pinokio.desktop"))

            // Without a desktop entry for the app nothing opens and the clipboard stays.
            var missing = makeCard({ providerID: "drawingthings", displayName: "Draw Things", installMethodTag: "installed", originalPrompt: "a fox" })
            mouseClick(findChild(missing, "openButton"))
            compare(bench.clipboardText(), "a calm piano loop")
            compare(bench.opened().length, 1)
            // The card says why, where the person clicked.
            verify(findChild(missing, "offerFailure").visible)
            compare(findChild(missing, "offerFailure").text, "Draw Things is not installed: no desktop entry names it.")
            verify(!findChild(card, "offerFailure").visible)

            var noPrompt = makeCard({ providerID: "pinokio", displayName: "Pinokio", installMethodTag: "installed" })
            compare(findChild(noPrompt, "openButton").text, "Open")
            compare(noPrompt.openToolTip, "Open Pinokio")
        }

        function test_installComingSoonAndRetryFollowTheTagAndThePhase() {
            var card = makeCard({ providerID: "diffusionbee" })
            var install = findChild(card, "installButton")
            compare(install.text, "Install")
            mouseClick(install)
            verify(bench.installRequests().indexOf("diffusionbee") >= 0)

            var soon = makeCard({ providerID: "stable-audio", installMethodTag: "soon" })
            verify(findChild(soon, "comingSoon").visible)
            compare(visibleButtons(soon), [])
            setPhase("stable-audio", { failed: { reason: "Install Pinokio first." } })
            tryVerify(function() { return findChild(soon, "failedRow").visible })
            verify(findChild(soon, "offerFailure").visible)
            compare(findChild(soon, "offerFailure").text, "Install Pinokio first.")
            verify(!findChild(soon, "comingSoon").visible)
            compare(visibleButtons(soon), ["retryButton"])
            mouseClick(findChild(soon, "retryButton"))
            verify(bench.installRequests().indexOf("stable-audio") >= 0)

            setPhase("diffusionbee", { completed: {} })
            tryVerify(function() { return findChild(card, "completedRow").visible })
            compare(visibleButtons(card), ["completedOpenButton"])
        }
    }
}
