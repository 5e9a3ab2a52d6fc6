import QtQuick
import Kiv.Theme

// The statistics row, the knowledge block with the mesh's share of the
// library, the compute scale and the recent activity.
Column {
    id: figures

    property QtObject model
    readonly property real valueIndent: 66

    spacing: 8

    Row {
        objectName: "kiv.world.panel.stats"
        spacing: 16
        Repeater {
            model: [
                { name: "Delegated", value: figures.model ? figures.model.delegatedCount : 0, tint: Qt.rgba(0.4, 0.6, 1.0, 1) },
                { name: "Received", value: figures.model ? figures.model.receivedCount : 0, tint: Qt.rgba(0.4, 0.8, 0.6, 1) },
                { name: "Synced", value: figures.model ? figures.model.syncedCount : 0, tint: Qt.rgba(0.6, 0.5, 1.0, 1) }
            ]
            delegate: Row {
                required property var modelData
                spacing: 4
                Text {
                    text: modelData.name
                    textFormat: Text.PlainText
                    color: ThemeEnvironment.theme.textSecondary
                    font { pixelSize: 9; weight: Font.DemiBold }
                }
                Text {
                    text: String(modelData.value)
                    textFormat: Text.PlainText
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, modelData.tint)
                    font { pixelSize: 10; weight: Font.Bold; family: "monospace" }
                }
            }
        }
    }

    PanelDivider { }
    Row {
        spacing: 6
        SymbolIcon { name: "books.vertical"; size: 9; bold: true; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.8, 0.6, 1.0, 1)) }
        Text { text: "Knowledge"; color: ThemeEnvironment.theme.textSecondary; font { pixelSize: 9; weight: Font.DemiBold } }
    }
    Row {
        spacing: 8
        DataLabel { text: "ZuZ" }
        Text {
            objectName: "kiv.world.panel.library"
            text: (figures.model ? figures.model.libraryEntries : 0) + " entries"
            textFormat: Text.PlainText
            color: ThemeEnvironment.theme.textPrimary[0]
            font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
        }
    }
    Row {
        spacing: 8
        DataLabel { text: "From Mesh" }
        Text {
            objectName: "kiv.world.panel.fromMesh"
            text: figures.model ? figures.model.fromMeshText : "0 entries (0%)"
            textFormat: Text.PlainText
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.6, 0.5, 1.0, 1))
            font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
        }
    }
    Item {
        x: figures.valueIndent
        width: figures.width - figures.valueIndent
        height: 4
        Rectangle { anchors.fill: parent; radius: 2; color: Qt.rgba(ThemeEnvironment.theme.textPrimary[0].r, ThemeEnvironment.theme.textPrimary[0].g, ThemeEnvironment.theme.textPrimary[0].b, 0.06) }
        Rectangle {
            objectName: "kiv.world.panel.meshBar"
            height: 4
            radius: 2
            width: Math.max(0, parent.width * (figures.model ? figures.model.meshRatio : 0))
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0.4, 0.3, 0.9, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.6, 0.5, 1.0, 1) }
            }
        }
    }

    PanelDivider { }
    Row {
        spacing: 6
        SymbolIcon { name: "cpu.fill"; size: 9; bold: true; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.3, 0.9, 0.7, 1)) }
        Text { text: "Compute Scale"; color: ThemeEnvironment.theme.textSecondary; font { pixelSize: 9; weight: Font.DemiBold } }
    }
    Column {
        width: figures.width
        spacing: 6
        Row {
            spacing: 8
            DataLabel { text: "Local" }
            Text {
                objectName: "kiv.world.panel.localCompute"
                text: figures.model ? figures.model.localComputeText : ""
                textFormat: Text.PlainText
                color: ThemeEnvironment.theme.textPrimary[0]
                font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
            }
        }
        Row {
            spacing: 8
            DataLabel { text: "Mesh" }
            Text {
                objectName: "kiv.world.panel.meshCompute"
                readonly property bool standalone: text === "standalone"
                text: figures.model ? figures.model.meshComputeText : "standalone"
                textFormat: Text.PlainText
                color: standalone ? ThemeEnvironment.theme.textSecondary : ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.3, 0.9, 0.7, 1))
                font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
            }
        }
        Row {
            spacing: 8
            DataLabel { anchors.verticalCenter: parent.verticalCenter; text: "Scale" }
            Text {
                objectName: "kiv.world.panel.scale"
                text: figures.model ? figures.model.scaleText : "1.0\u00D7"
                textFormat: Text.PlainText
                color: figures.model && figures.model.multiplier > 1 ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.3, 0.9, 0.7, 1)) : ThemeEnvironment.theme.textSecondary
                font { pixelSize: 14; weight: Font.Bold; family: "monospace" }
            }
        }
        Item {
            id: scaleBar
            readonly property int nodes: figures.model ? Math.round(figures.model.multiplier) : 1
            readonly property real segment: width / Math.max(1, nodes)
            width: figures.width
            height: 8
            Rectangle { anchors.fill: parent; radius: 3; color: Qt.rgba(ThemeEnvironment.theme.textPrimary[0].r, ThemeEnvironment.theme.textPrimary[0].g, ThemeEnvironment.theme.textPrimary[0].b, 0.06) }
            Row {
                spacing: 1
                Repeater {
                    model: scaleBar.nodes
                    delegate: Rectangle {
                        required property int index
                        width: Math.max(4, scaleBar.segment - 1)
                        height: 8
                        radius: 2
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: index === 0 ? Qt.rgba(0.2, 0.7, 0.5, 1) : Qt.rgba(0.3 + 0.1 * (index - 1), 0.6, 0.9, 1) }
                            GradientStop { position: 1; color: index === 0 ? Qt.rgba(0.3, 0.9, 0.7, 1) : Qt.rgba(0.4 + 0.1 * (index - 1), 0.7, 1.0, 1) }
                        }
                    }
                }
            }
        }
        Column {
            x: figures.valueIndent
            spacing: 3
            Repeater {
                model: figures.model ? figures.model.computePeers : []
                delegate: Row {
                    required property var modelData
                    spacing: 4
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 4; height: 4; radius: 2; color: Qt.rgba(0.3, 0.7, 1.0, 1) }
                    Text { textFormat: Text.PlainText; text: modelData.id; color: ThemeEnvironment.theme.textSecondary; font { pixelSize: 8; weight: Font.Medium; family: "monospace" } }
                    Repeater {
                        model: modelData.capabilities
                        delegate: Text { required property var modelData; textFormat: Text.PlainText; text: modelData.icon; font.pixelSize: 8 }
                    }
                }
            }
        }
    }

    PanelDivider { visible: activity.count > 0 }
    Text {
        visible: activity.count > 0
        text: "Recent Activity"
        color: ThemeEnvironment.theme.textSecondary
        font { pixelSize: 9; weight: Font.DemiBold }
    }
    Repeater {
        id: activity
        model: figures.model ? figures.model.activityRows : []
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "kiv.world.panel.activity." + index
            width: figures.width
            height: 14
            Row {
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon { width: 14; name: modelData.symbol; size: 9; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.4, 0.6, 1.0, 1)) }
                Text {
                    visible: modelData.peer !== ""
                    text: modelData.peer
                    textFormat: Text.PlainText
                    color: ThemeEnvironment.theme.textSecondary
                    font { pixelSize: 9; weight: Font.DemiBold; family: "monospace" }
                }
                Text {
                    width: Math.min(implicitWidth, figures.width - 100)
                    text: modelData.message
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: ThemeEnvironment.theme.textSecondary
                    font { pixelSize: 9; weight: Font.Medium }
                }
            }
            Text {
                objectName: "kiv.world.panel.activity." + index + ".age"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: modelData.age
                textFormat: Text.PlainText
                color: ThemeEnvironment.theme.textSecondary
                font { pixelSize: 8; weight: Font.Medium; family: "monospace" }
            }
        }
    }
}
