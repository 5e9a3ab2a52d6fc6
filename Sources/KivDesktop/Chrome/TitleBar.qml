import QtQuick

// The 28-point title bar of a frameless main window: its own close, minimise
// and zoom buttons, dragging moves the window, and three places the title bar
// accessories fill: navigation on the leading side, the wordmark in the
// middle and the status accessories on the trailing side.
Item {
    id: bar

    required property Window window
    property color color: "transparent"
    property bool light: false
    // The title bar accessories' services; a bar without them keeps its
    // three places empty.
    property QtObject accessory: null
    property QtObject appHost: null
    property QtObject theme: null
    signal bugReportRequested()
    signal appMenuRequested()

    height: 28
    onAppHostChanged: nav.load()
    onAccessoryChanged: trailing.load()
    onThemeChanged: { nav.load(); trailing.load() }

    Rectangle {
        anchors.fill: parent
        color: bar.color
    }

    DragHandler {
        target: null
        onActiveChanged: if (active) bar.window.startSystemMove()
    }
    TapHandler {
        onDoubleTapped: bar.toggleZoom()
    }

    function toggleZoom() {
        if (window.visibility === Window.Maximized) window.showNormal(); else window.showMaximized()
    }

    Row {
        id: buttons
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 8
        Repeater {
            model: [
                { name: "close", colour: "#ff5f57" },
                { name: "minimise", colour: "#febc2e" },
                { name: "zoom", colour: "#28c840" }
            ]
            delegate: Rectangle {
                required property var modelData
                objectName: "kiv.titlebar." + modelData.name
                width: 12; height: 12; radius: 6
                color: modelData.colour
                TapHandler {
                    onTapped: {
                        if (modelData.name === "close") bar.window.close()
                        else if (modelData.name === "minimise") bar.window.showMinimized()
                        else bar.toggleZoom()
                    }
                }
            }
        }
    }

    Item {
        objectName: "kiv.titlebar.nav"
        anchors { left: buttons.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
        width: 150; height: 28
        // Loaded by name, so the controls its buttons use load with it and
        // not with the bar, whose window may show its first frame before.
        Loader {
            id: nav
            active: bar.appHost !== null && bar.theme !== null
            function load() {
                if (bar.appHost !== null && bar.theme !== null && (item === null || item.appHost !== bar.appHost || item.theme !== bar.theme))
                    setSource("TitleBarNavAccessory.qml", { appHost: bar.appHost, theme: bar.theme })
            }
            onActiveChanged: load()
            Component.onCompleted: load()
        }
    }

    Item {
        objectName: "kiv.titlebar.wordmark"
        anchors.centerIn: parent
        width: childrenRect.width; height: 28
        Loader {
            active: bar.theme !== null
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: KivWordmark { theme: bar.theme; onMenuRequested: bar.appMenuRequested() }
        }
    }

    Item {
        objectName: "kiv.titlebar.trailing"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 360; height: 28
        Loader {
            id: trailing
            active: bar.accessory !== null && bar.theme !== null
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            function load() {
                if (bar.accessory !== null && bar.theme !== null && (item === null || item.accessory !== bar.accessory || item.theme !== bar.theme))
                    setSource("TitleBarTrailingAccessory.qml", { accessory: bar.accessory, theme: bar.theme })
            }
            onActiveChanged: load()
            Component.onCompleted: load()
        }
        Connections {
            target: trailing.item
            function onBugReportRequested() { bar.bugReportRequested() }
        }
    }
}
