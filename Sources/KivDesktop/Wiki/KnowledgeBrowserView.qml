import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.MemoryEditor

// The panel "What Kiv Knows": the memory records, a fused search of 20
// after 0.3 s of quiet typing, and Forget with five seconds to undo. A hit
// of the vector memory offers no Forget here.
Item {
    id: panel

    property QtObject browser: null
    property bool isExpanded: false
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property color purple: "#af52de"

    function toggle() {
        isExpanded = !isExpanded
        if (isExpanded && browser && browser.recordCount === 0)
            browser.load()
    }

    objectName: "kiv.knowledge"
    implicitHeight: layout.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(0.69, 0.32, 0.87, 0.05) }
            GradientStop { position: 1; color: Qt.rgba(0.2, 0.78, 0.9, 0.03) }
        }
        border.color: Qt.rgba(0.69, 0.32, 0.87, 0.1)
        border.width: 0.5
    }

    Column {
        id: layout
        width: parent.width

        Item {
            objectName: "kiv.knowledge.header"
            width: parent.width
            height: 44
            MouseArea { anchors.fill: parent; onClicked: panel.toggle() }
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                SymbolIcon { name: "brain.head.profile"; size: 16; color: panel.purple; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    spacing: 1
                    Text { objectName: "kiv.knowledge.title"; text: "What Kiv Knows"; font.pixelSize: 13; font.weight: Font.DemiBold; color: panel.primary }
                    Text { objectName: "kiv.knowledge.subtitle"; textFormat: Text.PlainText; text: panel.browser ? panel.browser.subtitle : ""; font.pixelSize: 10; color: panel.secondary }
                }
            }
            SymbolIcon {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: panel.isExpanded ? "chevron.up" : "chevron.down"
                size: 10
                color: panel.secondary
            }
        }

        Column {
            width: parent.width
            visible: panel.isExpanded
            Rectangle { x: 16; width: parent.width - 32; height: 1; color: Qt.rgba(panel.secondary.r, panel.secondary.g, panel.secondary.b, 0.15) }
            Column {
                x: 16
                width: parent.width - 32
                topPadding: 6
                bottomPadding: 6
                spacing: 4
                Row {
                    width: parent.width
                    spacing: 6
                    SymbolIcon { name: "magnifyingglass"; size: 10; color: panel.secondary; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        objectName: "kiv.knowledge.search"
                        width: parent.width - 40
                        placeholderText: "Search your knowledge base..."
                        font.pixelSize: 11
                        background: Item {}
                        color: panel.primary
                        placeholderTextColor: panel.secondary
                        text: panel.browser ? panel.browser.searchQuery : ""
                        onTextEdited: {
                            panel.browser.searchQuery = text
                            panel.browser.scheduleSearch()
                        }
                    }
                }
                Text {
                    objectName: "kiv.knowledge.found"
                    visible: panel.browser !== null && panel.browser.searchQuery !== "" && !panel.browser.isLoading
                    text: panel.browser ? "Found " + panel.browser.itemCount + " memories" : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    color: panel.secondary
                }
            }
            // The cause of a refused forget or load, whole, under the search
            // and above the list: the panel's foot can lie under the strip.
            Text {
                objectName: "kiv.knowledge.error"
                x: 16
                width: parent.width - 32
                visible: text !== ""
                bottomPadding: 6
                text: panel.browser ? panel.browser.error : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: 11
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
            }
            Rectangle {
                objectName: "kiv.knowledge.undoBanner"
                width: parent.width
                height: 24
                visible: panel.browser !== null && panel.browser.showUndoBanner
                color: Qt.rgba(0.69, 0.32, 0.87, 0.08)
                Text {
                    x: 16
                    width: parent.width - x - 90
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.browser ? panel.browser.undoBannerText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: panel.secondary
                }
                Button {
                    objectName: "kiv.knowledge.undo"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: "Undo"
                    font.pixelSize: 10
                    palette.buttonText: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, panel.purple)
                    onClicked: panel.browser.undoDelete()
                }
            }
            ListView {
                id: rows
                objectName: "kiv.knowledge.list"
                width: parent.width
                visible: panel.browser !== null && (panel.browser.itemCount > 0 || panel.browser.isLoading)
                height: visible ? Math.min(contentHeight + 16, 300) : 0
                clip: true
                topMargin: 8
                bottomMargin: 8
                model: panel.browser ? panel.browser.items : null
                delegate: Item {
                    id: row
                    required property int index
                    required property string preview
                    required property string sourceAgent
                    required property var streams
                    required property var tags
                    required property string created
                    required property bool hasScore
                    required property string scoreText
                    required property bool canForget
                    objectName: "kiv.knowledge.row." + index
                    x: 12
                    width: rows.width - 24
                    height: rowColumn.implicitHeight + 10
                    Column {
                        id: rowColumn
                        x: 8
                        y: 5
                        width: parent.width - 40
                        spacing: 3
                        Text { width: parent.width; text: row.preview; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; font.pixelSize: 11; color: panel.primary }
                        // The agent and each tag end in "…" past their share of the row.
                        Row {
                            id: facts
                            width: parent.width
                            clip: true
                            spacing: 4
                            readonly property real share: width / 5
                            Text { visible: row.sourceAgent !== ""; width: Math.min(implicitWidth, facts.share); elide: Text.ElideRight; text: row.sourceAgent; textFormat: Text.PlainText; font.pixelSize: 9; font.family: "monospace"; color: panel.secondary }
                            Repeater {
                                model: row.streams.length > 0 ? row.streams : row.tags.slice(0, 3)
                                Text { required property string modelData; width: Math.min(implicitWidth, facts.share); elide: Text.ElideRight; text: modelData; textFormat: Text.PlainText; font.pixelSize: 9; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, panel.purple) }
                            }
                            Text { textFormat: Text.PlainText; text: row.hasScore ? row.scoreText : row.created; font.pixelSize: 9; color: panel.secondary }
                        }
                    }
                    SymbolButton {
                        objectName: "kiv.knowledge.forget"
                        visible: row.canForget
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        y: 5
                        symbol: "xmark"
                        size: 8
                        tint: panel.secondary
                        help: "Forget this memory"
                        onClicked: panel.browser.requestDelete(row.index)
                    }
                }
            }
            Column {
                objectName: "kiv.knowledge.empty"
                width: parent.width
                visible: !rows.visible
                topPadding: 16
                bottomPadding: 16
                spacing: 8
                SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "brain"; size: 24; color: Qt.rgba(panel.secondary.r, panel.secondary.g, panel.secondary.b, 0.5) }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No memories yet"; font.pixelSize: 11; color: panel.secondary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Kiv learns about you through conversation."; font.pixelSize: 9; color: panel.secondary }
            }
            Item {
                width: parent.width
                height: 28
                Button {
                    objectName: "kiv.knowledge.refresh"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: "Refresh"
                    font.pixelSize: 9
                    palette.buttonText: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.69, 0.32, 0.87, 0.7))
                    onClicked: panel.browser.load()
                }
            }
        }
    }

    ThemedSheet {
        id: forgetAlert
        objectName: "kiv.knowledge.forgetAlert"
        width: 420
        sheetTheme: panel.theme
        anchors.centerIn: Overlay.overlay
        modal: true
        title: "Forget this memory?"
        visible: panel.browser !== null && panel.browser.hasPendingDelete
        closePolicy: Popup.CloseOnEscape
        onRejected: panel.browser.cancelDelete()
        Label { width: forgetAlert.availableWidth; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: panel.browser ? panel.browser.pendingPreview : "" }
        footer: DialogButtonBox {
            Button { objectName: "kiv.knowledge.confirmForget"; text: "Forget"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: panel.browser.confirmDelete() }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: panel.browser.cancelDelete() }
        }
    }
}
