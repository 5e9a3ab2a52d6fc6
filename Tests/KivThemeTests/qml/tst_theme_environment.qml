import QtQuick
import QtQuick.Controls
import QtTest
import Kiv.Theme

// A popup is not in its item's chain of parents, nor is what it shows: both
// see the theme of the item the popup is shown for, and follow it.
Item {
    id: root
    width: 400
    height: 300

    Theme { id: white; mode: "white" }
    Theme { id: gray; mode: "black" }

    ThemeScope {
        id: scope
        anchors.fill: parent
        theme: white

        Item {
            id: holder
            anchors.fill: parent

            Popup {
                id: popup
                readonly property Theme seen: ThemeEnvironment.theme
                width: 100
                height: 100
                contentItem: Rectangle {
                    readonly property Theme seen: ThemeEnvironment.theme
                    color: seen.sheetBackground
                }
            }
            Menu {
                id: menu
                readonly property Theme seen: ThemeEnvironment.theme
            }
        }
    }

    TestCase {
        name: "ThemeEnvironment"
        when: windowShown

        function test_aPopupAndWhatItShowsSeeTheThemeOfTheItemItIsShownFor() {
            compare(popup.seen.mode, "white")
            compare(menu.seen.mode, "white")
            popup.open()
            tryCompare(popup, "opened", true)
            compare(popup.contentItem.seen.mode, "white")
            scope.theme = gray
            compare(popup.seen.mode, "black")
            compare(menu.seen.mode, "black")
            compare(popup.contentItem.seen.mode, "black")
            compare(popup.contentItem.color, gray.sheetBackground)
            popup.close()
            scope.theme = white
        }
    }
}
