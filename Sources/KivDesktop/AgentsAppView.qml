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
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property var levelColors: ["red", "orange", "yellow", "green", "blue", "purple"]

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
    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 66
        visible: !(view.model && view.model.isLoading)

        Column {
        id: column
        y: 50
        x: (parent.width - width) / 2
        width: Math.min(800, view.width - 32)
        spacing: 12

        RowLayout {
            width: parent ? parent.width : 0
            spacing: 12

            Card {
                objectName: "kiv.agents.listCard"
                title: "Agents"
                icon: "person.2"
                size: "full"
                showsDragHandle: true
                showsCollapse: false
                Layout.minimumWidth: 240
                Layout.preferredWidth: 280
                Layout.maximumWidth: 320
                Layout.fillHeight: true
                accessory: ToolButton {
                    objectName: "kiv.agents.createButton"
                    text: "+"
                    ToolTip.text: "Create agent"
                    ToolTip.visible: hovered
                    onClicked: createSheet.open()
                }

                Column {
                    width: parent ? parent.width : 0
                    spacing: 2
                    topPadding: 2

                    Repeater {
                        model: view.model ? view.model.agents : []

                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            readonly property bool active: view.model && modelData.id === view.model.activeAgentID
                            objectName: "kiv.agents.row." + modelData.id
                            width: parent ? parent.width : 0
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
                                    styleID: row.modelData.orbAvatar
                                    agentID: row.modelData.id
                                    color: Qt.hsva(row.modelData.hue, row.modelData.saturation, row.modelData.brightness, 1)
                                    isActive: false
                                }
                                Column {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Row {
                                        spacing: 4
                                        Text {
                                            text: row.modelData.name
                                            font.pixelSize: 13
                                            font.weight: row.active ? Font.DemiBold : Font.Normal
                                            color: view.primary
                                        }
                                        Text {
                                            visible: row.modelData.isBuiltIn
                                            text: "\u2713"
                                            font.pixelSize: 8
                                            color: view.secondary
                                            opacity: 0.5
                                        }
                                    }
                                    Text {
                                        objectName: "kiv.agents.roleLine"
                                        text: row.modelData.roleLine
                                        font.pixelSize: 10
                                        color: view.secondary
                                        elide: Text.ElideRight
                                        width: parent.width
                                    }
                                }
                                Rectangle {
                                    width: 7
                                    height: 7
                                    radius: 3.5
                                    color: view.levelColor(row.modelData.accessLevel)
                                    ToolTip.text: row.modelData.accessName
                                }
                            }

                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                onClicked: mouse => {
                                    if (mouse.button === Qt.RightButton)
                                        (row.modelData.isBuiltIn ? builtInMenu : userMenu).popupFor(row.modelData.id)
                                    else
                                        view.model.switchTo(row.modelData.id)
                                }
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

                Column {
                    width: parent ? parent.width : 0
                    spacing: 8
                    topPadding: 4
                    bottomPadding: 4

                    GradientText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: view.model ? view.model.editName : ""
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        colors: view.theme ? view.theme.textPrimary : ["white", "white"]
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: view.model ? view.model.editRoleLine : ""
                        font.pixelSize: 11
                        color: view.secondary
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Permissions"
                            font.pixelSize: 11
                            color: view.secondary
                        }
                        ComboBox {
                            objectName: "kiv.agents.accessLevel"
                            width: 110
                            enabled: view.model && view.model.canEdit
                            model: ["OFF", "CHAT", "READ", "WRITE", "EXEC", "FULL"]
                            onActivated: index => view.model.setAccessLevel(index)
                        }
                    }
                }
            }
        }

        RowLayout {
            width: parent ? parent.width : 0
            spacing: 12
            Item { Layout.fillWidth: true }
            Button {
                objectName: "kiv.agents.resetButton"
                visible: view.model && view.model.editIsBuiltIn
                enabled: view.model && view.model.canEdit
                text: "Reset to Default"
                onClicked: resetAlert.open()
            }
            Button {
                objectName: "kiv.agents.deleteButton"
                visible: view.model && !view.model.editIsBuiltIn
                enabled: view.model && view.model.canEdit
                text: "Delete Agent"
                onClicked: deleteAlert.open()
            }
            Item { Layout.fillWidth: true }
        }
        }
    }

    component RowMenu: Menu {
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

    Dialog {
        id: deleteAlert
        objectName: "kiv.agents.deleteAlert"
        anchors.centerIn: parent
        modal: true
        title: "Delete Agent?"
        Label { text: view.model ? view.model.deleteMessage : "" }
        footer: DialogButtonBox {
            Button { text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { deleteAlert.close(); view.model.confirmDelete() } }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: deleteAlert.close() }
        }
    }

    Dialog {
        id: resetAlert
        objectName: "kiv.agents.resetAlert"
        anchors.centerIn: parent
        modal: true
        title: "Reset to Defaults?"
        Label { text: view.model ? view.model.resetMessage : "" }
        footer: DialogButtonBox {
            Button { text: "Reset"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { resetAlert.close(); view.model.confirmReset() } }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: resetAlert.close() }
        }
    }

    // The assistant's delete or reset, shown as the app's own alert.
    Dialog {
        id: assistantAlert
        objectName: "kiv.agents.assistantAlert"
        anchors.centerIn: parent
        modal: true
        visible: view.model ? view.model.assistantAsks : false
        title: view.model ? view.model.assistantTitle : ""
        closePolicy: Popup.NoAutoClose
        Label { text: view.model ? view.model.assistantMessage : "" }
        footer: DialogButtonBox {
            Button { objectName: "kiv.agents.assistantConfirm"; text: view.model && view.model.assistantTitle === "Reset to Defaults?" ? "Reset" : "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: view.model.answerAssistant(true) }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: view.model.answerAssistant(false) }
        }
    }

    Popup {
        id: createSheet
        objectName: "kiv.agents.createSheet"
        anchors.centerIn: parent
        modal: true
        width: 340
        padding: 32

        function reset() {
            nameField.text = ""
            roleField.text = "AI assistant"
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
                TextField { id: nameField; objectName: "kiv.agents.nameField"; placeholderText: "Agent name"; Layout.fillWidth: true }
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
                    enabled: view.model && view.model.canCreate(nameField.text) && !view.model.isCreating
                    onClicked: view.model.create(nameField.text, roleField.text)
                }
            }
        }
    }
}
