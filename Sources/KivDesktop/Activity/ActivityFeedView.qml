import QtQuick
import QtQuick.Controls
import Kiv.Theme
import "ActivityColors.js" as Colors

// The Activity app: the search field with the severity control, then the
// eight sections over the brain's event feed. It polls while shown.
Item {
    id: view

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    // Which sections are open; all but the mesh at first.
    property var expanded: ({ agents: true, services: true, zuz: true, router: true, connectors: true, tasks: true, mesh: false, brain: true })

    function toggle(key) {
        var next = Object.assign({}, expanded)
        next[key] = !next[key]
        expanded = next
    }

    objectName: "kiv.activity.view"

    Component.onCompleted: if (model && visible) model.start()
    Component.onDestruction: if (model) model.stop()
    onVisibleChanged: {
        if (!model)
            return
        if (visible)
            model.start()
        else
            model.stop()
    }

    SingleColumnLayout {
        id: layout
        objectName: "kiv.activity.scroll"
        anchors.fill: parent
        columnTopInset: 50
        cardSpacing: 12
        maxWidth: 800

        Column {
            width: layout.columnWidth
            spacing: 10

            Text {
                objectName: "kiv.activity.unreachable"
                visible: view.model && !view.model.reachable
                text: "Brain not reachable"
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Colors.shade(ThemeEnvironment.theme, Colors.orange)
            }

            Rectangle {
                objectName: "kiv.activity.searchBar"
                width: parent.width
                height: searchRow.implicitHeight + 20
                radius: 8
                color: view.theme ? view.theme.inputBackground : "transparent"
                border.color: view.theme ? view.theme.cardStroke : "transparent"
                border.width: 0.5

                Row {
                    id: searchRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24
                    spacing: 10
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        size: 13
                        color: view.secondary
                    }
                    TextField {
                        id: search
                        objectName: "kiv.activity.search"
                        anchors.verticalCenter: parent.verticalCenter
                        width: searchRow.width - 240 - 13 - (clear.visible ? clear.width + 10 : 0) - 30
                        placeholderText: "Search activity"
                        placeholderTextColor: view.secondary
                        text: view.model ? view.model.searchText : ""
                        onTextEdited: view.model.searchText = text
                        font.pixelSize: 13
                        color: view.theme && view.theme.isLight ? "black" : "white"
                        background: null
                        leftPadding: 0
                    }
                    Item {
                        id: clear
                        objectName: "kiv.activity.clearSearch"
                        visible: view.model && view.model.searchText !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        ToolTip.visible: clearArea.containsMouse
                        ToolTip.text: "Clear search"
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "xmark.circle.fill"
                            size: 13
                            color: view.secondary
                        }
                        MouseArea {
                            id: clearArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: view.model.searchText = ""
                        }
                    }
                    Row {
                        objectName: "kiv.activity.filter"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 240
                        Repeater {
                            model: view.model ? view.model.filterLabels : []
                            delegate: Rectangle {
                                required property string modelData
                                readonly property bool chosen: view.model.filter === modelData
                                objectName: "kiv.activity.filter." + modelData
                                width: 60
                                height: 22
                                radius: 5
                                color: chosen ? (view.theme && view.theme.isLight ? Qt.rgba(0, 0, 0, 0.1) : Colors.wash(ThemeEnvironment.theme, 0.14)) : "transparent"
                                Text {
                                    anchors.centerIn: parent
                                    text: modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: chosen ? Font.DemiBold : Font.Normal
                                    color: view.theme && view.theme.isLight ? "black" : "white"
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: view.model.filter = modelData
                                }
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "kiv.activity.sections"
                width: parent.width
                spacing: 10
                bottomPadding: 24

                ActivitySection {
                    width: parent.width
                    key: "agents"; title: "Agent Activity"; icon: "brain.head.profile"
                    count: view.model ? view.model.agentCount : -1
                    expanded: view.expanded.agents
                    onToggled: view.toggle(key)
                    ActivityEmptyRow { width: parent.width; visible: view.model.agentCount === 0; text: "No active agent work" }
                    Repeater {
                        model: view.model ? view.model.agents : []
                        delegate: ActivityHarnessRow { required property var modelData; width: parent.width; activity: modelData }
                    }
                }

                ActivitySection {
                    width: parent.width
                    key: "services"; title: "Services"; icon: "server.rack"
                    expanded: view.expanded.services
                    onToggled: view.toggle(key)
                    Repeater {
                        model: view.model ? view.model.services : []
                        delegate: ActivityServiceRow {
                            required property var modelData
                            objectName: "kiv.activity.service." + modelData.title
                            width: parent.width
                            title: modelData.title; status: modelData.status; detail: modelData.detail
                        }
                    }
                }

                ActivitySection {
                    width: parent.width
                    key: "zuz"; title: "ZuZ \u00b7 Librarian"; icon: "books.vertical"
                    expanded: view.expanded.zuz
                    onToggled: view.toggle(key)
                    Row {
                        width: parent.width
                        spacing: 10
                        ActivityMetric { objectName: "kiv.activity.zuz.memories"; width: (parent.width - 20) / 3; title: "Memories"; value: view.model.memoriesText; tint: Colors.shade(ThemeEnvironment.theme, Colors.purple) }
                        ActivityMetric { objectName: "kiv.activity.zuz.facts"; width: (parent.width - 20) / 3; title: "Facts"; value: view.model.factsText; tint: Colors.shade(ThemeEnvironment.theme, Colors.green) }
                        ActivityMetric { objectName: "kiv.activity.zuz.streams"; width: (parent.width - 20) / 3; title: "Streams"; value: view.model.streamsText; tint: Colors.shade(ThemeEnvironment.theme, Colors.cyan) }
                    }
                    ActivityEmptyRow { width: parent.width; visible: view.model.zuzRows.length === 0; text: "No recent ZuZ events" }
                    Repeater {
                        model: view.model ? view.model.zuzRows : []
                        delegate: Rectangle {
                            required property var modelData
                            width: parent.width
                            height: zuzRow.implicitHeight + 14
                            radius: 6
                            color: Colors.wash(ThemeEnvironment.theme, 0.03)
                            Row {
                                id: zuzRow
                                x: 10
                                y: 7
                                width: parent.width - 20
                                spacing: 8
                                ActivitySeverityPill { severity: modelData.severity }
                                Text {
                                    width: zuzRow.width - 54 - age.implicitWidth - 16
                                    text: modelData.message
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    font.family: "monospace"
                                    color: Colors.text(ThemeEnvironment.theme)
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                Text { id: age; textFormat: Text.PlainText; text: modelData.age; font.pixelSize: 9; font.family: "monospace"; color: Colors.quiet(ThemeEnvironment.theme) }
                            }
                        }
                    }
                }

                ActivitySection {
                    width: parent.width
                    key: "router"; title: "Smart Router"; icon: "point.3.connected.trianglepath.dotted"
                    count: view.model ? view.model.routerCount : -1
                    expanded: view.expanded.router
                    onToggled: view.toggle(key)
                    ActivityEmptyRow { width: parent.width; visible: view.model.routerLines.length === 0; text: "No routing decisions yet" }
                    Repeater {
                        model: view.model ? view.model.routerLines : []
                        delegate: Rectangle {
                            required property string modelData
                            objectName: "kiv.activity.router.line"
                            property string line: modelData
                            width: parent.width
                            height: routeRow.implicitHeight + 14
                            radius: 6
                            color: Colors.wash(ThemeEnvironment.theme, 0.035)
                            Row {
                                id: routeRow
                                x: 10
                                y: 7
                                width: parent.width - 20
                                spacing: 8
                                SymbolIcon { name: "arrow.triangle.branch"; size: 10; bold: true; color: Colors.shade(ThemeEnvironment.theme, Colors.cyan) }
                                Text {
                                    width: routeRow.width - 18
                                    text: modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    font.family: "monospace"
                                    color: Colors.text(ThemeEnvironment.theme)
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }

                ActivitySection {
                    width: parent.width
                    key: "connectors"; title: "Connectors"; icon: "link.circle"
                    expanded: view.expanded.connectors
                    onToggled: view.toggle(key)
                    Repeater {
                        model: view.model ? view.model.connectors : []
                        delegate: ActivityServiceRow {
                            required property var modelData
                            width: parent.width
                            title: modelData.title; status: modelData.status; detail: modelData.detail
                        }
                    }
                }

                ActivitySection {
                    width: parent.width
                    key: "tasks"; title: "Queued Tasks"; icon: "checklist"
                    count: view.model ? view.model.agentCount : -1
                    expanded: view.expanded.tasks
                    onToggled: view.toggle(key)
                    ActivityEmptyRow { width: parent.width; visible: view.model.agentCount === 0; text: "No queued Zuraziru tasks" }
                    Repeater {
                        model: view.model ? view.model.agents : []
                        delegate: ActivityHarnessRow { required property var modelData; width: parent.width; activity: modelData }
                    }
                }

                ActivitySection {
                    width: parent.width
                    key: "mesh"; title: "Mesh"; icon: "network"
                    count: view.model ? view.model.meshOnlineCount : -1
                    expanded: view.expanded.mesh
                    onToggled: view.toggle(key)
                    Repeater {
                        model: view.model ? view.model.meshRows : []
                        delegate: ActivityServiceRow {
                            required property var modelData
                            width: parent.width
                            title: modelData.title; status: modelData.status; detail: modelData.detail
                        }
                    }
                    ActivityMeshPanel { width: parent.width; visible: view.model.meshPanelShown; model: view.model }
                }

                ActivitySection {
                    width: parent.width
                    key: "brain"; title: "Brain Events"; icon: "waveform.path.ecg"
                    count: view.model ? view.model.brainCount : -1
                    expanded: view.expanded.brain
                    onToggled: view.toggle(key)
                    ActivityEmptyRow { width: parent.width; visible: view.model.brainCount === 0; text: "No matching events" }
                    Column {
                        objectName: "kiv.activity.feedList"
                        width: parent.width
                        spacing: 4
                        Repeater {
                            model: view.model ? view.model.rows : null
                            delegate: Row {
                                required property string eventID
                                required property string time
                                required property string severity
                                required property string message
                                objectName: "kiv.activity.event"
                                width: parent.width
                                spacing: 10
                                Text { width: 60; textFormat: Text.PlainText; text: time; font.pixelSize: 10; font.family: "monospace"; color: Colors.quiet(ThemeEnvironment.theme) }
                                ActivitySeverityPill { severity: parent.severity }
                                TextEdit {
                                    width: parent.width - 60 - 54 - 20
                                    text: message
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 11
                                    font.family: "monospace"
                                    color: Colors.severity(ThemeEnvironment.theme, severity)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
