import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The chat history browser: the header with its count and buttons, the
// search, the bulk bar and new-folder field, then the pinned, folder and
// per-agent sections. It needs nothing from whoever places it: its model
// comes from the program, and it loads each time it comes on screen.
Item {
    id: view

    property QtObject theme: ThemeEnvironment.theme
    readonly property QtObject model: typeof chatHistoryBrowsers !== "undefined" && chatHistoryBrowsers ? chatHistoryBrowsers.make(view) : null
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property color dot: theme ? theme.dotColor : "#0A84FF"
    readonly property string mode: theme ? theme.mode : "black"
    readonly property bool hasSelection: model !== null && model.selectedCount > 0

    objectName: "kiv.chatHistory.view"
    focus: true

    onVisibleChanged: if (visible && model) model.load()
    Component.onCompleted: if (visible && model) model.load()

    Rectangle {
        anchors.fill: parent
        color: view.mode === "glass" ? "transparent"
             : view.mode === "white" ? "white"
             : view.mode === "jetBlack" ? "black" : Qt.rgba(0.16, 0.16, 0.16, 1)
    }

    // A click on the frame's empty parts takes the keys from the fields,
    // so the browser's shortcuts answer again.
    MouseArea {
        anchors.fill: parent
        onPressed: function (mouse) { view.forceActiveFocus(); mouse.accepted = false }
    }

    Shortcut {
        enabled: view.visible && view.model !== null
        sequences: ["Ctrl+A"]
        onActivated: view.model.selectAllShortcut()
    }
    Shortcut {
        enabled: view.visible && view.model !== null
        sequences: ["Delete", "Backspace"]
        onActivated: view.model.deleteKey()
    }

    component HeaderButton: Item {
        id: button
        property string symbol
        property real size: 13
        property color tint: view.secondary
        property string help
        signal clicked()
        implicitWidth: size + 6
        implicitHeight: size + 6
        SymbolIcon { anchors.centerIn: parent; name: button.symbol; size: button.size; color: button.tint }
        HoverHandler { id: hover }
        MouseArea { anchors.fill: parent; onClicked: button.clicked() }
        PlainToolTip {
            visible: hover.hovered
            delay: 500
            text: button.help
        }
    }

    component PlainButton: Text {
        id: plain
        signal clicked()
        property bool enabledState: true
        textFormat: Text.PlainText
        font.pixelSize: 11
        opacity: enabledState ? 1 : 0.4
        MouseArea { anchors.fill: parent; enabled: plain.enabledState; onClicked: plain.clicked() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: view.model !== null

        RowLayout {
            objectName: "kiv.chatHistory.header"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 20
            Layout.bottomMargin: 12
            spacing: 8
            Column {
                spacing: 4
                Text {
                    objectName: "kiv.chatHistory.title"
                    text: "CHATS"
                    font { pixelSize: 13; bold: true; family: "monospace"; letterSpacing: 2 }
                    color: view.primary
                }
                Text {
                    objectName: "kiv.chatHistory.count"
                    text: view.model ? view.model.countLabel : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: view.secondary
                }
            }
            Item { Layout.fillWidth: true }
            HeaderButton {
                objectName: "kiv.chatHistory.edit"
                readonly property bool editing: view.model && view.model.isEditing
                symbol: editing ? "checkmark" : "pencil"
                tint: editing ? view.dot : view.secondary
                help: editing ? "Done editing" : "Select chats"
                onClicked: view.model.toggleEditing()
            }
            HeaderButton {
                objectName: "kiv.chatHistory.newFolder"
                symbol: "folder.badge.plus"
                size: 14
                help: "New folder"
                onClicked: view.model.openNewFolder()
            }
            HeaderButton {
                objectName: "kiv.chatHistory.newChat"
                symbol: "plus.circle.fill"
                size: 16
                tint: view.dot
                help: "New chat"
                onClicked: view.model.startNewChat()
            }
        }

        Rectangle {
            objectName: "kiv.chatHistory.search"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: view.hasSelection ? 8 : 16
            implicitHeight: searchRow.implicitHeight + 16
            radius: 8
            readonly property var tints: ({
                white: [Qt.rgba(0, 0, 0, 0.02), Qt.rgba(0, 0, 0, 0.06)],
                glass: [Qt.rgba(1, 1, 1, 0.015), Qt.rgba(1, 1, 1, 0.06)],
                black: [Qt.rgba(1, 1, 1, 0.015), Qt.rgba(1, 1, 1, 0.04)],
                jetBlack: [Qt.rgba(1, 1, 1, 0.03), Qt.rgba(1, 1, 1, 0.12)]
            })
            color: (tints[view.mode] || tints.black)[0]
            border.color: (tints[view.mode] || tints.black)[1]
            border.width: 1
            RowLayout {
                id: searchRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
                spacing: 8
                SymbolIcon { name: "magnifyingglass"; size: 12; color: view.secondary }
                PlainTextField {
                    id: searchField
                    objectName: "kiv.chatHistory.search.field"
                    Layout.fillWidth: true
                    hint: "Search chats…"
                    takesKeysWhenShown: true
                    staysShown: true
                    onCancelled: if (view.model) view.model.searchText = ""
                    placeholderTextColor: view.secondary
                    text: view.model ? view.model.searchText : ""
                    color: view.primary
                    font.pixelSize: 13
                    padding: 0
                    background: null
                    onTextEdited: view.model.searchText = text
                }
                SymbolIcon {
                    objectName: "kiv.chatHistory.search.clear"
                    visible: view.model !== null && view.model.searchText !== ""
                    name: "xmark.circle.fill"
                    size: 12
                    color: view.secondary
                    MouseArea { anchors.fill: parent; onClicked: view.model.searchText = "" }
                }
            }
        }

        RowLayout {
            objectName: "kiv.chatHistory.bulkBar"
            visible: view.hasSelection
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 8
            spacing: 12
            Rectangle {
                objectName: "kiv.chatHistory.bulkBar.delete"
                implicitWidth: deleteRow.implicitWidth + 20
                implicitHeight: deleteRow.implicitHeight + 10
                radius: 6
                color: Qt.rgba(1, 0.23, 0.19, 0.10)
                Row {
                    id: deleteRow
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon { name: "trash"; size: 11; color: Qt.rgba(1, 0.23, 0.19, 0.9) }
                    Text {
                        objectName: "kiv.chatHistory.bulkBar.deleteText"
                        text: "Delete " + (view.model ? view.model.selectedCount : 0)
                        textFormat: Text.PlainText
                        font { pixelSize: 11; weight: Font.Medium }
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.23, 0.19, 0.9))
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: view.model.askBulkDelete() }
            }
            PlainButton {
                objectName: "kiv.chatHistory.bulkBar.selectAll"
                text: "Select All"
                color: view.primary
                onClicked: view.model.selectAllShown()
            }
            PlainButton {
                objectName: "kiv.chatHistory.bulkBar.deselectAll"
                visible: view.model !== null && view.model.allShownSelected
                text: "Deselect All"
                color: view.secondary
                onClicked: view.model.deselectAll()
            }
            Item { Layout.fillWidth: true }
        }

        Rectangle {
            objectName: "kiv.chatHistory.newFolderField"
            visible: view.model !== null && view.model.newFolderActive
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 12
            implicitHeight: newFolderColumn.implicitHeight + 16
            radius: 8
            color: view.theme ? Qt.rgba(view.theme.inputBackground.r, view.theme.inputBackground.g, view.theme.inputBackground.b,
                                        view.theme.inputBackground.a * 0.5) : "transparent"
            border.color: view.theme ? view.theme.cardStroke : "gray"
            border.width: 1
            Column {
                id: newFolderColumn
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
                spacing: 4
                RowLayout {
                    width: parent.width
                    spacing: 8
                    SymbolIcon { name: "folder.fill"; size: 12; color: view.secondary }
                    PlainTextField {
                        id: folderField
                        objectName: "kiv.chatHistory.newFolderField.name"
                        Layout.fillWidth: true
                        hint: "Folder name"
                        placeholderTextColor: view.secondary
                        takesKeysWhenShown: true
                        text: view.model ? view.model.newFolderName : ""
                        color: view.primary
                        font.pixelSize: 13
                        padding: 0
                        background: null
                        onTextEdited: view.model.newFolderName = text
                        onAccepted: view.model.commitNewFolder()
                        onCancelled: view.model.cancelNewFolder()
                    }
                    PlainButton {
                        objectName: "kiv.chatHistory.newFolderField.add"
                        text: "Add"
                        color: view.primary
                        enabledState: folderField.text.replace(/^[ \t]+|[ \t]+$/g, "") !== ""
                        onClicked: view.model.commitNewFolder()
                    }
                    PlainButton {
                        objectName: "kiv.chatHistory.newFolderField.cancel"
                        text: "Cancel"
                        color: view.secondary
                        onClicked: view.model.cancelNewFolder()
                    }
                }
                Text {
                    objectName: "kiv.chatHistory.newFolderField.error"
                    width: parent.width
                    visible: text !== ""
                    text: view.model ? view.model.newFolderError : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#FF3B30")
                }
            }
        }

        Text {
            objectName: "kiv.chatHistory.actionError"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 8
            visible: text !== "" && view.model.renameError === "" && view.model.renameFolderError === "" && view.model.newFolderError === ""
            text: view.model ? view.model.actionError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#FF3B30")
        }

        // A conversation file that could not be read and was set aside, and
        // the backup its chats are in; kept-turns files that could not be read.
        Text {
            objectName: "kiv.chatHistory.setAsideNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 8
            visible: text !== ""
            text: view.model ? view.model.setAsideNotice : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: view.secondary
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: view.theme ? view.theme.cardStroke : "gray" }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property string state: view.model ? view.model.state : "loading"

            BusyIndicator {
                anchors.centerIn: parent
                scale: 0.8
                visible: parent.state === "loading"
                running: visible
            }
            Column {
                objectName: "kiv.chatHistory.loadError"
                anchors.centerIn: parent
                // The line names a file, its cause and the fix: it wraps
                // within the list instead of running past both edges.
                width: parent.width - 48
                visible: parent.state === "error"
                spacing: 8
                SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "exclamationmark.triangle"; size: 32; color: view.secondary }
                Text {
                    objectName: "kiv.chatHistory.loadError.text"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.model ? view.model.loadError : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: view.secondary
                }
            }
            Column {
                objectName: "kiv.chatHistory.empty"
                anchors.centerIn: parent
                visible: parent.state === "empty"
                spacing: 8
                SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "bubble.left.and.bubble.right"; size: 32; color: view.secondary }
                Text {
                    objectName: "kiv.chatHistory.empty.title"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.model ? view.model.emptyTitle : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: view.secondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: view.model !== null && view.model.searchText === ""
                    text: "Past conversations will appear here."
                    font.pixelSize: 11
                    color: view.secondary
                }
            }

            ListView {
                id: list
                objectName: "kiv.chatHistory.list"
                anchors.fill: parent
                visible: parent.state === "list"
                clip: true
                topMargin: 8
                bottomMargin: 8
                boundsBehavior: Flickable.StopAtBounds
                model: view.model ? view.model.lines : []
                ScrollBar.vertical: ScrollBar {}
                delegate: Loader {
                    id: line
                    required property var modelData
                    width: Math.min(list.width, 1000)
                    x: (list.width - width) / 2
                    sourceComponent: modelData.kind === "row" ? rowLine
                                   : modelData.kind === "folder" ? folderLine
                                   : modelData.kind === "agent" ? agentLine : headerLine
                }
            }
        }
    }

    Component {
        id: headerLine
        RowLayout {
            objectName: "kiv.chatHistory.section." + parent.modelData.key
            spacing: 6
            Item { implicitWidth: 18; implicitHeight: 1 }
            SymbolIcon { Layout.topMargin: 14; Layout.bottomMargin: 6; name: parent.parent.modelData.symbol; size: 10; bold: true; color: view.secondary }
            Text {
                objectName: "kiv.chatHistory.section.title"
                text: parent.parent.modelData.title
                textFormat: Text.PlainText
                font { pixelSize: 10; bold: true; family: "monospace"; letterSpacing: 1.5 }
                color: view.secondary
            }
            Rectangle { Layout.fillWidth: true; Layout.rightMargin: 24; implicitHeight: 1; color: view.theme ? view.theme.cardStroke : "gray" }
        }
    }

    component Chevron: SymbolIcon {
        property bool collapsed
        signal toggled()
        name: collapsed ? "chevron.right" : "chevron.down"
        size: 10
        bold: true
        color: view.secondary
        MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: parent.toggled() }
    }

    Component {
        id: folderLine
        Item {
            id: folder
            readonly property var entry: parent.modelData
            objectName: "kiv.chatHistory.folder." + entry.key
            implicitHeight: folderRow.implicitHeight + 12

            Rectangle { anchors.fill: parent; color: drop.containsDrag ? "transparent" : "transparent" }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: function (mouse) { folderMenu.popup() }
            }
            DropArea {
                id: drop
                objectName: "kiv.chatHistory.folder.drop"
                anchors.fill: parent
                keys: ["text/plain"]
                onDropped: function (event) {
                    event.acceptProposedAction()
                    view.model.dropOnFolder(event.text, folder.entry.key)
                }
            }
            RowLayout {
                id: folderRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 24; rightMargin: 24 }
                spacing: 8
                Chevron {
                    objectName: "kiv.chatHistory.folder.chevron"
                    collapsed: folder.entry.collapsed
                    onToggled: view.model.toggleCollapsedFolder(folder.entry.key)
                }
                SymbolIcon { name: "folder.fill"; size: 12; color: view.dot }
                Text {
                    objectName: "kiv.chatHistory.folder.name"
                    visible: !folder.entry.renaming
                    text: folder.entry.title
                    textFormat: Text.PlainText
                    font { pixelSize: 12; weight: Font.Medium }
                    color: view.primary
                }
                Column {
                    visible: folder.entry.renaming
                    Layout.fillWidth: true
                    PlainTextField {
                        objectName: "kiv.chatHistory.folder.renameField"
                        width: parent.width
                        visible: folder.entry.renaming
                        hint: "Folder"
                        takesKeysWhenShown: true
                        text: view.model.renameFolderDraft
                        color: view.primary
                        font { pixelSize: 12; weight: Font.Medium }
                        padding: 0
                        background: null
                        onTextEdited: view.model.renameFolderDraft = text
                        onAccepted: view.model.commitFolderRename()
                        onCancelled: view.model.cancelFolderRename()
                    }
                    Text {
                        width: parent.width
                        visible: text !== ""
                        text: view.model.renameFolderError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 10
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#FF3B30")
                    }
                }
                Text {
                    objectName: "kiv.chatHistory.folder.count"
                    text: folder.entry.count
                    textFormat: Text.PlainText
                    font { pixelSize: 10; family: "monospace" }
                    color: view.secondary
                }
                Item { Layout.fillWidth: !folder.entry.renaming; implicitHeight: 1 }
            }
            PlainMenu {
                id: folderMenu
                objectName: "kiv.chatHistory.folderMenu"
                theme: view.theme
                MenuItem { text: "Rename"; onTriggered: view.model.startFolderRename(folder.entry.key) }
                MenuSeparator {}
                MenuItem { text: "Delete folder…"; onTriggered: view.model.askDeleteFolder(folder.entry.key) }
            }
        }
    }

    Component {
        id: agentLine
        Item {
            id: agent
            readonly property var entry: parent.modelData
            objectName: "kiv.chatHistory.agent." + entry.key
            implicitHeight: agentRow.implicitHeight + 12
            RowLayout {
                id: agentRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 24; rightMargin: 24 }
                spacing: 8
                Chevron {
                    collapsed: agent.entry.collapsed
                    onToggled: view.model.toggleCollapsedAgent(agent.entry.key)
                }
                AgentOrbView {
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    agentID: agent.entry.key
                    styleID: OrbKit.defaultStyle(agent.entry.key)
                    color: view.model.avatarColor(agent.entry.key)
                    isActive: false
                }
                NameText {
                    objectName: "kiv.chatHistory.agent.name"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: agent.entry.title
                    font { pixelSize: 12; weight: Font.Medium }
                    color: view.primary
                }
                Text {
                    objectName: "kiv.chatHistory.agent.count"
                    text: agent.entry.count
                    textFormat: Text.PlainText
                    font { pixelSize: 10; family: "monospace" }
                    color: view.secondary
                }
                Item { Layout.fillWidth: true; implicitHeight: 1 }
            }
        }
    }

    Component {
        id: rowLine
        ChatHistoryRow {
            id: historyRow
            theme: view.theme
            viewModel: view.model
            line: parent.modelData
            isEditing: view.model.isEditing
            onMenuRequested: rowMenu.popup()

            PlainMenu {
                id: rowMenu
                objectName: "kiv.chatHistory.rowMenu"
                theme: view.theme
                MenuItem { text: "Resume"; onTriggered: view.model.resume(historyRow.line.key) }
                MenuItem { text: "Rename"; onTriggered: view.model.startRename(historyRow.line.key) }
                MenuSeparator {}
                PlainMenuItem {
                    text: historyRow.line.isPinned ? "Unpin" : "Pin"
                    onTriggered: view.model.togglePin(historyRow.line.key)
                }
                PlainMenu {
                    title: "Color"
                    Repeater {
                        model: [["Red", "red"], ["Orange", "orange"], ["Yellow", "yellow"], ["Green", "green"], ["Blue", "blue"],
                                ["Purple", "purple"], ["Pink", "pink"], ["None", ""]]
                        PlainMenuItem {
                            required property var modelData
                            text: modelData[0]
                            onTriggered: view.model.setColor(historyRow.line.key, modelData[1])
                        }
                    }
                }
                PlainMenu {
                    id: moveMenu
                    title: "Move to folder"
                    enabled: view.model.folders.length > 0
                    Repeater {
                        model: view.model.folders
                        PlainMenuItem {
                            required property var modelData
                            text: modelData.name
                            onTriggered: view.model.move(historyRow.line.key, modelData.id)
                        }
                    }
                    MenuSeparator {}
                    MenuItem { text: "Unfiled"; onTriggered: view.model.move(historyRow.line.key, "") }
                }
                MenuSeparator {}
                MenuItem { text: "Delete…"; onTriggered: view.model.askDeleteOne(historyRow.line.key) }
            }
        }
    }

    // The three confirmations: the bulk one, one chat's and a folder's.
    Item {
        id: alert
        objectName: "kiv.chatHistory.alert"
        readonly property string which: view.model === null ? ""
                                       : view.model.bulkDeleteAlert ? "bulk"
                                       : view.model.deleteOneAlert !== "" ? "one"
                                       : view.model.deleteFolderAlert !== "" ? "folder" : ""
        anchors.fill: parent
        visible: which !== ""
        z: 10

        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.35) }
        MouseArea { anchors.fill: parent; onClicked: view.model.dismissAlerts() }
        Keys.onEscapePressed: view.model.dismissAlerts()
        onVisibleChanged: if (visible) forceActiveFocus()

        Rectangle {
            anchors.centerIn: parent
            width: 280
            height: alertColumn.implicitHeight + 32
            radius: 12
            color: view.mode === "white" ? "#F2F2F2" : "#2C2C2E"
            border.color: view.theme ? view.theme.cardStroke : "gray"
            MouseArea { anchors.fill: parent }
            Column {
                id: alertColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                spacing: 10
                Text {
                    objectName: "kiv.chatHistory.alert.title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    text: alert.which === "bulk" ? "Delete " + view.model.selectedCount + " chats?"
                        : alert.which === "one" ? "Delete chat \u201c" + view.model.deleteAlertName + "\u201d?"
                        : "Delete folder \u201c" + view.model.deleteAlertName + "\u201d?"
                    font { pixelSize: 13; bold: true }
                    color: view.primary
                }
                Text {
                    objectName: "kiv.chatHistory.alert.message"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: text !== ""
                    textFormat: Text.PlainText
                    text: alert.which === "bulk" ? "This can't be undone."
                        : alert.which === "folder" ? "Chats inside the folder will move to Unfiled." : ""
                    font.pixelSize: 11
                    color: view.primary
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Button {
                        objectName: "kiv.chatHistory.alert.cancel"
                        text: "Cancel"
                        onClicked: view.model.dismissAlerts()
                    }
                    Button {
                        objectName: "kiv.chatHistory.alert.delete"
                        text: "Delete"
                        palette.buttonText: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#FF3B30")
                        onClicked: {
                            if (alert.which === "bulk")
                                view.model.confirmBulkDelete()
                            else if (alert.which === "one")
                                view.model.confirmDeleteOne()
                            else
                                view.model.confirmDeleteFolder()
                        }
                    }
                }
            }
        }
    }
}
