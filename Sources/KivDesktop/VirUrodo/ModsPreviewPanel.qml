import QtQuick
import Kiv.Theme

// The preview beside the grid: the reel with the focused module's icon and
// the card with its name, description, status and review line; with nothing
// in focus, the store's welcome.
Row {
    id: panel
    objectName: "kiv.virurodo.preview"

    property QtObject model
    property QtObject theme
    readonly property var facts: model ? model.preview : ({})
    readonly property bool focused: facts.focused === true
    // A short panel keeps the review line and its "See" inside the card.
    readonly property bool roomy: height >= 260
    // One that gives way to the tiles under it keeps the name and one line:
    // the description, or the review line while a tile is in focus.
    readonly property bool compact: height < 150
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property string mode: theme ? theme.mode : "black"

    spacing: 16


    Rectangle {
        objectName: "kiv.virurodo.preview.reel"
        width: Math.max(0, panel.width - 360 - panel.spacing)
        height: panel.height
        radius: 18
        color: panel.mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : panel.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04)
             : panel.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
        border.width: 1
        border.color: panel.mode === "white" ? Qt.rgba(0, 0, 0, 0.06) : panel.mode === "glass" ? Qt.rgba(1, 1, 1, 0.06)
                    : panel.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.04)
        SymbolIcon {
            objectName: "kiv.virurodo.preview.reelIcon"
            anchors.centerIn: parent
            name: panel.focused && !String(panel.facts.icon).startsWith("asset:") ? panel.facts.icon : "shippingbox"
            size: Math.min(180, panel.height - 60)
            color: panel.mode === "white" ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(1, 1, 1, panel.focused ? 0.92 : 0.85)
        }
    }

    Rectangle {
        width: 360
        height: panel.height
        clip: true
        radius: 18
        color: Qt.rgba(0.56, 0.56, 0.58, 0.06)
        Column {
            anchors.fill: parent
            anchors.margins: panel.roomy ? 20 : panel.compact ? 10 : 14
            spacing: panel.roomy ? 10 : 5
            Text {
                objectName: "kiv.virurodo.preview.title"
                width: parent.width
                elide: Text.ElideRight
                text: panel.facts.title || ""
                textFormat: Text.PlainText
                font.pixelSize: panel.compact ? 18 : 26
                font.weight: Font.DemiBold
                color: panel.primary[0]
            }
            Text {
                objectName: "kiv.virurodo.preview.description"
                visible: !panel.compact || !panel.focused
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: panel.focused ? (panel.roomy ? 8 : 1) : panel.compact ? 1 : 4
                elide: Text.ElideRight
                text: panel.facts.description || ""
                textFormat: Text.PlainText
                font.pixelSize: panel.focused ? 13 : 14
                color: panel.secondary
            }
            Rectangle { visible: !panel.compact; width: parent.width; height: 1; color: Qt.rgba(panel.secondary.r, panel.secondary.g, panel.secondary.b, 0.2) }
            component Fact: Row {
                property string label
                property string value
                property string valueName
                spacing: 8
                Text { width: 80; textFormat: Text.PlainText; text: parent.label; font.pixelSize: 12; color: panel.secondary }
                Text { objectName: parent.valueName; width: 240; text: parent.value; textFormat: Text.PlainText; elide: Text.ElideMiddle; font.pixelSize: 13; color: panel.primary[0] }
            }
            Fact { visible: panel.focused && !panel.compact; label: "Status"; value: panel.facts.status || ""; valueName: "kiv.virurodo.preview.status" }
            Fact { visible: !panel.focused && !panel.compact; label: "Installed"; value: panel.facts.installed || ""; valueName: "kiv.virurodo.preview.installed" }
            Fact { visible: (!panel.focused || panel.roomy) && !panel.compact; label: "Updated"; value: panel.facts.updated || ""; valueName: "kiv.virurodo.preview.updated" }
            Fact { visible: panel.focused && panel.roomy; label: "Identifier"; value: panel.facts.identifier || ""; valueName: "kiv.virurodo.preview.identifier" }
            Row {
                objectName: "kiv.virurodo.preview.reviews"
                visible: panel.focused
                spacing: 8
                Text { width: 80; text: "Reviews"; font.pixelSize: 12; color: panel.secondary }
                Row {
                    spacing: 4
                    Text {
                        objectName: "kiv.virurodo.preview.average"
                        visible: panel.facts.hasReviews === true
                        text: panel.facts.average || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: panel.primary[0]
                    }
                    SymbolIcon { visible: panel.facts.hasReviews === true; name: "star.fill"; size: 10; color: Qt.rgba(1, 0.8, 0, 0.85); anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "kiv.virurodo.preview.reviewCount"
                        text: panel.facts.reviewCount || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Qt.rgba(panel.secondary.r, panel.secondary.g, panel.secondary.b, panel.facts.hasReviews === true ? 1 : 0.7)
                    }
                }
                Text {
                    objectName: "kiv.virurodo.preview.see"
                    text: "See"
                    font.pixelSize: 11
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#0a84ff")
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        onClicked: panel.model.openDetail(panel.facts.id)
                    }
                }
            }
        }
    }
}
