import QtQuick
import QtQuick.Controls

// A combo box whose popup rows show their texts as their characters; the
// shown text is a text field, which never reads markup. Its list keeps out
// of the band its window reserves at its foot, as PlainMenu does.
ComboBox {
    id: root

    readonly property var hostWindow: Window.window

    delegate: PlainMenuItem {
        width: ListView.view.width
        text: root.textRole ? (Array.isArray(root.model) ? modelData[root.textRole] : model[root.textRole]) : modelData
        font.weight: root.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: root.highlightedIndex === index
        hoverEnabled: root.hoverEnabled
    }

    Binding {
        target: root.popup
        property: "bottomMargin"
        value: root.hostWindow && root.hostWindow.popupBottomReserve !== undefined ? root.hostWindow.popupBottomReserve : 0
    }
}
