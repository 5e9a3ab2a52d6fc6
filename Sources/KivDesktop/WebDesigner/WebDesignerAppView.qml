import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Canvas

// The Web Designer window: the top toolbar, the tab strip while a tab is
// open, and the body row of the left rail (while shown), the centre and the
// right rail, each rail 270 points wide. The cards, the live preview and
// the code editor fill the rails and the centre as they arrive.
Item {
    id: view

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme && theme.isLight ? "black" : "white"
    readonly property color orange: "#ff9500"
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color windowBackground: mode === "white" ? "white" : mode === "jetBlack" ? "black" : mode === "glass" ? Qt.rgba(0.14, 0.14, 0.14, 1) : Qt.rgba(0.16, 0.16, 0.16, 1)
    readonly property color railBackground: mode === "white" ? Qt.rgba(1, 1, 1, 0.95) : mode === "jetBlack" ? Qt.rgba(0, 0, 0, 0.97) : mode === "glass" ? "transparent" : Qt.rgba(0.18, 0.18, 0.18, 0.95)

    objectName: "kiv.webdesigner.view"

    Component.onCompleted: if (model) model.start()

    Rectangle {
        anchors.fill: parent
        color: view.windowBackground
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 40
        anchors.bottomMargin: 10
        spacing: 0

        WebDesignerToolbar {
            id: toolbar
            Layout.fillWidth: true
            model: view.model
            secondary: view.secondary
            primary: view.primary
            orange: view.orange
            background: view.railBackground
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: view.secondary
            opacity: 0.2
        }
        WebDesignerTabStrip {
            Layout.fillWidth: true
            model: view.model
            secondary: view.secondary
            primary: view.primary
            orange: view.orange
            background: view.railBackground
            activeFill: view.windowBackground
            visible: view.model && view.model.tabCount > 0
            onNewTab: toolbar.openTemplates()
        }

        RowLayout {
            objectName: "kiv.webdesigner.body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            Rectangle {
                objectName: "kiv.webdesigner.leftRail"
                visible: view.model && view.model.showLeftRail
                Layout.preferredWidth: 270
                Layout.fillHeight: true
                color: view.railBackground

                // Taller than the rail, the cards scroll rather than fall off its end.
                Flickable {
                    id: leftFlick
                    objectName: "kiv.webdesigner.leftScroll"
                    anchors { left: parent.left; right: parent.right; top: parent.top; bottom: publishStatus.visible ? publishStatus.top : parent.bottom; margins: 8 }
                    contentHeight: leftCards.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentHeight > height
                Column {
                    id: leftCards
                    objectName: "kiv.webdesigner.leftCards"
                    width: parent.width
                    spacing: 8
                    FilesCard {
                        width: parent.width
                        height: implicitHeight
                        window: view.model
                        inspector: view.model ? view.model.inspector : null
                        localTree: Component {
                            WebProjectFileTreeView {
                                height: 280
                                model: view.model
                                secondary: view.secondary
                                primary: view.primary
                            }
                        }
                    }
                    IdentityCard {
                        width: parent.width
                        height: implicitHeight
                        inspector: view.model ? view.model.inspector : null
                    }
                    CreationsCard {
                        id: creationsCard
                        width: parent.width
                        // While open it takes what the rail has left.
                        height: expanded ? Math.max(implicitHeight > 0 ? 120 : 0, leftFlick.height - y - (railStatus.visible ? railStatus.height + 8 : 0)) : implicitHeight
                        inspector: view.model ? view.model.inspector : null
                        onAdd: creationID => view.model.inspector.addCreation(creationID)
                    }
                    Rectangle {
                        id: railStatus
                        objectName: "kiv.webdesigner.status"
                        visible: view.model && view.model.inspector && view.model.inspector.status !== ""
                        width: parent.width
                        height: statusText.implicitHeight + 16
                        radius: 8
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                        Text {
                            id: statusText
                            objectName: "kiv.webdesigner.statusText"
                            anchors.left: parent.left
                            anchors.right: dismiss.left
                            anchors.margins: 8
                            anchors.verticalCenter: parent.verticalCenter
                            wrapMode: Text.WordWrap
                            text: view.model && view.model.inspector ? view.model.inspector.status : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: view.primary
                        }
                        Text {
                            id: dismiss
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u2715"
                            color: view.secondary
                            MouseArea { anchors.fill: parent; onClicked: view.model.inspector.dismissStatus() }
                        }
                    }
                }
                }

                // Last in the rail, below the cards.
                WebDesignerPublishStatusCard {
                    id: publishStatus
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                    pages: view.model ? view.model.pages : null
                    window: view.model
                    secondary: view.secondary
                    mode: view.mode
                }
            }

            Item {
                id: centre
                objectName: "kiv.webdesigner.centre"
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property string shown: view.model ? view.model.centerView : "preview"

                Column {
                    objectName: "kiv.webdesigner.empty"
                    // Read again whenever the window reloads its list and selection.
                    readonly property bool none: !view.model || (view.model.hasProject, view.model.projectName, view.model.projects.rowCount() === 0)
                    visible: !view.model || !view.model.hasProject
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: 12
                    SymbolIcon { name: "doc.richtext"; size: 48; color: view.secondary; anchors.horizontalCenter: parent.horizontalCenter }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: parent.none ? "No projects yet" : "Select a project"
                        textFormat: Text.PlainText
                        color: view.primary
                        font.pixelSize: 17
                        font.bold: true
                    }
                    Text {
                        x: 40
                        width: parent.width - 80
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: parent.none ? "Click Templates above to start a draft, or New blank in the Projects panel." : "Click Projects above and pick one to preview."
                        textFormat: Text.PlainText
                        color: view.secondary
                        font.pixelSize: 13
                    }
                }
                SplitView {
                    objectName: "kiv.webdesigner.centreSplit"
                    visible: view.model && view.model.hasProject
                    anchors.fill: parent
                    orientation: Qt.Vertical
                    Rectangle {
                        objectName: "kiv.webdesigner.editor"
                        visible: centre.shown !== "preview"
                        SplitView.minimumHeight: 200
                        SplitView.fillHeight: centre.shown === "code"
                        SplitView.preferredHeight: centre.shown === "split" ? centre.height / 2 : centre.height
                        color: Qt.rgba(0, 0, 0, 0.25)
                        // The web views' module, and the web engine with it, loads with the first pane.
                        Loader {
                            anchors.fill: parent
                            visible: parent.visible
                            active: WebPages.shown
                            Component.onCompleted: setSource("qrc:/Kiv/WebDesigner/WebCodeEditorPage.qml", {
                                model: view.model,
                                secondary: view.secondary,
                                primary: view.primary,
                                toolbarColor: view.railBackground
                            })
                            onLoaded: {
                                item.model = Qt.binding(() => view.model)
                                item.secondary = Qt.binding(() => view.secondary)
                                item.primary = Qt.binding(() => view.primary)
                                item.toolbarColor = Qt.binding(() => view.railBackground)
                            }
                        }
                        WebPagesOff {
                            objectName: "kiv.webdesigner.editorOff"
                            anchors.fill: parent
                            visible: !WebPages.shown
                        }
                    }
                    Rectangle {
                        objectName: "kiv.webdesigner.preview"
                        visible: centre.shown !== "code"
                        SplitView.minimumHeight: 200
                        SplitView.fillHeight: true
                        // A page's own ground while pages show; the editor's while the line stands in.
                        color: WebPages.shown ? "white" : Qt.rgba(0, 0, 0, 0.25)
                        Loader {
                            anchors.fill: parent
                            active: WebPages.shown
                            Component.onCompleted: setSource("qrc:/Kiv/WebDesigner/WebPreviewPage.qml", { model: view.model })
                            onLoaded: item.model = Qt.binding(() => view.model)
                        }
                        WebPagesOff {
                            objectName: "kiv.webdesigner.previewOff"
                            anchors.fill: parent
                            visible: !WebPages.shown
                        }
                    }
                }
            }

            Rectangle {
                objectName: "kiv.webdesigner.rightRail"
                Layout.preferredWidth: 270
                Layout.fillHeight: true
                color: view.railBackground

                // Taller than the window, the cards scroll rather than fall off its end.
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 8
                    contentHeight: rightCards.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentHeight > height
                Column {
                    id: rightCards
                    objectName: "kiv.webdesigner.rightCards"
                    width: parent.width
                    spacing: 8
                    PropertiesCard {
                        width: parent.width
                        height: implicitHeight
                        inspector: view.model ? view.model.inspector : null
                    }
                    FontsCard {
                        width: parent.width
                        height: implicitHeight
                        window: view.model
                        inspector: view.model ? view.model.inspector : null
                    }
                    CssCard {
                        width: parent.width
                        height: implicitHeight
                        window: view.model
                        inspector: view.model ? view.model.inspector : null
                    }
                    DockCard {
                        width: parent.width
                        height: implicitHeight
                        inspector: view.model ? view.model.inspector : null
                    }
                }
                }
            }
        }
    }

    WebDesignerPagesSheet {
        pages: view.model ? view.model.pages : null
        theme: view.theme
        primary: view.primary
        secondary: view.secondary
    }
}
