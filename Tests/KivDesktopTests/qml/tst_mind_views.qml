import QtQuick
import QtTest
import Kiv.Mind

// The Mind page's pieces hosted alone: the collapsible card, the hero
// statistics card and the brain's pointer input, with synthetic events.
Item {
    id: root
    width: 900
    height: 700

    property bool open: false
    property int made: 0
    property var picked: []
    property int entityPicks: 0

    CollapsibleCard {
        id: card
        width: 400
        title: "Models"
        subtitle: "2 installed"
        icon: "cube.transparent"
        expanded: root.open
        flipsItself: false
        onToggled: open => root.open = open
        content: Component {
            Rectangle {
                implicitHeight: 40
                color: "transparent"
                Component.onCompleted: root.made += 1
            }
        }
    }

    BrainHeroStatCard {
        id: hero
        y: 120
        width: 220
        locale: Qt.locale("en_US")
        stats: ({ totalMemories: 12345, lastReflectLabel: "never", lastDreamLabel: "5m ago",
                  heroRows: [{ label: "Episodes", key: "episode", value: 1200, category: "episode", opensEntityScrolls: false },
                             { label: "Facts", key: "fact", value: 40, category: "fact", opensEntityScrolls: false },
                             { label: "Entities", key: "entity", value: 9, category: "", opensEntityScrolls: true },
                             { label: "Creative", key: "creative", value: 1, category: "creative_session", opensEntityScrolls: false }] })
        onCategorySelected: category => root.picked = root.picked.concat([category])
        onEntityScrollsSelected: root.entityPicks += 1
    }

    BrainVisualItem {
        id: brain
        x: 300
        y: 120
        width: 500
        height: 400
        isActive: true
    }

    TestCase {
        name: "MindViews"
        when: windowShown

        function child(item, name) { return findChild(item, name) }

        function test_aTapOnTheHeaderFlipsTheBindingAndBuildsContentOnlyWhileOpen() {
            compare(card.expanded, false)
            compare(root.made, 0)
            compare(child(card, "kiv.mind.collapsible.chevron").name, "chevron.right")
            mouseClick(child(card, "kiv.mind.collapsible.header"), 200, 10)
            compare(root.open, true)
            compare(root.made, 1)
            compare(child(card, "kiv.mind.collapsible.chevron").name, "chevron.down")
            mouseClick(child(card, "kiv.mind.collapsible.header"), 390, 20)
            compare(root.open, false)
            compare(child(card, "kiv.mind.collapsible.chevron").name, "chevron.right")
            compare(child(card, "kiv.mind.collapsible.loader").item, null)
            root.open = true
            compare(card.expanded, true)
            compare(root.made, 2)
            root.open = false
        }

        function test_theHeroCardGroupsTheTotalAndPassesTheRowsCategory() {
            compare(child(hero, "kiv.mind.hero.total").text, "12,345")
            compare(child(hero, "kiv.mind.hero.value.episode").text, "1,200")
            compare(child(hero, "kiv.mind.hero.last.dream").text, "5m ago")
            mouseClick(child(hero, "kiv.mind.hero.row.fact"))
            mouseClick(child(hero, "kiv.mind.hero.row.creative"))
            mouseClick(child(hero, "kiv.mind.hero.row.entity"))
            compare(root.picked, ["fact", "creative_session"])
            compare(root.entityPicks, 1)
        }

        function test_unhealthyMemoryUnderlinesTheLabelAndHoverSaysWhy() {
            var underline = child(hero, "kiv.mind.hero.health")
            var before = hero.stats
            compare(underline.visible, false)
            hero.stats = ({ totalMemories: 3, healthy: false, healthSummary: "Memory watcher hasn't run since boot." })
            compare(underline.visible, true)
            mouseMove(underline, underline.width / 2, 0)
            var tip = child(hero, "kiv.mind.hero.healthTip")
            tryCompare(tip, "visible", true)
            compare(tip.text, "Memory watcher hasn't run since boot.")
            mouseMove(hero, 5, hero.height - 5)
            hero.stats = ({ totalMemories: 3, healthy: true, healthSummary: "" })
            compare(underline.visible, false)
            hero.stats = before
        }

        function test_aDragTurnsTheBrainAndAStillClickFiresABurst() {
            // Read while the button is held: a release hands the turn its momentum.
            var startYaw = brain.rotationY
            mousePress(brain, 100, 100)
            mouseMove(brain, 150, 100, -1, Qt.LeftButton)
            mouseMove(brain, 200, 100, -1, Qt.LeftButton)
            fuzzyCompare(brain.rotationY, startYaw - 0.8, 1e-9)
            mouseRelease(brain, 200, 100)

            mousePress(brain, 100, 50)
            mouseMove(brain, 100, 200, -1, Qt.LeftButton)
            mouseMove(brain, 100, 350, -1, Qt.LeftButton)
            fuzzyCompare(brain.rotationX, -1.2, 1e-9)
            mouseRelease(brain, 100, 350)
            mousePress(brain, 100, 399)
            mouseMove(brain, 100, 200, -1, Qt.LeftButton)
            mouseMove(brain, 100, -50, -1, Qt.LeftButton)
            fuzzyCompare(brain.rotationX, 1.2, 1e-9)
            mouseRelease(brain, 100, -50)

            var bursts = brain.burstCount
            var spy = createTemporaryObject(signalSpyComponent, root, { target: brain, signalName: "burst" })
            mousePress(brain, 250, 120)
            mouseMove(brain, 251, 121, -1, Qt.LeftButton)
            mouseRelease(brain, 251, 121)
            compare(brain.burstCount, bursts + 1)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 251)
            compare(spy.signalArguments[0][1], 121)
        }

        function test_noFramesWhileInactiveAndFramesAgainOnceActive() {
            tryVerify(function() { return brain.frameCount > 0 })
            brain.isActive = false
            compare(brain.running, false)
            var frames = brain.frameCount
            wait(0)
            compare(brain.frameCount, frames)
            brain.isActive = true
            compare(brain.running, true)
            tryVerify(function() { return brain.frameCount > frames }, 5000)
        }

        // Left alone the brain breathes at the slow rate; a tap brings the
        // livelier one back at once.
        function test_untouchedTheLoopSlowsAndATapQuickensIt() {
            tryVerify(function() { return brain.renderTier === 2 }, 60000)
            mouseClick(brain, 250, 200)
            verify(brain.renderTier <= 1, "the tier after a tap is " + brain.renderTier)
            tryVerify(function() { return brain.renderTier === 2 }, 60000)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
