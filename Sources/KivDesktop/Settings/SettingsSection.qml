import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// One collapsible section of the Settings page: a header that opens and
// closes it, and its body below while open. Whether it is open is the stored
// preference under the entry's key, so it survives relaunches. `status`
// shows what the body last reported (a failed save).
Column {
    id: section
    property var entry: ({})
    property var model
    // The body's QML file, or "" for the placeholder.
    property string source: ""
    property string status: ""
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool expanded: open.value === true
    // Only a press animates: a page shows its stored states at once.
    property bool animates: false
    // The body has finished opening or closing.
    readonly property bool settled: bodyFrame.height === (expanded ? body.implicitHeight : 0)

    objectName: "kiv.settings.section." + entry.id
    width: parent ? parent.width : 0
    spacing: 8

    Pref {
        id: open
        key: section.entry.storageKey || ""
        defaultValue: section.entry.defaultExpanded === true
    }

    ItemDelegate {
        id: header
        objectName: "kiv.settings.section." + section.entry.id + ".header"
        width: parent.width
        leftPadding: 4
        rightPadding: 4
        topPadding: 8
        bottomPadding: 8
        background: Item {}
        onClicked: {
            section.animates = true
            open.value = !section.expanded
        }
        contentItem: RowLayout {
            spacing: 10
            SymbolIcon {
                name: section.entry.icon || ""
                size: 12
                color: section.theme ? section.theme.textSecondary : "gray"
                Layout.preferredWidth: 18
            }
            GradientText {
                text: (section.entry.title || "").toUpperCase()
                font.pixelSize: 10
                font.bold: true
                font.family: "monospace"
                font.letterSpacing: 1
                colors: section.theme ? section.theme.textPrimary : ["white", "white"]
                Layout.fillWidth: true
            }
            SymbolIcon {
                name: section.expanded ? "chevron.up" : "chevron.down"
                size: 10
                color: section.theme ? section.theme.textSecondary : "gray"
            }
        }
    }

    // The body enters and leaves fading in and sliding from the top edge.
    Item {
        id: bodyFrame
        width: parent.width
        clip: true
        visible: height > 0
        height: section.expanded ? body.implicitHeight : 0
        opacity: section.expanded ? 1 : 0
        Behavior on height { enabled: section.animates; NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        Behavior on opacity { enabled: section.animates; NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

        Column {
            id: body
            width: parent.width
            spacing: 6
            y: section.expanded ? 0 : -Math.min(implicitHeight, 12)
            Behavior on y { enabled: section.animates; NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

            Loader {
                id: content
                objectName: "kiv.settings.section." + section.entry.id + ".content"
                width: parent.width
                active: section.expanded || bodyFrame.height > 0
                Component.onCompleted: load()
                function load() {
                    const properties = { model: section.model, section: section, title: section.entry.title }
                    setSource(section.source !== "" ? section.source : "SectionPlaceholder.qml", properties)
                }
            }
            Text {
                objectName: "kiv.settings.section." + section.entry.id + ".status"
                visible: section.status !== ""
                width: parent.width
                text: section.status
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e5534b")
                wrapMode: Text.WordWrap
            }
        }
    }
}
