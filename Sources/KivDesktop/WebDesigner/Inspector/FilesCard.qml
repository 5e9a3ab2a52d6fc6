import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.WebDesigner

// The Files card: Local shows the project's file tree (the window's
// `localTree`, built anew each time Local is chosen, so its folders start
// closed); Live shows where the project was last deployed.
CollapsibleCard {
    id: files

    property var window
    property var inspector
    property Component localTree
    property string mode: "Local"
    readonly property bool hasProject: window ? window.hasProject : false

    objectName: "kiv.webdesigner.card.files"
    title: "Files"
    icon: "folder"
    expanded: inspector ? inspector.expanded.files : true
    onToggled: open => inspector.setExpanded("files", open)

    trailing: SegmentedSwitch {
        objectName: "kiv.webdesigner.files.mode"
        options: ["Local", "Live"]
        current: files.mode
        segmentWidth: 48
        textColor: files.primaryColor
        enabled: files.hasProject
        onPicked: option => files.mode = option
    }

    Text {
        objectName: "kiv.webdesigner.files.noProject"
        visible: !files.hasProject
        x: 10
        width: parent.width - 20
        topPadding: 6
        bottomPadding: 6
        text: "Pick a project to see its files."
        font.pixelSize: 11
        color: files.secondaryColor
        wrapMode: Text.WordWrap
    }
    Loader {
        objectName: "kiv.webdesigner.files.local"
        width: parent.width
        active: files.hasProject && files.mode === "Local" && files.localTree !== null
        visible: active
        sourceComponent: files.localTree
    }
    Column {
        objectName: "kiv.webdesigner.files.live"
        visible: files.hasProject && files.mode === "Live" && files.inspector && files.inspector.deployed
        x: 10
        width: parent.width - 20
        topPadding: 8
        bottomPadding: 8
        spacing: 8
        Row {
            spacing: 6
            width: parent.width
            SymbolIcon { name: "globe"; size: 11; color: files.secondaryColor }
            Text {
                objectName: "kiv.webdesigner.files.liveLink"
                width: parent.width - 20
                text: files.inspector ? files.inspector.liveLabel : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.family: "monospace"
                font.underline: files.inspector && files.inspector.liveIsLink
                elide: Text.ElideMiddle
                color: files.inspector && files.inspector.liveIsLink ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#0a84ff") : files.primaryColor
                MouseArea {
                    anchors.fill: parent
                    enabled: files.inspector && files.inspector.liveIsLink
                    cursorShape: Qt.PointingHandCursor
                    onClicked: files.inspector.openLive()
                }
            }
        }
        Row {
            visible: files.inspector && files.inspector.pagesProjectName !== ""
            width: parent.width
            Text { text: "Pages project"; font.pixelSize: 9; font.weight: Font.DemiBold; color: files.secondaryColor; width: parent.width / 2 }
            Text {
                width: parent.width / 2
                horizontalAlignment: Text.AlignRight
                text: files.inspector ? files.inspector.pagesProjectName : ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.family: "monospace"
                elide: Text.ElideMiddle
                color: files.secondaryColor
            }
        }
        Row {
            visible: files.inspector && files.inspector.lastDeploy !== ""
            width: parent.width
            Text { text: "Last deploy"; font.pixelSize: 9; font.weight: Font.DemiBold; color: files.secondaryColor; width: parent.width / 3 }
            Text {
                objectName: "kiv.webdesigner.files.lastDeploy"
                width: parent.width * 2 / 3
                horizontalAlignment: Text.AlignRight
                text: files.inspector ? files.inspector.lastDeploy : ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: files.secondaryColor
            }
        }
        Row {
            visible: files.inspector && files.inspector.liveIsLink
            spacing: 4
            SymbolIcon { name: "arrow.up.right.square"; size: 11; color: "#0a84ff" }
            Text {
                objectName: "kiv.webdesigner.files.openLive"
                text: "Open live site"
                font.pixelSize: 11
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#0a84ff")
                MouseArea { anchors.fill: parent; onClicked: files.inspector.openLive() }
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Browsing remote files inline isn't supported yet \u2014 Cloudflare Pages doesn't expose a file index without an API token. Use \u201COpen live site\u201D to inspect the deployed page."
            font.pixelSize: 9
            color: files.secondaryColor
        }
    }
    Column {
        objectName: "kiv.webdesigner.files.notDeployed"
        visible: files.hasProject && files.mode === "Live" && !(files.inspector && files.inspector.deployed)
        width: parent.width
        topPadding: 16
        bottomPadding: 16
        spacing: 6
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "icloud.slash"; size: 18; color: files.secondaryColor }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Not deployed yet"; font.pixelSize: 11; color: files.primaryColor }
        Text {
            width: parent.width - 20
            x: 10
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Publish from the toolbar to populate this view."
            font.pixelSize: 10
            color: files.secondaryColor
        }
    }
}
