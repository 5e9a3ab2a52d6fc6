import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The model-switch alert: up exactly while a suggestion waits for the user.
// "Switch to …" applies the suggestion it shows; "Keep current" declines it;
// closing it any other way (Escape) clears the prompt through its binding.
Item {
    id: host

    required property QtObject prompts
    required property QtObject theme

    PlainDialog {
        id: alert
        objectName: "kiv.modelSwitch.alert"
        parent: host
        modal: true
        focus: true
        anchors.centerIn: parent
        width: 360
        title: host.prompts.alertTitle
        closePolicy: Popup.CloseOnEscape
        onClosed: if (host.prompts.alertShown) host.prompts.alertShown = false

        contentItem: Text {
            objectName: "kiv.modelSwitch.message"
            text: host.prompts.alertMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: host.theme.isLight ? "black" : "white"
        }

        footer: DialogButtonBox {
            PlainButton {
                objectName: "kiv.modelSwitch.accept"
                text: host.prompts.acceptLabel
                onClicked: {
                    host.prompts.acceptModelSwitch()
                    alert.close()
                }
            }
            Button {
                objectName: "kiv.modelSwitch.keep"
                text: "Keep current"
                onClicked: {
                    host.prompts.keepCurrent()
                    alert.close()
                }
            }
        }
    }

    function follow() {
        if (host.prompts.alertShown)
            alert.open()
        else
            alert.close()
    }
    Component.onCompleted: follow()
    Connections {
        target: host.prompts
        function onAlertChanged() { host.follow() }
    }
}
