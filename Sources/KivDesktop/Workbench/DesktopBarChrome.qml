import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Kiv.Theme

// The bar under the input row: the launchpad button, the ten slots the user
// arranges (actions, installed apps, dashed empty pills) with their menus,
// drops and drags, and the right cluster of companion toggles and the agent
// and model pickers. The stores, the actions, the key combinations, the
// cluster's state and the recorder live in `bar`.
Item {
    id: chrome

    required property QtObject bar
    required property QtObject workbench
    property QtObject theme: ThemeEnvironment.theme
    readonly property QtObject layout: bar.layout
    readonly property QtObject shortcuts: bar.shortcuts
    readonly property QtObject capture: bar.capture
    readonly property QtObject cluster: bar.cluster
    readonly property QtObject recording: bar.recording
    readonly property color primary: theme && theme.isLight ? "black" : "white"
    // The bar's quieter labels (the model's name): the theme's secondary
    // ink, which reads on the strip in every theme.
    readonly property color secondaryInk: theme ? theme.textSecondary : "gray"
    // The memory slot's pink, in the shade the theme reads it in.
    readonly property color brainColour: ThemeKit.legibleIn(theme.mode, Qt.rgba(1.0, 0.55, 0.85, 1))
    readonly property color accentDot: theme ? theme.dotColor : "white"
    // While a menu or the capture shows, the panel's window takes the
    // pointer everywhere, so the popup is not cut off.
    readonly property bool popupOpen: capturePopup.visible || openMenus > 0 || cluster.modelNotice !== "" || recordNoticeShown
    // Why the last recording ended by itself or did not start, until it is dismissed.
    readonly property bool recordNoticeShown: recording !== null && !recording.isRecording && recording.lastError !== ""
    property int openMenus: 0

    objectName: "kiv.bar"
    implicitHeight: 48

    function kindHelp(kind) {
        var revision = shortcuts.revision
        switch (kind) {
        case "newChat": return shortcuts.helpString(kind, "New chat")
        case "chatHistory": return shortcuts.helpString(kind, "Chats")
        case "notes": return shortcuts.helpString(kind, "Notes")
        case "canvas": return shortcuts.helpString(kind, "Magic Canvas")
        case "memory": return "ZuZ"
        case "snapshot": return shortcuts.helpString(kind, "Send screenshot to active agent")
        case "logs": return shortcuts.helpString(kind, workbench.activePanel === "logs" ? "Close Logs" : "Open Logs")
        case "moduleMaker": return shortcuts.helpString(kind, "Vaz Evuvi")
        case "record": return shortcuts.helpString(kind, "Record window")
        }
        return ""
    }
    function kindSymbol(kind) {
        switch (kind) {
        case "newChat": return "square.and.pencil"
        case "chatHistory": return "ellipsis.bubble"
        case "notes": return "note.text"
        case "canvas": return "paintpalette"
        case "memory": return "brain"
        case "snapshot": return "eye"
        case "logs": return "terminal"
        case "moduleMaker": return "hammer.fill"
        }
        return ""
    }
    function kindActive(kind) {
        switch (kind) {
        case "chatHistory": return workbench.showChatHistorySheet
        case "notes": return workbench.showNotesSheet
        case "canvas": return bar.activeAppID === "ai.qavo.apps.canvas"
        case "memory": return bar.activeAppID === "kiv.memory"
        case "logs": return workbench.activePanel === "logs"
        case "moduleMaker": return bar.activeAppID === "kiv.didodura"
        }
        return false
    }
    function kindLabel(kind) {
        switch (kind) {
        case "newChat": return "New Chat"
        case "chatHistory": return "Chat History"
        case "notes": return "Notes"
        case "canvas": return "Magic Canvas"
        case "memory": return "ZuZ"
        case "snapshot": return "Snapshot"
        case "logs": return "Logs"
        case "walkieTalkie": return "Walkie-Talkie"
        case "moduleMaker": return "Vaz Evuvi"
        case "record": return "Record"
        }
        return kind
    }
    readonly property var allKinds: ["newChat", "chatHistory", "notes", "canvas", "memory", "snapshot", "logs", "walkieTalkie", "moduleMaker", "record"]

    RowLayout {
        anchors { fill: parent; leftMargin: 22; rightMargin: 22; topMargin: 6; bottomMargin: 6 }
        spacing: 0

        Item {
            id: launchpad
            objectName: "kiv.bar.launchpad"
            readonly property string help: chrome.workbench.showLaunchpad ? "Close Modules" : "Modules"
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            SymbolIcon {
                anchors.centerIn: parent
                name: "square.grid.2x2"
                size: 14
                color: Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, chrome.workbench.showLaunchpad ? 0.9 : 0.5)
            }
            MouseArea {
                id: launchpadArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: chrome.workbench.showLaunchpad = !chrome.workbench.showLaunchpad
            }
            PlainToolTip {
                visible: launchpadArea.containsMouse && chrome.openMenus === 0
                delay: 600
                text: launchpad.help
            }
        }
        Item { Layout.preferredWidth: 16 }

        RowLayout {
            objectName: "kiv.bar.slots"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 6

            Repeater {
                model: chrome.layout.entries
                delegate: Item {
                    id: slot
                    required property var modelData
                    required property int index
                    readonly property string kind: modelData.kind
                    readonly property string appID: modelData.customAppID
                    readonly property var app: appID !== "" ? (chrome.bar.installedApps, chrome.bar.installedApp(appID)) : ({})
                    readonly property bool installed: app.id !== undefined
                    // The slot's tooltip, whatever it shows.
                    readonly property string help: kind !== "" && kind !== "walkieTalkie" ? chrome.kindHelp(kind)
                        : appID !== "" ? (modelData.customAppName !== "" ? modelData.customAppName : appID)
                        : "Empty shortcut — drop an icon here"

                    objectName: "kiv.bar.slot." + index
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Loader {
                        id: face
                        anchors.centerIn: parent
                        sourceComponent: slot.kind === "walkieTalkie" || (slot.kind === "" && slot.appID === "") ? pillFace
                            : slot.kind === "record" ? recordFace
                            : slot.kind !== "" ? kindFace : appFace
                    }
                    Component {
                        id: kindFace
                        BarIconButton {
                            barChrome: chrome
                            objectName: "kiv.bar.item." + slot.kind
                            symbol: chrome.kindSymbol(slot.kind)
                            help: slot.help
                            active: chrome.kindActive(slot.kind)
                            tint: slot.kind === "memory" ? chrome.brainColour : chrome.primary
                            activeFill: slot.kind === "memory" ? 0.18 : 0.08
                            idleFill: slot.kind === "memory" ? 0.08 : 0.03
                            glow: slot.kind === "memory"
                            onClicked: {
                                if (slot.kind === "newChat")
                                    bounce.restart()
                                chrome.bar.dispatch(slot.kind)
                            }
                            SequentialAnimation {
                                id: bounce
                                NumberAnimation { target: face; property: "scale"; to: 1.2; duration: 90; easing.type: Easing.OutQuad }
                                NumberAnimation { target: face; property: "scale"; to: 1; duration: 160; easing.type: Easing.OutBack }
                            }
                        }
                    }
                    Component {
                        id: recordFace
                        BarRecordButton { barChrome: chrome; help: slot.help }
                    }
                    Component {
                        id: appFace
                        Item {
                            id: appSlot
                            objectName: "kiv.bar.app." + slot.index
                            readonly property string help: slot.help
                            implicitWidth: slot.installed ? Math.min(nameText.implicitWidth + 12, slot.width) : missing.implicitWidth
                            implicitHeight: 22
                            Rectangle {
                                anchors.fill: parent
                                visible: slot.installed
                                radius: height / 2
                                color: Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, chrome.bar.activeAppID === slot.appID ? 0.08 : 0.03)
                            }
                            Text {
                                id: nameText
                                objectName: "kiv.bar.app.name"
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, slot.width - 12)
                                visible: slot.installed
                                elide: Text.ElideRight
                                text: slot.installed ? slot.app.displayName : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, chrome.bar.activeAppID === slot.appID ? 0.9 : 0.6)
                            }
                            BarIconButton {
                                barChrome: chrome
                                id: missing
                                visible: !slot.installed
                                symbol: "questionmark.app"
                                help: slot.help
                                enabled: false
                            }
                            MouseArea {
                                id: appArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: if (slot.installed) chrome.bar.toggleApp(slot.appID)
                            }
                            PlainToolTip {
                                visible: appArea.containsMouse && chrome.openMenus === 0
                                delay: 600
                                text: appSlot.help
                            }
                        }
                    }
                    Component {
                        id: pillFace
                        BarEmptyPill { barChrome: chrome; objectName: "kiv.bar.empty." + slot.index }
                    }

                    // The ring while a drag is over the slot.
                    Rectangle {
                        objectName: "kiv.bar.ring." + slot.index
                        anchors.centerIn: face
                        width: face.width + 4
                        height: face.height + 4
                        radius: height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(chrome.accentDot.r, chrome.accentDot.g, chrome.accentDot.b, 0.6)
                        visible: chrome.layout.hoveredIndex === slot.index
                    }

                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: {
                            if (slot.kind !== "")
                                shortcutMenuLoader.open()
                            else if (slot.appID === "")
                                emptyMenuLoader.open()
                        }
                    }
                    // Dragging a slot onto another swaps the two.
                    DragHandler {
                        id: dragger
                        target: null
                    }
                    Drag.active: dragger.active
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.MoveAction
                    Drag.mimeData: ({ "text/plain": "slot:" + slot.index })
                    DropArea {
                        anchors.fill: parent
                        keys: ["text/plain"]
                        onEntered: chrome.layout.dropEntered(slot.index)
                        onExited: chrome.layout.dropExited(slot.index)
                        onDropped: function (drop) {
                            chrome.layout.drop(drop.text, slot.index)
                            drop.accept()
                        }
                    }

                    // A slot's menus are made the first time they are asked for:
                    // ten slots' worth of rows would otherwise stand ready
                    // in every bar.
                    BarMenuLoader {
                        id: shortcutMenuLoader
                        sourceComponent: BarMenu {
                            barChrome: chrome
                            id: shortcutMenu
                            objectName: "kiv.bar.shortcutMenu." + slot.index
                            readonly property string held: (chrome.shortcuts.revision, chrome.shortcuts.shortcutText(slot.kind))
                            PlainMenuItem { text: "Shortcut: " + shortcutMenu.held; enabled: false; visible: shortcutMenu.held !== ""; height: visible ? implicitHeight : 0 }
                            MenuSeparator { visible: shortcutMenu.held !== ""; height: visible ? implicitHeight : 0 }
                            PlainMenuItem {
                                text: shortcutMenu.held !== "" ? "Change Shortcut…" : "Set Shortcut…"
                                onTriggered: chrome.capture.begin(slot.kind)
                            }
                            MenuItem {
                                text: "Clear Shortcut"
                                visible: shortcutMenu.held !== ""
                                height: visible ? implicitHeight : 0
                                onTriggered: chrome.shortcuts.clear(slot.kind)
                            }
                        }
                    }
                    BarMenuLoader {
                        id: emptyMenuLoader
                        sourceComponent: BarMenu {
                            barChrome: chrome
                            id: emptyMenu
                            objectName: "kiv.bar.emptyMenu." + slot.index
                            MenuItem { text: "Assign to this slot"; enabled: false }
                            MenuSeparator { }
                            Menu {
                                objectName: "kiv.bar.actionsMenu." + slot.index
                                title: "Actions"
                                Repeater {
                                    model: chrome.allKinds
                                    delegate: PlainMenuItem {
                                        required property string modelData
                                        text: chrome.kindLabel(modelData)
                                        onTriggered: chrome.layout.assignKind(slot.index, modelData)
                                    }
                                }
                            }
                            Menu {
                                id: modsMenu
                                title: "Mods"
                                enabled: chrome.bar.installedApps.length > 0
                                Repeater {
                                    model: chrome.bar.installedApps
                                    delegate: PlainMenuItem {
                                        required property var modelData
                                        text: modelData.displayName
                                        onTriggered: chrome.layout.assignApp(slot.index, modelData.id, modelData.icon, modelData.displayName)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Item { Layout.preferredWidth: 16 }
        RowLayout {
            id: rightCluster
            objectName: "kiv.bar.rightCluster"
            Layout.preferredHeight: 22
            spacing: 8

            BarModeToggle {
                barChrome: chrome
                objectName: "kiv.bar.wtToggle"
                symbol: "dot.radiowaves.left.and.right"
                on: chrome.cluster.iosMirrorActive
                accent: Qt.rgba(1.0, 0.65, 0.1, 1)
                onText: "Phone mirror ON — chats echoed here. Click to disable."
                offText: "Phone mirror OFF. Click to echo your phone's chats into this transcript."
                onClicked: chrome.cluster.toggleIOSMirror()
            }
            BarModeToggle {
                barChrome: chrome
                objectName: "kiv.bar.ccRouteToggle"
                symbol: "bolt.fill"
                on: chrome.cluster.routeToCC
                accent: Qt.rgba(1.0, 0.65, 0.1, 1)
                onText: "Zuraziru ON — prompts go to the terminal coder. Click to disable."
                offText: "Zuraziru OFF — prompts stay local. Click to route through Zuraziru."
                onClicked: chrome.cluster.toggleRoute()
            }
            BarModeToggle {
                barChrome: chrome
                objectName: "kiv.bar.phoneMirrorToggle"
                symbol: on ? "iphone.radiowaves.left.and.right" : "iphone"
                on: chrome.cluster.walkieTalkieVisible
                accent: Qt.rgba(0.3, 0.8, 1.0, 1)
                onText: "Walkie-Talkie ON — voice channel to " + chrome.cluster.agentLabel + ". Click to close."
                offText: "Walkie-Talkie OFF — click to open the voice channel."
                onClicked: chrome.cluster.toggleWalkieTalkie()
            }

            Item {
                id: agentPicker
                objectName: "kiv.bar.agentPicker"
                readonly property bool hasAgents: chrome.cluster.hasAgents
                readonly property string label: hasAgents ? chrome.cluster.agentLabel : "No agents"
                readonly property string help: hasAgents ? chrome.cluster.agentHelp : "No agents available — check Settings → Agents."
                implicitWidth: agentRow.implicitWidth
                implicitHeight: 22
                Row {
                    id: agentRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    // A long name ends in "…" rather than pushing the slots beside it.
                    NameText {
                        objectName: "kiv.bar.agentPicker.label"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 120)
                        // The picker's help names the whole agent.
                        wholeNameTip: false
                        text: agentPicker.label
                        font.pixelSize: 11
                        font.bold: true
                        color: agentPicker.hasAgents ? chrome.primary : chrome.secondaryInk
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.down"
                        size: 7
                        color: chrome.primary
                    }
                }
                MouseArea {
                    id: agentArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (agentPicker.hasAgents) agentMenu.popup(agentPicker, 0, -agentMenu.implicitHeight - 4)
                }
                PlainToolTip {
                    visible: agentArea.containsMouse && chrome.openMenus === 0
                    delay: 600
                    text: agentPicker.help
                }
                BarMenu {
                    barChrome: chrome
                    id: agentMenu
                    objectName: "kiv.bar.agentMenu"
                    Repeater {
                        model: chrome.cluster.agentItems
                        delegate: BarPickerItem {
                            required property var modelData
                            label: modelData.text
                            current: modelData.checked
                            onTriggered: chrome.cluster.selectAgent(modelData.index)
                        }
                    }
                    // The menu holds a few agents however many exist; the
                    // Agents app lists and finds every one.
                    BarPickerItem {
                        objectName: "kiv.bar.agentMenu.more"
                        visible: chrome.cluster.unshownAgents > 0
                        height: visible ? implicitHeight : 0
                        label: chrome.cluster.unshownAgents === 1 ? "1 more agent — open Agents"
                                                                  : chrome.cluster.unshownAgents + " more agents — open Agents"
                        onTriggered: chrome.bar.toggleApp("kiv.agents")
                    }
                }
            }

            Item {
                id: modelPicker
                objectName: "kiv.bar.modelPicker"
                readonly property string label: chrome.cluster.modelLabel
                readonly property string help: chrome.cluster.modelHelp
                // Sections flattened into rows: a divider before the local
                // ones, a header per section, then its items.
                readonly property var rows: {
                    var out = []
                    var sections = chrome.cluster.modelSections
                    var divided = false
                    for (var s = 0; s < sections.length; ++s) {
                        if (sections[s].local && !divided) {
                            out.push({ kind: "divider", text: "", checked: false, pick: "", model: "", enabled: false, note: "" })
                            divided = true
                        }
                        out.push({ kind: "header", text: sections[s].title, checked: false, pick: "", model: "", enabled: false, note: "" })
                        var items = sections[s].items
                        for (var i = 0; i < items.length; ++i)
                            out.push({ kind: "item", text: items[i].text, checked: items[i].checked, pick: items[i].pick, model: items[i].model,
                                       enabled: items[i].enabled, note: items[i].note })
                    }
                    return out
                }
                implicitWidth: modelRow.implicitWidth
                implicitHeight: 22
                Row {
                    id: modelRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        objectName: "kiv.bar.modelPicker.label"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 64
                        text: modelPicker.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        font.family: "monospace"
                        color: chrome.secondaryInk
                    }
                    SymbolIcon {
                        objectName: "kiv.bar.modelPicker.warning"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: chrome.cluster.modelWarning !== ""
                        name: "exclamationmark.triangle"
                        size: 9
                        color: chrome.secondaryInk
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.down"
                        size: 7
                        color: chrome.primary
                    }
                }
                MouseArea {
                    id: modelArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        chrome.cluster.refreshModelMenu()
                        modelMenu.popup(modelPicker, modelPicker.width - modelMenu.implicitWidth, -modelMenu.implicitHeight - 4)
                    }
                }
                PlainToolTip {
                    visible: modelArea.containsMouse && chrome.openMenus === 0
                    delay: 600
                    text: modelPicker.help
                }
                BarMenu {
                    barChrome: chrome
                    id: modelMenu
                    objectName: "kiv.bar.modelMenu"
                    Repeater {
                        model: modelPicker.rows
                        delegate: BarPickerItem {
                            required property var modelData
                            label: modelData.text
                            note: modelData.note
                            available: modelData.kind !== "item" || modelData.enabled
                            current: modelData.checked
                            header: modelData.kind === "header"
                            divider: modelData.kind === "divider"
                            onTriggered: chrome.cluster.pickModel(modelData.pick, modelData.model)
                        }
                    }
                }
                // Why the last pick did not take, for a few seconds.
                Rectangle {
                    objectName: "kiv.bar.modelNotice"
                    visible: chrome.cluster.modelNotice !== ""
                    anchors.right: parent.right
                    anchors.bottom: parent.top
                    anchors.bottomMargin: 6
                    width: noticeText.implicitWidth + 16
                    height: noticeText.implicitHeight + 8
                    radius: 6
                    color: chrome.theme && chrome.theme.isLight ? "#f4f4f4" : "#2a2a2a"
                    Text {
                        id: noticeText
                        anchors.centerIn: parent
                        text: chrome.cluster.modelNotice
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: "orange"
                    }
                }
            }
        }
    }

    // The capture of a new key combination, over the bar.
    Popup {
        id: capturePopup
        objectName: "kiv.bar.capture"
        visible: chrome.capture.active
        width: 300
        x: (chrome.width - width) / 2
        y: -height - 6
        padding: 16
        closePolicy: Popup.CloseOnPressOutside
        onClosed: chrome.capture.cancel()
        background: Rectangle {
            radius: 10
            color: chrome.theme && chrome.theme.isLight ? "#f4f4f4" : "#2a2a2a"
            border.width: 0.5
            border.color: Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, 0.15)
        }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                text: chrome.capture.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: chrome.primary
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                radius: 6
                color: Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, 0.06)
                Text {
                    objectName: "kiv.bar.capture.field"
                    anchors.centerIn: parent
                    text: chrome.capture.fieldText
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 18
                    font.weight: chrome.capture.hasCaptured ? Font.DemiBold : Font.Normal
                    color: chrome.capture.hasCaptured ? chrome.primary : Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, 0.6)
                }
            }
            Text {
                objectName: "kiv.bar.capture.note"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: chrome.capture.note
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: chrome.capture.isWarning ? "orange" : Qt.rgba(chrome.primary.r, chrome.primary.g, chrome.primary.b, 0.6)
            }
            RowLayout {
                Layout.fillWidth: true
                Button { text: "Clear"; enabled: chrome.capture.canClear; focusPolicy: Qt.NoFocus; onClicked: chrome.capture.clearShortcut() }
                Item { Layout.fillWidth: true }
                Button { text: "Cancel"; focusPolicy: Qt.NoFocus; onClicked: chrome.capture.cancel() }
                Button { text: "Save"; enabled: chrome.capture.canSave; focusPolicy: Qt.NoFocus; onClicked: chrome.capture.save() }
            }
        }
    }
}
