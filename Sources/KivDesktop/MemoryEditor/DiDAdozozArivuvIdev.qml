import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The memory editor as a collapsible card: the header "Timeline", and while
// open the search field with the order and category menus and refresh, the
// list of scrolls with its paging footer, and the sheets and the alert
// through which one scroll is inspected, edited, pinned or forgotten. A
// host embeds it with the editor's model and calls `search`, which opens
// the card and searches the term, `showCategory`, which opens it on that
// category's scrolls, or `showEntityScrolls`, which opens it on the scrolls
// that name an entity; a term written into `externalSearchTrigger` is
// searched the same way and the trigger emptied again 0.05 s later.
Item {
    id: card

    property QtObject editor: null
    property string externalSearchTrigger: ""
    property bool isExpanded: false
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    function toggleExpanded() {
        isExpanded = !isExpanded
        if (isExpanded && editor && editor.entryCount === 0) {
            editor.loadCurrentPage()
            editor.refreshStats()
        }
    }

    // Each call loads again, so the same category asked twice is read twice.
    function showCategory(category) {
        if (!editor)
            return
        isExpanded = true
        editor.showCategory(category)
    }

    function showEntityScrolls() {
        if (!editor)
            return
        isExpanded = true
        editor.showEntityScrolls()
    }

    objectName: "kiv.memoryEditor"
    implicitHeight: layout.implicitHeight
    implicitWidth: 640

    // Each call searches again, so the same term asked twice is read twice.
    function search(query) {
        if (query === "" || !editor)
            return
        // The header's entity count is read on every way of opening.
        if (!isExpanded)
            editor.refreshStats()
        isExpanded = true
        editor.searchQuery = query
        editor.scheduleSearch()
    }

    onExternalSearchTriggerChanged: {
        if (externalSearchTrigger === "")
            return
        search(externalSearchTrigger)
        triggerReset.restart()
    }

    Timer {
        id: triggerReset
        interval: 50
        onTriggered: card.externalSearchTrigger = ""
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.theme ? card.theme.cardBackground : "transparent"
        border.color: card.theme ? card.theme.cardStroke : "transparent"
        border.width: 0.5
    }

    Column {
        id: layout
        width: parent.width

        Item {
            id: header
            objectName: "kiv.memoryEditor.header"
            width: parent.width
            height: headerRow.implicitHeight + 24
            MouseArea {
                anchors.fill: parent
                onClicked: card.toggleExpanded()
            }
            Row {
                id: headerRow
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32
                spacing: 10
                SymbolIcon { name: "books.vertical.fill"; size: 16; color: "#af52de"; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    GradientText {
                        objectName: "kiv.memoryEditor.title"
                        text: "Timeline"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        colors: card.primary
                    }
                    Text {
                        objectName: "kiv.memoryEditor.subtitle"
                        text: card.editor ? card.editor.headerSubtitle : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: card.secondary
                    }
                    ToolTip.visible: headerHover.hovered
                    ToolTip.text: "Browse, search, edit, pin, or forget individual scrolls. Click a row to inspect it in full."
                    HoverHandler { id: headerHover }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                BusyIndicator {
                    objectName: "kiv.memoryEditor.loading"
                    visible: card.editor !== null && card.editor.isLoading
                    running: visible
                    width: 16
                    height: 16
                }
                SymbolIcon {
                    objectName: "kiv.memoryEditor.chevron"
                    name: card.isExpanded ? "chevron.up" : "chevron.down"
                    size: 10
                    bold: true
                    color: card.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        Column {
            id: content
            objectName: "kiv.memoryEditor.content"
            width: parent.width
            visible: card.isExpanded

            Rectangle { x: 16; width: parent.width - 32; height: 1; color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.15) }

            Column {
                x: 16
                width: parent.width - 32
                topPadding: 8
                bottomPadding: 8
                spacing: 6
                Row {
                    width: parent.width
                    spacing: 6
                    SymbolIcon { name: "magnifyingglass"; size: 11; color: card.secondary; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        id: searchField
                        objectName: "kiv.memoryEditor.search"
                        width: parent.width - 40
                        placeholderText: "Search scrolls\u2026"
                        font.pixelSize: 12
                        background: Item {}
                        color: card.primary[0]
                        placeholderTextColor: card.secondary
                        text: card.editor ? card.editor.searchQuery : ""
                        onTextEdited: {
                            card.editor.searchQuery = text
                            card.editor.scheduleSearch()
                        }
                    }
                    SymbolButton {
                        objectName: "kiv.memoryEditor.clearSearch"
                        visible: card.editor !== null && card.editor.isSearchActive
                        symbol: "xmark.circle.fill"
                        size: 11
                        tint: card.secondary
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: card.editor.clearSearch()
                    }
                }
                Item {
                    width: parent.width
                    height: tools.implicitHeight
                    Row {
                        id: tools
                        spacing: 8
                        MenuLabel {
                            id: sortButton
                            objectName: "kiv.memoryEditor.sortMenu"
                            symbol: "arrow.up.arrow.down"
                            label: card.editor ? card.editor.sortName : ""
                            tint: card.secondary
                            onClicked: sortMenu.popup()
                            PlainMenu {
                                id: sortMenu
                                Repeater {
                                    model: card.editor ? card.editor.sorts : []
                                    PlainMenuItem {
                                        required property var modelData
                                        text: modelData.name
                                        checkable: true
                                        checked: card.editor && card.editor.sortRaw === modelData.raw
                                        onTriggered: card.editor.setSort(modelData.raw)
                                    }
                                }
                            }
                        }
                        MenuLabel {
                            objectName: "kiv.memoryEditor.categoryMenu"
                            symbol: "tag"
                            label: card.editor ? card.editor.categoryLabel : "All"
                            tint: card.secondary
                            onClicked: categoryMenu.popup()
                            PlainMenu {
                                id: categoryMenu
                                MenuItem {
                                    text: "All categories"
                                    checkable: true
                                    checked: card.editor && card.editor.categoryFilter === "" && !card.editor.showsEntityScrolls
                                    onTriggered: card.editor.setCategoryFilter("")
                                }
                                MenuItem {
                                    text: "Scrolls naming entities"
                                    checkable: true
                                    checked: card.editor && card.editor.showsEntityScrolls
                                    onTriggered: card.editor.showEntityScrolls()
                                }
                                MenuSeparator {}
                                Repeater {
                                    model: card.editor ? card.editor.sortedCategories : []
                                    // A long category keeps its end and its count in view.
                                    PlainMenuItem {
                                        required property var modelData
                                        text: modelData.label
                                        elide: Text.ElideMiddle
                                        checkable: true
                                        checked: card.editor && card.editor.categoryFilter === modelData.name
                                        onTriggered: card.editor.setCategoryFilter(modelData.name)
                                    }
                                }
                            }
                        }
                    }
                    SymbolButton {
                        objectName: "kiv.memoryEditor.refresh"
                        anchors.right: parent.right
                        symbol: "arrow.clockwise"
                        tint: card.secondary
                        help: "Refresh"
                        onClicked: {
                            card.editor.loadCurrentPage()
                            card.editor.refreshStats()
                        }
                    }
                }
            }

            Rectangle { x: 16; width: parent.width - 32; height: 1; color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.1) }

            Text {
                objectName: "kiv.memoryEditor.error"
                x: 16
                width: parent.width - 32
                visible: card.editor !== null && card.editor.error !== ""
                topPadding: 6
                bottomPadding: 6
                text: card.editor ? card.editor.error : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
            }

            ListView {
                id: list
                objectName: "kiv.memoryEditor.list"
                width: parent.width
                visible: card.editor !== null && (card.editor.entryCount > 0 || card.editor.isLoading)
                height: visible ? Math.min(contentHeight + 8, 360) : 0
                clip: true
                topMargin: 4
                bottomMargin: 4
                model: card.editor ? card.editor.entries : null
                ScrollBar.vertical: ScrollBar {}
                delegate: MemoryEditorRow {
                    x: 12
                    width: list.width - 24
                    onInspect: detail.show(card.editor.scrollAt(index))
                    onEdit: card.editor.beginEdit(index)
                    onTogglePin: card.editor.togglePin(index)
                    onForget: card.editor.requestDelete(index)
                }
            }

            Column {
                objectName: "kiv.memoryEditor.empty"
                width: parent.width
                visible: !list.visible
                topPadding: 24
                bottomPadding: 24
                spacing: 8
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "books.vertical"
                    size: 24
                    color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.5 * card.secondary.a)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "kiv.memoryEditor.emptyText"
                    // A filter that finds nothing says so: the library itself may be full.
                    text: !card.editor ? "The Library is empty."
                        : card.editor.isSearchActive ? "No scrolls match this search."
                        : card.editor.showsEntityScrolls ? "No scroll names an entity yet."
                        : card.editor.categoryFilter !== "" ? "No scrolls in this category."
                        : "The Library is empty."
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: card.secondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !(card.editor && (card.editor.isSearchActive || card.editor.showsEntityScrolls || card.editor.categoryFilter !== ""))
                    text: "Talk to Kiv \u2014 scrolls accrete with conversation."
                    font.pixelSize: 9
                    color: Qt.rgba(card.secondary.r, card.secondary.g, card.secondary.b, 0.7 * card.secondary.a)
                }
            }

            Column {
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                Item {
                    x: 16
                    width: parent.width - 32
                    height: Math.max(pager.implicitHeight, totalLabel.implicitHeight)
                    Row {
                        id: pager
                        spacing: 8
                        visible: card.editor !== null && !card.editor.isSearchActive
                        SymbolButton {
                            objectName: "kiv.memoryEditor.previous"
                            symbol: "chevron.left"
                            tint: card.secondary
                            enabled: card.editor !== null && card.editor.hasPreviousPage
                            onClicked: card.editor.goToPreviousPage()
                        }
                        Text {
                            objectName: "kiv.memoryEditor.pageText"
                            text: card.editor ? card.editor.pageText : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.family: "monospace"
                            color: card.secondary
                        }
                        SymbolButton {
                            objectName: "kiv.memoryEditor.next"
                            symbol: "chevron.right"
                            tint: card.secondary
                            enabled: card.editor !== null && card.editor.hasNextPage
                            onClicked: card.editor.goToNextPage()
                        }
                    }
                    Text {
                        objectName: "kiv.memoryEditor.searchResults"
                        visible: !pager.visible
                        text: "Search results"
                        font.pixelSize: 10
                        color: card.secondary
                    }
                    Text {
                        id: totalLabel
                        objectName: "kiv.memoryEditor.total"
                        anchors.right: parent.right
                        text: card.editor ? card.editor.totalText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: card.secondary
                    }
                }
                Text {
                    objectName: "kiv.memoryEditor.residentCap"
                    x: 16
                    visible: text !== ""
                    text: card.editor ? card.editor.residentCapText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    color: card.secondary
                }
            }
        }
    }

    ScrollDetailView {
        id: detail
        sheetTheme: card.theme
        function show(scroll) {
            detail.scroll = scroll
            detail.open()
        }
        onEditAsked: card.editor.beginEditOf(detail.scroll)
        onPinAsked: card.editor.togglePinOf(detail.scroll)
        onForgetAsked: card.editor.requestDeleteOf(detail.scroll)
    }

    ScrollEditSheet {
        id: editSheet
        sheetTheme: card.theme
        editor: card.editor
    }

    ThemedSheet {
        id: forgetAlert
        objectName: "kiv.memoryEditor.forgetAlert"
        sheetTheme: card.theme
        anchors.centerIn: Overlay.overlay
        modal: true
        width: 420
        title: "Forget this scroll?"
        visible: card.editor !== null && card.editor.hasPendingDelete
        closePolicy: Popup.CloseOnEscape
        onRejected: card.editor.cancelDelete()
        Label {
            width: forgetAlert.availableWidth
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.editor ? card.editor.pendingDeleteMessage : ""
        }
        footer: DialogButtonBox {
            Button {
                objectName: "kiv.memoryEditor.confirmForget"
                text: "Forget"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: card.editor.confirmDelete()
            }
            Button {
                objectName: "kiv.memoryEditor.cancelForget"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: card.editor.cancelDelete()
            }
        }
    }
}
