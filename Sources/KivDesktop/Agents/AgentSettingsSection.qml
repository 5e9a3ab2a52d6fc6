import QtQuick
import QtQuick.Layouts
import Kiv.Theme

// One settings card of the Agents app: the theme's resizable card while the
// card layout is on, else a plain collapsible section without a size.
Item {
    id: section
    property string title
    property string icon
    property bool expanded
    property string size: "full"
    property bool useCardLayout: true
    property Component body
    signal toggled(bool expanded)
    signal resized(string size)
    readonly property Theme theme: ThemeEnvironment.theme

    width: parent ? parent.width : 0
    implicitHeight: useCardLayout ? card.implicitHeight : plain.implicitHeight

    Card {
        id: card
        objectName: "sectionCard"
        visible: section.useCardLayout
        width: parent.width
        height: implicitHeight
        title: section.title
        icon: section.icon
        showsResizer: true
        showsDragHandle: true
        showsCollapse: true
        onExpandedChanged: if (expanded !== section.expanded) section.toggled(expanded)
        onSizeChanged: if (size !== section.size) section.resized(size)

        Loader {
            Layout.fillWidth: true
            active: section.useCardLayout && section.expanded
            sourceComponent: section.body
        }
    }
    Binding { target: card; property: "expanded"; value: section.expanded }
    Binding { target: card; property: "size"; value: section.size }

    ColumnLayout {
        id: plain
        objectName: "plainSection"
        visible: !section.useCardLayout
        width: parent.width
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 20
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                SymbolIcon {
                    name: section.icon
                    size: 12
                    color: ThemeKit.legibleIn(section.theme.mode, section.theme.textSecondary)
                    Layout.preferredWidth: 20
                }
                GradientText {
                    text: section.title
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    colors: section.theme.textPrimary
                    Layout.fillWidth: true
                }
                SymbolIcon {
                    name: section.expanded ? "chevron.up" : "chevron.down"
                    size: 10
                    color: ThemeKit.legibleIn(section.theme.mode, section.theme.textSecondary)
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: section.toggled(!section.expanded)
            }
        }
        Loader {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            active: !section.useCardLayout && section.expanded
            sourceComponent: section.body
        }
    }
}
