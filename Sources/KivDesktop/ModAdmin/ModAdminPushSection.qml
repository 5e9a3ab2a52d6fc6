import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The push: the button (disabled while deploying, and while the working
// copy cannot be read, with the reason as its help), the last address in
// green and the last error in red.
ModAdminSection {
    id: section
    title: "Actions"
    property color primary

    Row {
        spacing: 10
        PlainButton {
            id: pushButton
            objectName: "kiv.modadmin.push"
            text: section.model && section.model.deploying ? "Deploying…" : "Push Public Catalog"
            highlighted: true
            enabled: section.model && section.model.canPush
            property string help: section.model ? section.model.pushHelp : ""
            PlainToolTip {
                visible: pushButton.hovered
                text: pushButton.help
            }
            onClicked: section.model.push()
        }
        BusyIndicator {
            visible: section.model && section.model.deploying
            running: visible
            width: 20
            height: 20
        }
    }
    TextEdit {
        objectName: "kiv.modadmin.deployed"
        visible: section.model && section.model.deployURL !== ""
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        text: section.model && section.model.deployURL !== "" ? "Deployed: " + section.model.deployURL : ""
        font.pixelSize: 12
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#34c759")
    }
    TextEdit {
        objectName: "kiv.modadmin.deployError"
        visible: section.model && section.model.deployError !== ""
        width: section.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: section.model ? section.model.deployError : ""
        font.family: "monospace"
        font.pixelSize: 12
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
    }
}
