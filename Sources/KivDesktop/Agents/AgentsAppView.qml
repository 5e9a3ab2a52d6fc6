import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The Agents app: the agent list, the profile under edit, the create sheet
// and the delete and reset alerts, over an AgentsAppViewModel.
Item {
    id: view

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? ThemeKit.legibleIn(theme.mode, theme.textSecondary) : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property color body: theme ? theme.textBody[0] : "white"
    readonly property var levelColors: ["red", "orange", "yellow", "green", "blue", "purple"]
    readonly property var profile: model ? model.profile : ({})
    readonly property var layoutState: model ? model.layout : ({})
    readonly property bool editable: model ? model.canEdit : false
    // The active agent's unreadable file, shown where its profile would be.
    readonly property var activeUnreadable: model && !model.canEdit
        ? model.unreadableAgents.find(file => file.id === model.activeAgentID) : undefined
    // An alert's width is its own: a row of dialog buttons stretches to the
    // alert's width, so an alert as wide as its buttons ask never settles.
    readonly property real alertWidth: 360
    property bool agentListExpanded: true
    property bool identityExpanded: true
    // The four settings cards open and close with the view; they start closed.
    property var sectionsExpanded: ({ appearance: false, personality: false, voice: false, permissions: false })

    function setSectionExpanded(key, open) {
        const next = Object.assign({}, sectionsExpanded)
        next[key] = open
        sectionsExpanded = next
    }

    function levelColor(level) {
        return level >= 0 && level <= 5 ? levelColors[level] : "gray"
    }

    Component.onCompleted: if (model) model.start()

    BusyIndicator {
        anchors.centerIn: parent
        running: view.model && view.model.isLoading
        visible: running
    }

    // One centred column, at most 800 wide, 50 below the top.
    SingleColumnLayout {
        id: page
        objectName: "kiv.agents.page"
        anchors.fill: parent
        columnTopInset: 50
        cardSpacing: 12
        maxWidth: 800
        visible: !(view.model && view.model.isLoading)

        RowLayout {
            width: parent ? parent.width : 0
            spacing: 12

            Card {
                objectName: "kiv.agents.listCard"
                title: "Agents"
                icon: "person.2"
                size: "full"
                expanded: view.agentListExpanded
                showsDragHandle: true
                showsCollapse: false
                Layout.minimumWidth: 240
                Layout.preferredWidth: 280
                Layout.maximumWidth: 320
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                accessory: ToolButton {
                    objectName: "kiv.agents.createButton"
                    implicitWidth: 18
                    implicitHeight: 18
                    padding: 0
                    ToolTip.text: "Create agent"
                    ToolTip.visible: hovered
                    onClicked: createSheet.open()
                    background: Item {}
                    contentItem: SymbolIcon {
                        name: "plus"
                        size: 11
                        color: view.primary
                    }
                }

                Text {
                    objectName: "kiv.agents.count"
                    Layout.fillWidth: true
                    leftPadding: 10
                    visible: agentList.count > 0
                    text: agentList.count === 1 ? "1 agent" : agentList.count + " agents"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: view.secondary
                }

                // Rows are made as they scroll into view: thousands of agents
                // cost what the rows in sight cost.
                ListView {
                    id: agentList
                    objectName: "kiv.agents.list"
                    readonly property real rowsInSight: 10
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, rowsInSight * 46 + (footerItem ? footerItem.height : 0))
                    clip: true
                    spacing: 2
                    topMargin: 2
                    boundsBehavior: Flickable.StopAtBounds
                    model: view.model ? view.model.agents : []
                    ScrollBar.vertical: ScrollBar { policy: agentList.contentHeight > agentList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

                    delegate: Rectangle {
                        id: row
                        required property var model
                        readonly property bool active: view.model && model.id === view.model.activeAgentID
                        objectName: "kiv.agents.row." + model.id
                        width: ListView.view.width
                        height: 44
                        radius: 8
                        color: active && view.theme ? view.theme.cardBackground : "transparent"

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 10

                            AgentOrbView {
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                                styleID: row.model.orbAvatar || OrbKit.defaultStyle(row.model.id)
                                agentID: row.model.id
                                color: Qt.hsva(row.model.hue, row.model.saturation, row.model.brightness, 1)
                                isActive: false
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    width: parent.width
                                    spacing: 4
                                    NameText {
                                        objectName: "kiv.agents.rowName"
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: Math.ceil(implicitWidth)
                                        text: row.model.name
                                        font.pixelSize: 13
                                        font.weight: row.active ? Font.DemiBold : Font.Normal
                                        color: row.active ? view.primary : view.body
                                    }
                                    SymbolIcon {
                                        readonly property string toolTipText: "Built-in agent"
                                        visible: row.model.isBuiltIn
                                        name: "checkmark.seal.fill"
                                        size: 8
                                        color: view.secondary
                                    }
                                }
                                Text {
                                    objectName: "kiv.agents.roleLine"
                                    text: row.model.roleLine
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: view.secondary
                                    elide: Text.ElideRight
                                    width: parent.width
                                }
                            }
                            Rectangle {
                                objectName: "kiv.agents.rowDot"
                                width: 7
                                height: 7
                                radius: 3.5
                                color: view.levelColor(row.model.accessLevel)
                                PlainToolTip {
                                    text: row.model.accessName
                                }
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: mouse => {
                                if (mouse.button === Qt.RightButton)
                                    (row.model.isBuiltIn ? builtInMenu : userMenu).popupFor(row.model.id)
                                else
                                    view.model.switchTo(row.model.id)
                            }
                        }
                    }

                    // An agent whose file the brain cannot read: its file,
                    // the cause and the fix, where its row would be.
                    footer: Column {
                        width: agentList.width
                        Repeater {
                            model: view.model ? view.model.unreadableAgents : []

                            delegate: Text {
                                required property var modelData
                                objectName: "kiv.agents.unreadable." + modelData.id
                                width: parent ? parent.width : 0
                                leftPadding: 10
                                rightPadding: 10
                                topPadding: 6
                                bottomPadding: 6
                                text: modelData.line
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: view.body
                            }
                        }
                    }
                }
            }

            Card {
                objectName: "kiv.agents.identityCard"
                title: "Identity"
                icon: "person.crop.circle"
                size: "full"
                showsDragHandle: true
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                expanded: view.identityExpanded
                onExpandedChanged: view.identityExpanded = expanded

                AgentIdentityCard {
                    visible: !view.activeUnreadable
                    model: view.model
                }
                Text {
                    objectName: "kiv.agents.identityUnreadable"
                    visible: !!view.activeUnreadable
                    Layout.fillWidth: true
                    text: view.activeUnreadable ? view.activeUnreadable.line : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: view.body
                }
            }
        }

        Card {
            objectName: "kiv.agents.backgroundCard"
            width: parent ? parent.width : 0
            title: "Background Agents"
            icon: "shield.lefthalf.filled"
            size: "full"
            showsDragHandle: true
            expanded: view.layoutState.backgroundAgents === true
            onExpandedChanged: if (view.model && expanded !== (view.layoutState.backgroundAgents === true)) view.model.setLayoutFlag("backgroundAgents", expanded)

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                spacing: 12
                Rectangle {
                    width: 32
                    height: 32
                    radius: 16
                    color: view.theme ? Qt.rgba(view.theme.cardBackground.r, view.theme.cardBackground.g, view.theme.cardBackground.b, 0.7) : "gray"
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: view.model ? view.model.backgroundAgent.symbol : ""
                        size: 14
                        color: view.secondary
                    }
                }
                ColumnLayout {
                    spacing: 2
                    RowLayout {
                        spacing: 6
                        Text {
                            text: view.model ? view.model.backgroundAgent.name : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: view.primary
                        }
                        Rectangle {
                            implicitWidth: badge.implicitWidth + 10
                            implicitHeight: badge.implicitHeight + 3
                            radius: height / 2
                            color: view.theme ? Qt.rgba(view.theme.cardBackground.r, view.theme.cardBackground.g, view.theme.cardBackground.b, 0.5) : "gray"
                            Text {
                                id: badge
                                anchors.centerIn: parent
                                text: "BACKGROUND"
                                font.pixelSize: 8
                                font.weight: Font.DemiBold
                                font.letterSpacing: 0.5
                                color: view.secondary
                            }
                        }
                    }
                    Text {
                        text: view.model ? view.model.backgroundAgent.role : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: view.secondary
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }

        Repeater {
            model: [
                { key: "appearance", title: "Appearance", icon: "paintpalette", body: appearanceBody },
                { key: "personality", title: "Personality & Identity", icon: "theatermasks", body: personalityBody },
                { key: "voice", title: "Voice", icon: "waveform", body: voiceBody },
                { key: "permissions", title: "Permissions", icon: "lock.shield", body: permissionsBody }
            ]
            // Over an agent file that cannot be read there is nothing to
            // edit: the Identity card's line says why, and no control stands
            // where it could do nothing.
            delegate: AgentSettingsSection {
                required property var modelData
                visible: !view.activeUnreadable
                objectName: "kiv.agents.section." + modelData.key
                title: modelData.title
                icon: modelData.icon
                body: modelData.body
                useCardLayout: view.layoutState.useCardLayout !== false
                size: view.layoutState[modelData.key + "Size"] || "full"
                expanded: view.sectionsExpanded[modelData.key] === true
                onToggled: open => view.setSectionExpanded(modelData.key, open)
                onResized: chosen => view.model.setCardSize(modelData.key, chosen)
            }
        }

        Item {
            visible: !view.activeUnreadable
            width: parent ? parent.width : 0
            implicitHeight: powerButton.implicitHeight
            Button {
                id: powerButton
                objectName: "kiv.agents.powerButton"
                readonly property bool off: view.profile.accessLevel === 0
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: view.editable
                flat: true
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                text: off ? "Enable Agent" : "Disable Agent"
                palette.buttonText: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, off ? "green" : "red")
                onClicked: view.model.setAccessLevel(off ? 1 : 0)
                background: Rectangle {
                    radius: 8
                    color: powerButton.off ? Qt.rgba(0, 0.5, 0, 0.1) : Qt.rgba(1, 0, 0, 0.1)
                }
                contentItem: Row {
                    spacing: 6
                    SymbolIcon { name: "power"; size: 12; color: powerButton.off ? "green" : "red" }
                    Text {
                        text: powerButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, powerButton.off ? "green" : "red")
                    }
                }
            }
        }

        Rectangle {
            visible: !view.activeUnreadable
            width: parent ? parent.width : 0
            height: 1
            color: view.theme ? view.theme.cardStroke : "gray"
        }

        Item {
            visible: !view.activeUnreadable
            width: parent ? parent.width : 0
            implicitHeight: footerButton.implicitHeight
            Button {
                id: footerButton
                objectName: view.profile.isBuiltIn ? "kiv.agents.resetButton" : "kiv.agents.deleteButton"
                readonly property color tint: view.profile.isBuiltIn ? "orange" : "red"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: view.editable
                flat: true
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                text: view.profile.isBuiltIn ? "Reset to Default" : "Delete Agent"
                onClicked: view.profile.isBuiltIn ? resetAlert.open() : deleteAlert.open()
                background: Rectangle {
                    radius: 8
                    color: Qt.rgba(footerButton.tint.r, footerButton.tint.g, footerButton.tint.b, 0.08)
                }
                contentItem: Row {
                    spacing: 6
                    SymbolIcon { name: view.profile.isBuiltIn ? "arrow.counterclockwise" : "trash"; size: 12; color: footerButton.tint }
                    Text {
                        text: footerButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, footerButton.tint)
                    }
                }
            }
        }

        Item { width: 1; height: 16 }
    }

    Component { id: appearanceBody; AgentAppearanceCard { model: view.model } }
    Component { id: personalityBody; AgentPersonalityCard { model: view.model } }
    Component { id: voiceBody; AgentVoiceCard { model: view.model } }
    Component { id: permissionsBody; AgentPermissionsCard { model: view.model } }

    component RowMenu: PlainMenu {
        property string agentID
        function popupFor(id) {
            agentID = id
            popup()
        }
    }

    RowMenu {
        id: builtInMenu
        objectName: "kiv.agents.builtInMenu"
        MenuItem { text: "Duplicate"; onTriggered: view.model.duplicate(builtInMenu.agentID) }
        MenuItem { text: "Reset to Default"; onTriggered: view.model.resetRow(builtInMenu.agentID) }
        MenuSeparator {}
    }

    RowMenu {
        id: userMenu
        objectName: "kiv.agents.userMenu"
        MenuItem { text: "Duplicate"; onTriggered: view.model.duplicate(userMenu.agentID) }
        MenuSeparator {}
        MenuItem {
            text: "Delete"
            onTriggered: {
                view.model.askDelete(userMenu.agentID)
                deleteAlert.open()
            }
        }
    }

    ThemedSheet {
        id: deleteAlert
        objectName: "kiv.agents.deleteAlert"
        sheetTheme: view.theme
        anchors.centerIn: parent
        modal: true
        width: view.alertWidth
        title: "Delete Agent?"
        Label { width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: view.model ? view.model.deleteMessage : "" }
        footer: DialogButtonBox {
            Button { text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { deleteAlert.close(); view.model.confirmDelete() } }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: deleteAlert.close() }
        }
    }

    ThemedSheet {
        id: resetAlert
        objectName: "kiv.agents.resetAlert"
        sheetTheme: view.theme
        anchors.centerIn: parent
        modal: true
        width: view.alertWidth
        title: "Reset to Defaults?"
        Label { width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: view.model ? view.model.resetMessage : "" }
        footer: DialogButtonBox {
            Button { text: "Reset"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { resetAlert.close(); view.model.confirmReset() } }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: resetAlert.close() }
        }
    }

    // The assistant's delete or reset, shown as the app's own alert.
    ThemedSheet {
        id: assistantAlert
        objectName: "kiv.agents.assistantAlert"
        sheetTheme: view.theme
        anchors.centerIn: parent
        modal: true
        width: view.alertWidth
        visible: view.model ? view.model.assistantAsks : false
        title: view.model ? view.model.assistantTitle : ""
        closePolicy: Popup.NoAutoClose
        Label { width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: view.model ? view.model.assistantMessage : "" }
        footer: DialogButtonBox {
            PlainButton { objectName: "kiv.agents.assistantConfirm"; text: view.model && view.model.assistantTitle === "Reset to Defaults?" ? "Reset" : "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: view.model.answerAssistant(true) }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: view.model.answerAssistant(false) }
        }
    }

    ThemedSheet {
        id: createSheet
        objectName: "kiv.agents.createSheet"
        sheetTheme: view.theme
        anchors.centerIn: parent
        modal: true
        width: 340
        padding: 32

        // What the person left out, said when Create is pressed without it.
        property string missing: ""

        function reset() {
            nameField.text = ""
            roleField.text = "AI assistant"
            missing = ""
        }
        function submit() {
            if (!view.model || view.model.isCreating)
                return
            if (!view.model.canCreate(nameField.text)) {
                missing = "Type a name for the agent: it needs one to be created."
                nameField.forceActiveFocus()
                return
            }
            missing = ""
            view.model.create(nameField.text, roleField.text)
        }

        Connections {
            target: view.model
            function onCreateFinished() {
                createSheet.close()
                createSheet.reset()
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 20
            Text {
                text: "Create Agent"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: view.primary
                Layout.alignment: Qt.AlignHCenter
            }
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Text { text: "Name"; font.pixelSize: 11; color: view.secondary }
                PlainTextField {
                    id: nameField
                    objectName: "kiv.agents.nameField"
                    hint: "Agent name"
                    Layout.fillWidth: true
                    takesKeysWhenShown: true
                    onTextEdited: createSheet.missing = ""
                    onAccepted: createSheet.submit()
                    onCancelled: {
                        createSheet.close()
                        createSheet.reset()
                    }
                }
                Text {
                    objectName: "kiv.agents.createMissing"
                    Layout.fillWidth: true
                    visible: createSheet.missing !== ""
                    text: createSheet.missing
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: ThemeKit.legibleIn(view.theme ? view.theme.mode : "black", "#FF3B30")
                }
                Text { text: "Role"; font.pixelSize: 11; color: view.secondary }
                TextField { id: roleField; objectName: "kiv.agents.roleField"; placeholderText: "AI assistant"; text: "AI assistant"; Layout.fillWidth: true }
            }
            RowLayout {
                spacing: 12
                Layout.alignment: Qt.AlignHCenter
                Button {
                    text: "Cancel"
                    flat: true
                    onClicked: {
                        createSheet.close()
                        createSheet.reset()
                    }
                }
                Button {
                    objectName: "kiv.agents.createConfirm"
                    text: "Create"
                    highlighted: true
                    enabled: view.model && !view.model.isCreating
                    onClicked: createSheet.submit()
                }
            }
        }
    }
}
