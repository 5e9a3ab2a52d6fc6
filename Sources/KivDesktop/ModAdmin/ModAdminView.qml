import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.AppKit

// Zav Ovudu, the developer's store administration: the header, then the
// sections in their order (identity and handle, payouts, submissions, the
// public catalogue, soak windows, registered mods, push) in one scrolling
// column. Fixed colours throughout; only the light or dark appearance is read,
// for the label colours.
Item {
    id: view
    objectName: "kiv.modadmin.view"

    property QtObject model
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property bool light: theme ? theme.isLight : false
    readonly property color primary: light ? "#1c1c1e" : "#f2f2f7"
    readonly property color secondary: light ? "#6c6c70" : "#aeaeb2"
    readonly property real sectionWidth: Math.max(200, scroller.width - 40)
    // The workbench strip stands on the window's bottom edge; the column
    // ends above it, as the Mods app's grid does.
    readonly property QtObject desktopState: Window.window && Window.window.desktop !== undefined ? Window.window.desktop : null
    readonly property bool chromeExpanded: desktopState ? desktopState.chromeExpanded : true
    readonly property real spaceBelow: {
        view.height
        view.Window.height
        return Window.window ? Math.max(0, Window.height - view.mapToItem(null, 0, view.height).y) : 0
    }
    readonly property real bottomInset: Math.max(0, (chromeExpanded ? 182 : 132) - spaceBelow)

    Component.onCompleted: if (model) model.appear()

    Column {
        id: frame
        anchors.fill: parent

        Row {
            id: header
            x: 20
            topPadding: 14
            bottomPadding: 14
            spacing: 12
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "gearshape.2.fill"
                size: 22
                bold: true
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff9500")
            }
            Column {
                spacing: 2
                Text {
                    objectName: "kiv.modadmin.header.title"
                    text: "Zav Ovudu"
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: view.primary
                }
                Text {
                    objectName: "kiv.modadmin.header.subtitle"
                    text: "Dev-only — manage the Vir Urodo catalog and submission queue."
                    font.pixelSize: 13
                    color: view.secondary
                }
            }
        }
        Rectangle {
            width: frame.width
            height: 1
            color: view.secondary
            opacity: 0.3
        }
        Flickable {
            id: scroller
            objectName: "kiv.modadmin.scroller"
            width: frame.width
            height: Math.max(0, frame.height - header.height - 1 - view.bottomInset)
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            Column {
                id: sections
                x: 20
                y: 20
                width: view.sectionWidth
                spacing: 24

                ModAdminIdentitySection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
                ModAdminPayoutsSection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
                ModAdminSubmissionsSection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
                ModAdminCatalogSection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
                ModAdminSoakSection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
                ModAdminRegisteredSection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
                ModAdminPushSection { width: sections.width; model: view.model; primary: view.primary; secondary: view.secondary }
            }
        }
    }
}
