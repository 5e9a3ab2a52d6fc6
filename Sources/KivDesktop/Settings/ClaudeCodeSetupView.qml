import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The guided Claude Code connection: a fresh setup from `factory` (the
// Zuraziru section's model) for each showing, a detection as it appears, in
// each phase the one action that moves the setup on, and `complete()` once
// for every change to ready. A skip control shows only when `skippable`.
Column {
    id: view

    property var factory
    property bool skippable: false
    // Its own heading and introduction; off where the page around it says
    // the same already (the onboarding's card).
    property bool showHeading: true
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property QtObject setup: factory ? factory.makeSetup(view) : null
    readonly property string phase: setup ? setup.phase : "checking"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property bool busy: phase === "checking" || phase === "installing" || phase === "loggingIn"
    readonly property color dotColor: phase === "ready" ? "#34c759" : phase === "needsLogin" ? "#ff9500"
        : phase === "failed" ? "#ff3b30" : Qt.rgba(secondary.r, secondary.g, secondary.b, 0.6)

    signal complete()
    signal skip()

    objectName: "kiv.settings.claudeSetup"
    spacing: 14

    Component.onCompleted: if (setup) setup.appear()
    Component.onDestruction: if (setup) setup.cancel()

    Connections {
        target: view.setup
        function onBecameReady() { view.complete() }
    }

    component ActionButton: Button {
        property bool prominent: false
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5
        font.pixelSize: 12
        font.weight: Font.Medium
        background: Rectangle {
            id: actionFill
            radius: 6
            color: parent.prominent ? "#0a84ff" : "transparent"
            border.width: parent.prominent ? 0 : 1
            border.color: view.secondary
        }
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
            font: parent.font
            color: parent.prominent ? ThemeKit.inkOn(actionFill.color) : view.primary[0]
            horizontalAlignment: Text.AlignHCenter
        }
    }
    component SkipButton: Button {
        objectName: "kiv.settings.claudeSetup.skip"
        visible: view.skippable
        text: "Skip for now"
        flat: true
        font.pixelSize: 11
        background: Item {}
        contentItem: Text { textFormat: Text.PlainText; text: parent.text; font: parent.font; color: view.secondary }
        onClicked: view.skip()
    }

    Column {
        objectName: "kiv.settings.claudeSetup.heading"
        visible: view.showHeading
        width: parent.width
        spacing: 6
        RowLayout {
            spacing: 6
            SymbolIcon { name: "bolt.horizontal.circle"; size: 16; color: view.primary[0] }
            GradientText { text: "Connect Claude Code"; font.pixelSize: 15; font.weight: Font.DemiBold; colors: view.primary }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Optional — powers Kiv's local AI agents (Zuraziru) with your Claude subscription. Skip it if you're not sure; you can set it up later in Settings → Zuraziru."
            font.pixelSize: 12
            color: view.secondary
        }
    }

    RowLayout {
        width: parent.width
        spacing: 8
        Rectangle { objectName: "kiv.settings.claudeSetup.dot"; width: 8; height: 8; radius: 4; color: view.dotColor }
        Text {
            objectName: "kiv.settings.claudeSetup.status"
            Layout.fillWidth: true
            text: view.setup ? view.setup.statusText : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: view.phase === "failed" ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30") : view.primary[0]
            wrapMode: Text.WordWrap
        }
        BusyIndicator {
            objectName: "kiv.settings.claudeSetup.spinner"
            visible: view.busy
            running: visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
    }

    RowLayout {
        visible: view.phase === "notInstalled"
        spacing: 10
        ActionButton {
            objectName: "kiv.settings.claudeSetup.install"
            prominent: true
            text: "Install Claude Code"
            onClicked: view.setup.install()
        }
        SkipButton {}
    }
    Text {
        objectName: "kiv.settings.claudeSetup.installCommand"
        visible: view.phase === "notInstalled"
        text: view.setup ? view.setup.installCommand : ""
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.family: "monospace"
        color: view.secondary
    }

    Column {
        visible: view.phase === "needsLogin"
        width: parent.width
        spacing: 8
        ActionButton {
            objectName: "kiv.settings.claudeSetup.signIn"
            prominent: true
            text: "Sign in with your Claude subscription"
            onClicked: view.setup.beginLogin()
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Opens a Terminal window running the login — just complete the browser sign-in, you don't type anything. We'll detect it automatically."
            font.pixelSize: 11
            color: view.secondary
        }
        SkipButton {}
    }

    RowLayout {
        visible: view.phase === "loggingIn"
        spacing: 10
        ActionButton {
            objectName: "kiv.settings.claudeSetup.checkNow"
            text: "I've signed in — check now"
            onClicked: view.setup.verifyLogin()
        }
        SkipButton {}
    }

    ActionButton {
        objectName: "kiv.settings.claudeSetup.done"
        visible: view.phase === "ready"
        prominent: true
        text: "Done"
        onClicked: view.complete()
    }

    RowLayout {
        visible: view.phase === "failed"
        spacing: 10
        ActionButton {
            objectName: "kiv.settings.claudeSetup.retry"
            // Only an install fails: the button does it again, as the status asks.
            text: "Install Again"
            onClicked: view.setup.install()
        }
        SkipButton {}
    }

    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Kiv orchestrates Claude Code locally on your machine; not affiliated with or endorsed by Anthropic."
        font.pixelSize: 10
        color: view.secondary
    }
}
