import QtQuick
import QtTest
import Kiv.Desktop

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: whimsyComponent
        StreamingWhimsy {}
    }

    Loader { id: appView; anchors.fill: parent }

    TestCase {
        name: "ShellViews"
        when: windowShown

        function test_theStatusLineShowsADotAndAPhraseAndChangesEverySevenSeconds() {
            var line = createTemporaryObject(whimsyComponent, root)
            verify(line.text.startsWith("\u00B7 "))
            verify(line.text.endsWith("\u2026"))
            compare(line.font.pixelSize, 13)
            var first = line.text
            testClock.advance(6999)
            compare(line.text, first)
            testClock.advance(1)
            tryVerify(() => line.text !== first)
            verify(line.text.startsWith("\u00B7 "))

            // Hidden, it stops.
            line.visible = false
            var shown = line.deck.phraseIndex
            testClock.advance(60000)
            compare(line.deck.phraseIndex, shown)
        }

        function test_anAppOutsideThisBuildShowsItsSymbolAndWhyItIsEmpty() {
            var view = appHost.activeView
            verify(view)
            appView.setSource(view.source, view.properties)
            tryCompare(appView, "status", Loader.Ready)
            compare(findChild(appView.item, "unavailableMessage").text, appHost.activeAppDisplayName + " is not available in this build.")
        }
    }
}
