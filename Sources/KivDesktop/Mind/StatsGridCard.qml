import QtQuick
import Kiv.Theme

// Four memory statistics side by side; one fetch each time the card comes on
// screen, summed up in its header line while collapsed.
CollapsibleCard {
    id: grid

    property var model

    objectName: "kiv.mind.stats"
    title: "Stats"
    subtitle: model ? model.gridHeaderLine : ""
    icon: "chart.bar.fill"
    onVisibleChanged: if (visible && model) model.refreshGrid()
    Component.onCompleted: if (model) model.refreshGrid()

    function canvas(m) {
        if (m === "white") return "white"
        if (m === "glass") return Qt.rgba(0.14, 0.14, 0.14, 1)
        if (m === "jetBlack") return "black"
        return Qt.rgba(0.16, 0.16, 0.16, 1)
    }

    content: Component {
        Row {
            width: grid.width
            padding: 12
            spacing: 12
            Repeater {
                model: [
                    { label: "Added 24h", value: grid.model ? grid.model.addedLast24hText : "—", tint: "#0a84ff", name: "added" },
                    { label: "Searches", value: grid.model ? grid.model.searchesText : "—", tint: "#30d158", name: "searches" },
                    { label: "Pinned", value: grid.model ? grid.model.pinnedText : "—", tint: "#ff9f0a", name: "pinned" },
                    { label: "Categories", value: grid.model ? grid.model.categoriesText : "—", tint: "#bf5af2", name: "categories" }
                ]
                delegate: Rectangle {
                    objectName: "kiv.mind.stats." + modelData.name
                    width: (grid.width - 24 - 36) / 4
                    height: 78
                    radius: 8
                    color: grid.canvas(grid.mode)
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        Text { objectName: "value"; anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: modelData.value; font.pixelSize: 28; font.bold: true; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, modelData.tint) }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 10; font.weight: Font.Medium; color: grid.secondary }
                    }
                }
            }
        }
    }
}
