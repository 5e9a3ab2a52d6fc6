import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Mind
import Kiv.MemoryEditor

// The Mind app: one scrolling column of the memory dashboard's blocks, in
// order the health banner, the hero block (statistics beside the animated
// brain, then the reflect and dream row), the models card, the tools card,
// the statistics grid, the insights, memory stats and timeline cards and the
// memory editor. A category picked in the hero card opens the editor on that
// category (the entities' row on the scrolls that name one) and scrolls it to
// the top.
Item {
    id: view

    property var model
    // The memory editor's view, when the page has an editor; its place stays
    // empty otherwise.
    property Component editor: view.model && view.model.memoryEditor ? editorCard : null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property real visualHeight: Math.max(280, Math.min(400, 0.4 * height))
    readonly property string browserAnchorID: "kiv.mind.knowledgeBrowser"
    property string scrollTarget: ""
    // The editor stays at the top of the page while it grows (it opens, its
    // page loads) until the user scrolls elsewhere.
    property bool followEditor: false

    objectName: "kiv.mind.view"

    // The hero block polls while it shows: leaving the app, or a window that
    // is minimised, hidden or not exposed, stops it.
    readonly property bool windowShown: brain.windowShown
    readonly property bool heroShown: visible && hero.visible && windowShown
    onHeroShownChanged: if (model) model.setHeroShown(heroShown)
    Component.onCompleted: if (model) model.setHeroShown(heroShown)
    Component.onDestruction: if (model) model.setHeroShown(false)

    // Whether the item lies in the part of the page the scroll shows.
    function onScreen(item, scrolledTo) {
        var top = item.y + layout.columnTopInset - scrolledTo
        return top + item.height > 0 && top < layout.height
    }

    function selectCategory(category) {
        if (editorLoader.item)
            editorLoader.item.showCategory(category)
        bringEditorIntoView()
    }

    function selectEntityScrolls() {
        if (editorLoader.item)
            editorLoader.item.showEntityScrolls()
        bringEditorIntoView()
    }

    function bringEditorIntoView() {
        // Every pick brings the editor into view, a second one soon after
        // the first too: the page may have been scrolled back meanwhile.
        view.scrollTarget = view.browserAnchorID
        view.followEditor = true
        view.aimAtEditor()
        resetScroll.restart()
    }

    function aimAtEditor() {
        var flick = layout.contentItem
        var to = Math.max(0, Math.min(editorPlace.y + layout.columnTopInset, flick.contentHeight - flick.height))
        if (scrollAnimation.running && scrollAnimation.to === to)
            return
        scrollAnimation.to = to
        scrollAnimation.restart()
    }

    Connections {
        target: layout.contentItem
        function onContentHeightChanged() {
            if (view.followEditor)
                view.aimAtEditor()
        }
        function onContentYChanged() {
            if (view.followEditor && !scrollAnimation.running && Math.abs(layout.contentItem.contentY - scrollAnimation.to) > 1)
                view.followEditor = false
        }
    }

    Connections {
        target: view.model
        // Handed to the editor as a call, so the same search asked again,
        // however soon, searches again.
        function onSearchRequested(query) {
            if (editorLoader.item)
                editorLoader.item.search(query)
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: layout.contentItem
        property: "contentY"
        duration: 350
        easing.type: Easing.InOutQuad
    }
    Timer {
        id: resetScroll
        interval: 450
        onTriggered: view.scrollTarget = ""
    }

    SingleColumnLayout {
        id: layout
        objectName: "kiv.mind.scroll"
        anchors.fill: parent
        columnTopInset: 50
        cardSpacing: 12
        maxWidth: 1000

        MemoryHealthBanner {}

        Item {
            id: hero
            objectName: "kiv.mind.hero"
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            height: heroColumn.implicitHeight
            Column {
                id: heroColumn
                width: parent.width
                spacing: 24
                Row {
                    width: parent.width
                    spacing: 24
                    BrainHeroStatCard {
                        objectName: "kiv.mind.heroCard"
                        width: 220
                        stats: view.model
                        onCategorySelected: category => view.selectCategory(category)
                        onEntityScrollsSelected: view.selectEntityScrolls()
                    }
                    Item {
                        width: parent.width - 220 - 24
                        height: view.visualHeight
                        clip: true
                        BrainVisualItem {
                            id: brain
                            objectName: "kiv.mind.brain"
                            anchors.fill: parent
                            isActive: true
                            themeMode: view.theme ? view.theme.mode : "black"
                            secondaryColor: view.theme ? view.theme.textSecondary : "gray"
                            reduceMotion: view.model ? view.model.reduceMotion : false
                        }
                    }
                }
                ReflectDreamButtonRow {
                    objectName: "kiv.mind.actions"
                    width: parent.width
                    model: view.model
                }
            }
        }

        ModelsBridgeCard {
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            model: view.model
        }

        ToolsCardView {
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            cards: view.model ? view.model.cards : null
        }

        StatsGridCard {
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            model: view.model
        }

        InsightsCardView {
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            cards: view.model ? view.model.cards : null
        }

        MemoryStatsCardView {
            id: memoryStats
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            cards: view.model ? view.model.cards : null
            shown: view.visible && view.windowShown && view.onScreen(memoryStats, layout.contentItem.contentY)
        }

        TimelineCardView {
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            cards: view.model ? view.model.cards : null
        }

        Item {
            id: editorPlace
            objectName: view.browserAnchorID
            width: Math.min(parent.width, 800)
            x: (parent.width - width) / 2
            height: editorLoader.item ? editorLoader.item.implicitHeight : 0
            Loader {
                id: editorLoader
                width: parent.width
                sourceComponent: view.editor
            }
            Component {
                id: editorCard
                DiDAdozozArivuvIdev {
                    editor: view.model ? view.model.memoryEditor : null
                }
            }
            // A forget in the editor changes the hero's figures at once.
            Connections {
                target: view.model ? view.model.memoryEditor : null
                ignoreUnknownSignals: true
                function onForgotten() { view.model.refreshHero() }
            }
        }
    }
}
