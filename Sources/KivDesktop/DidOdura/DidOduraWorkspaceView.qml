import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.DidOdura

// The module workspace: the welcome while there are no drafts, else the
// shown draft's canvas (waiting for files, its files and code, or the live
// module) under its header and error card; the toast on top, and the place
// of the submit sheet.
Item {
    id: view

    property var model
    // The submit sheet's view; it is given the model and the draft's id.
    property url submitSheetSource: Qt.resolvedUrl("Submit/SubmitSheet.qml")
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    objectName: "kiv.didodura.view"
    clip: true
    Component.onCompleted: if (model) model.appear()
    Component.onDestruction: if (model) model.disappear()

    Rectangle {
        anchors.fill: parent
        color: view.theme ? view.theme.contentBackground : "black"
    }
    // A click on empty space takes the focus from a field, which commits
    // what was typed there (a new name, a price), as leaving it does.
    MouseArea {
        objectName: "kiv.didodura.emptySpace"
        anchors.fill: parent
        onPressed: function (mouse) {
            view.forceActiveFocus()
            mouse.accepted = false
        }
    }
    DreamField {
        objectName: "kiv.didodura.dreamField"
        anchors.fill: parent
        accent: view.accent
        Accessible.ignored: true
    }

    // Welcome: no drafts yet.
    Column {
        objectName: "kiv.didodura.welcome"
        visible: view.model && view.model.stage === "welcome"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 720)
        spacing: 26
        GradientText {
            objectName: "kiv.didodura.welcomeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Introducing Vaz Evuvi"
            font.pixelSize: 38
            font.weight: Font.DemiBold
            colors: view.primary
        }
        SketchTheater {
            width: parent.width
            height: implicitHeight
            model: view.model ? view.model.theater : null
            theme: view.theme
        }
        Column {
            width: parent.width
            spacing: 8
            Text {
                width: Math.min(parent.width, 620)
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Modules are how Kiv grows. Anything you dream up, alive inside the app \u2014 sculptors, planners, instruments, dashboards, powers Kiv never dreamed of having."
                font.pixelSize: 13
                color: view.secondary
            }
            GradientText {
                width: Math.min(parent.width, 620)
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Just tell the agent what you want your module to do and what it should look like."
                font.pixelSize: 15
                font.weight: Font.Medium
                colors: view.primary
            }
        }
    }

    // The shown draft.
    Item {
        id: canvas
        objectName: "kiv.didodura.canvas"
        visible: view.model && view.model.stage === "canvas"
        anchors.fill: parent

        Column {
            objectName: "kiv.didodura.emptyDraft"
            visible: view.model && view.model.body === "empty"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 60
            spacing: 10
            Item {
                width: 240
                height: 240
                anchors.horizontalCenter: parent.horizontalCenter
                ModuleOrb { anchors.centerIn: parent; width: 240; height: 240; accent: view.accent; diameter: 160; Accessible.ignored: true }
            }
            GradientText {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "kiv.didodura.waiting"
                text: "Waiting for your dream"
                font.pixelSize: 20
                font.weight: Font.Medium
                colors: view.primary
            }
            Text {
                width: 440
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.2
                text: "Tell the agent what this module should do and how it should look. They'll write the source into this draft \u2014 you'll see the files here before you install."
                font.pixelSize: 13
                color: view.secondary
            }
        }

        Loader {
            objectName: "kiv.didodura.codeFace"
            active: view.model && view.model.body === "code"
            anchors { fill: parent; leftMargin: 28; rightMargin: 28; bottomMargin: 28; topMargin: 162 }
            sourceComponent: view.codeFace
        }

        Item {
            objectName: "kiv.didodura.runStage"
            visible: view.model && view.model.body === "run"
            anchors.fill: parent
            clip: true
            Loader {
                id: live
                objectName: "kiv.didodura.liveView"
                anchors.fill: parent
                property var shownView: null
                function rebuild() {
                    const shown = view.model ? view.model.liveView : null
                    if (shown === shownView)
                        return
                    shownView = shown
                    setSource("")
                    if (shown)
                        setSource(shown.source, shown.properties)
                }
                Connections {
                    target: view.model
                    function onChanged() { live.rebuild() }
                }
                Component.onCompleted: rebuild()
            }
            Column {
                visible: !view.model || view.model.liveView === null
                anchors.centerIn: parent
                spacing: 14
                ModuleOrb { width: 160; height: 160; anchors.horizontalCenter: parent.horizontalCenter; accent: view.accent; diameter: 120; Accessible.ignored: true }
                GradientText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Hit Run to bring it alive"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    colors: view.primary
                }
            }
        }

        Column {
            width: parent.width
            DraftHeader {
                width: parent.width
                model: view.model
                theme: view.theme
                nameEditor: view.nameEditor
                switcher: view.switcher
                iconPicker: view.iconPicker
            }
            InstallErrorCard {
                x: 28
                y: 12
                width: parent.width - 56
                visible: view.model && view.model.error.title !== undefined
                model: view.model
                theme: view.theme
            }
        }
    }

    // The toast, above everything.
    Rectangle {
        id: toast
        objectName: "kiv.didodura.toast"
        readonly property bool shown: view.model && view.model.toast !== ""
        property string lastText: ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? 16 : -height
        opacity: shown ? 1 : 0
        width: toastText.implicitWidth + 28
        height: toastText.implicitHeight + 16
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.85)
        z: 10
        Behavior on y { NumberAnimation { duration: toast.shown ? 150 : 250; easing.type: toast.shown ? Easing.OutQuad : Easing.InQuad } }
        Behavior on opacity { NumberAnimation { duration: toast.shown ? 150 : 250 } }
        Connections {
            target: view.model
            function onToastChanged() { if (view.model.toast !== "") toast.lastText = view.model.toast }
        }
        Text {
            id: toastText
            objectName: "kiv.didodura.toastText"
            anchors.centerIn: parent
            text: toast.lastText
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: "white"
        }
    }

    // The submit sheet's place: shown while the model names a draft for it.
    Loader {
        objectName: "kiv.didodura.submitSheetPlace"
        anchors.fill: parent
        z: 20
        active: view.model && view.model.submitSheetDraftId !== "" && view.submitSheetSource.toString() !== ""
        // A view made while a sheet is open shows it at once.
        Component.onCompleted: if (active) show()
        onActiveChanged: if (active) show()
        function show() { setSource(view.submitSheetSource, { model: view.model, draftId: view.model.submitSheetDraftId }) }
    }

    // The places the workspace's code face, name editor, switcher and icon
    // picker fill.
    property Component codeFace: Component {
        DraftCodeFace { model: view.model; theme: view.theme }
    }
    property Component nameEditor: Component {
        EditableDraftName { model: view.model; theme: view.theme }
    }
    property Component switcher: Component {
        DraftSwitcher { model: view.model; theme: view.theme }
    }
    property Component iconPicker: Component {
        IconPicker { model: view.model; theme: view.theme }
    }
}
