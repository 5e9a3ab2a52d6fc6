import QtQuick
import QtQuick.Window
import Kiv.Theme

// The quit's last word on chat turns not saved, over whatever the window
// shows, until it goes. Turns that would be lost let the person stay: the
// question then holds the keyboard of its window, Escape is Stay, Tab moves
// between the two buttons, the one that has the keys shows a bar below, and
// Return or Space presses it. Stay has the keys first, so a key pressed in
// haste loses nothing.
Rectangle {
    id: question

    required property QtObject theme
    readonly property bool known: typeof keptTurns !== "undefined" && keptTurns
    readonly property string notice: known ? keptTurns.quitNotice : ""
    readonly property bool canStay: known && keptTurns.quitCanStay
    // A floating panel open below leaves the keys here.
    readonly property bool keepsKeysAbovePanels: true
    readonly property color ink: theme ? theme.textPrimary[0] : "white"

    objectName: "kiv.shell.quitNotice"
    visible: notice !== ""
    radius: 12
    height: column.implicitHeight + 28
    color: theme ? theme.sheetBackground : "black"
    border { width: 1; color: theme ? theme.cardStroke : "gray" }

    // While it asks, what is typed is the question's: the keyboard's owner
    // gives typing to whatever holds the focus under it.
    readonly property bool claimsTyping: canStay
    onCanStayChanged: if (canStay) Qt.callLater(takeKeys)
    function takeKeys() {
        if (canStay)
            stayButton.forceActiveFocus(Qt.OtherFocusReason)
    }
    // While it asks, the keys stay in the question whatever else the window
    // does: a view below that takes them back would leave it unanswerable.
    Connections {
        target: question.canStay ? question.Window.window : null
        function onActiveFocusItemChanged() {
            if (!stayButton.activeFocus && !quitButton.activeFocus)
                Qt.callLater(question.takeKeys)
        }
    }

    component AnswerButton: Rectangle {
        id: answer
        property string label
        property bool emphasized: false
        signal pressed()
        readonly property color ground: emphasized && question.theme ? question.theme.dotColor : "transparent"
        objectName: "kiv.shell.quitNotice." + (label === "Stay" ? "stay" : "quitAnyway")
        implicitWidth: answerText.implicitWidth + 32
        implicitHeight: answerText.implicitHeight + 14
        radius: 7
        color: ground
        border { width: 1; color: question.theme ? question.theme.cardStroke : "gray" }
        activeFocusOnTab: true

        Text {
            id: answerText
            anchors.centerIn: parent
            text: answer.label
            textFormat: Text.PlainText
            font { pixelSize: 13; weight: Font.DemiBold }
            color: answer.emphasized ? ThemeKit.inkOn(answer.ground) : question.ink
        }
        // The mark of the button that has the keys: a bar below it, clear
        // of its label, so the label reads as plainly as the other's.
        Rectangle {
            objectName: answer.objectName + ".focusMark"
            anchors { left: parent.left; right: parent.right; top: parent.bottom; topMargin: 5 }
            height: 3
            radius: 1.5
            color: question.ink
            visible: answer.activeFocus
        }
        MouseArea { anchors.fill: parent; onClicked: answer.pressed() }
        // Escape, Return and Space are the question's before any shortcut
        // of the window or the application.
        Keys.onShortcutOverride: event => event.accepted = [Qt.Key_Escape, Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space].includes(event.key)
        Keys.onEscapePressed: keptTurns.stay()
        Keys.onReturnPressed: answer.pressed()
        Keys.onEnterPressed: answer.pressed()
        Keys.onSpacePressed: answer.pressed()
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 14 }
        spacing: 12

        Text {
            objectName: "kiv.shell.quitNotice.text"
            width: parent.width
            text: "\u26A0\uFE0F " + question.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: question.theme ? question.theme.textSecondary : "white"
        }
        Row {
            visible: question.canStay
            anchors.right: parent.right
            spacing: 12
            AnswerButton {
                id: quitButton
                label: "Quit Anyway"
                KeyNavigation.tab: stayButton
                KeyNavigation.backtab: stayButton
                onPressed: keptTurns.quitAnyway()
            }
            AnswerButton {
                id: stayButton
                label: "Stay"
                emphasized: true
                KeyNavigation.tab: quitButton
                KeyNavigation.backtab: quitButton
                onPressed: keptTurns.stay()
            }
        }
    }
}
