import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The row above the tabs: the project and template lists, the current
// project, the device size, the project's actions, the left rail and the
// centre view.
Rectangle {
    id: bar

    property var model
    property color secondary
    property color primary
    property color orange
    property color background

    objectName: "kiv.webdesigner.toolbar"
    // The tab strip's "+" opens the same list.
    property bool templatesOpen: false
    function openTemplates() { templatesPopup.open() }
    implicitHeight: row.implicitHeight + 20
    color: background

    // A small borderless button; a checked one (the picked segment) is lit.
    component Tool: AbstractButton {
        id: tool
        property string help
        property color tint: checked ? "#0a84ff" : bar.primary
        implicitWidth: caption.implicitWidth + 12
        implicitHeight: 22
        opacity: enabled ? 1 : 0.4
        contentItem: Text {
            id: caption
            text: tool.text
            textFormat: Text.PlainText
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, tool.tint)
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: tool.checked ? Qt.rgba(0.5, 0.5, 0.5, 0.22) : tool.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
        }
        PlainToolTip {
            visible: tool.hovered && tool.help.length > 0
            text: tool.help
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8

        Tool {
            id: projectsButton
            objectName: "kiv.webdesigner.projectsButton"
            text: "Projects"
            onClicked: projectsPopup.opened ? projectsPopup.close() : projectsPopup.open()
            WebDesignerProjectsPopup {
                id: projectsPopup
                y: projectsButton.height + 4
                model: bar.model
                primary: bar.primary
                secondary: bar.secondary
                orange: bar.orange
                fill: Qt.rgba(bar.background.r, bar.background.g, bar.background.b, 1)
            }
        }
        Tool {
            id: templatesButton
            objectName: "kiv.webdesigner.templatesButton"
            text: "Templates"
            onClicked: bar.templatesOpen ? templatesPopup.close() : templatesPopup.open()
            Popup {
                id: templatesPopup
                objectName: "kiv.webdesigner.templatesPopup"
                y: templatesButton.height + 4
                padding: 0
                onOpenedChanged: {
                    bar.templatesOpen = opened
                    if (bar.model && bar.model.inspector)
                        bar.model.inspector.templates.active = opened
                }
                background: Rectangle { color: Qt.rgba(bar.background.r, bar.background.g, bar.background.b, 1); radius: 8; border.width: 1; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
                contentItem: TemplatesPanel {
                    templates: bar.model && bar.model.inspector ? bar.model.inspector.templates : null
                    onPick: templateID => { templatesPopup.close(); bar.model.createDraft(templateID) }
                }
            }
        }
        Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 18; color: bar.secondary }
        RowLayout {
            spacing: 6
            Text {
                objectName: "kiv.webdesigner.projectLabel"
                text: bar.model ? bar.model.projectName : "No project"
                textFormat: Text.PlainText
                color: bar.model && bar.model.hasProject ? bar.primary : bar.secondary
                font.pixelSize: bar.model && bar.model.hasProject ? 13 : 12
                font.weight: bar.model && bar.model.hasProject ? Font.DemiBold : Font.Normal
                elide: Text.ElideMiddle
            }
            Label {
                objectName: "kiv.webdesigner.draftBadge"
                visible: bar.model && bar.model.projectIsDraft
                text: "Draft"
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: bar.orange
                leftPadding: 5
                rightPadding: 5
                topPadding: 1
                bottomPadding: 1
                background: Rectangle { radius: height / 2; color: Qt.rgba(1, 0.58, 0, 0.18) }
            }
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            objectName: "kiv.webdesigner.devicePicker"
            spacing: 2
            Repeater {
                model: [["desktop", "Desktop"], ["ipad", "Tablet"], ["iphone", "Phone"]]
                Tool {
                    objectName: "kiv.webdesigner.device." + modelData[0]
                    text: modelData[1]
                    help: "Preview at desktop / tablet / phone size"
                    checkable: true
                    checked: bar.model && bar.model.devicePreview === modelData[0]
                    onClicked: bar.model.setDevicePreview(modelData[0])
                }
            }
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            objectName: "kiv.webdesigner.projectActions"
            visible: bar.model && bar.model.hasProject
            spacing: 6
            Tool { objectName: "kiv.webdesigner.keep"; visible: bar.model && bar.model.projectIsDraft; text: "Save"; onClicked: bar.model.keepDraft() }
            Tool { objectName: "kiv.webdesigner.discard"; visible: bar.model && bar.model.projectIsDraft; text: "Discard"; onClicked: bar.model.discardDraft() }
            Tool { objectName: "kiv.webdesigner.reload"; text: "Reload"; help: "Reload preview"; onClicked: bar.model.reloadPreview() }
            Tool { objectName: "kiv.webdesigner.open"; text: "Open"; help: "Open in browser"; onClicked: bar.model.openInBrowser() }
            Tool { objectName: "kiv.webdesigner.reveal"; text: "Reveal"; help: "Show in Folder"; onClicked: bar.model.revealInFinder() }
            Tool {
                objectName: "kiv.webdesigner.publish"
                text: bar.model && bar.model.publishing ? "…" : "Publish"
                enabled: bar.model && !bar.model.publishing
                help: bar.model ? bar.model.publishHelp : ""
                onClicked: bar.model.publish()
                BusyIndicator { anchors.centerIn: parent; width: 14; height: 14; running: bar.model && bar.model.publishing; visible: running }
            }
        }
        Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 18; color: bar.secondary }
        Tool {
            objectName: "kiv.webdesigner.railToggle"
            text: "Sidebar"
            help: bar.model && bar.model.showLeftRail ? "Hide sidebar" : "Show sidebar"
            tint: bar.model && bar.model.showLeftRail ? "#0a84ff" : bar.secondary
            onClicked: bar.model.toggleLeftRail()
        }
        RowLayout {
            objectName: "kiv.webdesigner.centrePicker"
            spacing: 2
            Repeater {
                model: [["preview", "Preview"], ["code", "Code"], ["split", "Split"]]
                Tool {
                    objectName: "kiv.webdesigner.centre." + modelData[0]
                    text: modelData[1]
                    help: "Live preview · Code · Split"
                    checkable: true
                    checked: bar.model && bar.model.centerView === modelData[0]
                    onClicked: bar.model.setCenterView(modelData[0])
                }
            }
        }
    }
}
