import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.MemoryEditor

// The Wiki: while the brain's memory is not up, its waiting shell; then the
// header with the count line, the search field and the button that opens
// "What Kiv Knows", and one card per scroll, newest first until a query is
// typed. A click on a card opens its sheet, whose Edit is the memory
// editor's edit of that scroll.
Item {
    id: view

    property var model
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    property bool showsKnowledge: false

    objectName: "kiv.wiki.view"

    Component.onCompleted: if (model) model.appear()
    onVisibleChanged: if (visible && model) model.appear()

    Column {
        objectName: "kiv.wiki.waiting"
        anchors.centerIn: parent
        visible: view.model && view.model.waiting
        spacing: 8
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "books.vertical"; size: 32; color: view.secondary }
        GradientText { anchors.horizontalCenter: parent.horizontalCenter; text: "Wiki is waking up."; font.pixelSize: 14; font.weight: Font.DemiBold; colors: view.primary }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Connecting to your ZuZ\u2026"; font.pixelSize: 12; color: view.secondary }
    }

    Item {
        id: body
        objectName: "kiv.wiki.body"
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 24
        visible: view.model && !view.model.waiting

        Column {
            id: headerBar
            objectName: "kiv.wiki.header"
            width: parent.width
            spacing: 10
            z: 1
            Item {
                width: parent.width
                height: titleRow.implicitHeight
                Row {
                    id: titleRow
                    spacing: 10
                    SymbolIcon { name: "books.vertical.fill"; size: 18; color: "#af52de"; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        spacing: 1
                        GradientText { objectName: "kiv.wiki.title"; text: "Wiki"; font.pixelSize: 18; font.weight: Font.DemiBold; colors: view.primary }
                        Text { objectName: "kiv.wiki.subtitle"; text: view.model ? view.model.subtitle : ""; textFormat: Text.PlainText; font.pixelSize: 11; color: view.secondary }
                        Text {
                            objectName: "kiv.wiki.error"
                            visible: text !== ""
                            text: view.model ? view.model.error : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    BusyIndicator { objectName: "kiv.wiki.loading"; visible: view.model && view.model.isLoading; running: visible; width: 18; height: 18 }
                    Button {
                        objectName: "kiv.wiki.knowledgeButton"
                        text: "What Kiv Knows"
                        flat: true
                        palette.buttonText: view.showsKnowledge ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#af52de") : view.secondary
                        onClicked: {
                            view.showsKnowledge = !view.showsKnowledge
                            if (view.showsKnowledge && !knowledge.isExpanded)
                                knowledge.toggle()
                        }
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: searchRow.implicitHeight + 16
                radius: 8
                color: view.theme ? Qt.rgba(view.theme.cardBackground.r, view.theme.cardBackground.g, view.theme.cardBackground.b, view.theme.cardBackground.a * 0.5) : "transparent"
                border.width: 0.5
                border.color: view.theme ? Qt.rgba(view.theme.cardStroke.r, view.theme.cardStroke.g, view.theme.cardStroke.b, view.theme.cardStroke.a * 0.4) : "transparent"
                Row {
                    id: searchRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24
                    spacing: 8
                    SymbolIcon { name: "magnifyingglass"; size: 12; color: view.secondary; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        id: searchField
                        objectName: "kiv.wiki.search"
                        width: parent.width - 48
                        placeholderText: "Search the wiki\u2026"
                        font.pixelSize: 13
                        background: Item {}
                        color: view.primary[0]
                        placeholderTextColor: view.secondary
                        text: view.model ? view.model.query : ""
                        onTextEdited: view.model.query = text
                    }
                    SymbolButton {
                        objectName: "kiv.wiki.clearSearch"
                        visible: searchField.text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "xmark.circle.fill"
                        size: 12
                        tint: Qt.rgba(view.secondary.r, view.secondary.g, view.secondary.b, 0.7)
                        onClicked: view.model.query = ""
                    }
                }
            }
            KnowledgeBrowserView {
                id: knowledge
                width: parent.width
                visible: view.showsKnowledge
                browser: view.model ? view.model.knowledge : null
            }
        }

        GridView {
            id: grid
            objectName: "kiv.wiki.grid"
            anchors.top: headerBar.bottom
            anchors.topMargin: 18
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            readonly property int columns: Math.max(1, Math.floor((width + 14) / (280 + 14)))
            cellWidth: Math.min(360 + 14, width / columns)
            cellHeight: 192
            model: view.model ? view.model.cards : null
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                required property int index
                required property string body
                required property var cardTags
                required property string sourceAgent
                required property string age
                required property var tint
                width: grid.cellWidth
                height: grid.cellHeight
                WikiCard {
                    width: parent.width - 14
                    height: parent.height - 14
                    index: parent.index
                    body: parent.body
                    cardTags: parent.cardTags
                    sourceAgent: parent.sourceAgent
                    age: parent.age
                    tint: parent.tint
                    onClicked: {
                        detail.card = view.model.cardAt(index)
                        detail.open()
                    }
                }
            }
        }
    }

    WikiCardDetailSheet {
        id: detail
        sheetTheme: view.theme
        onEditAsked: view.model.editCard(detail.card.row)
    }

    ScrollEditSheet {
        sheetTheme: view.theme
        editor: view.model ? view.model.editor : null
    }
}
