import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A module's detail sheet, opened by the preview's "See": the header, the
// rating summary with its star bars, this user's review form and the
// reviews, trusted reporters first.
Popup {
    id: sheet
    objectName: "kiv.virurodo.detail"

    property QtObject browser
    property color secondary: "gray"
    property var primary: ["white", "white"]
    property string mode: "black"
    readonly property QtObject detail: browser ? browser.detail : null

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 620
    modal: true
    background: Rectangle {
        radius: 12
        color: sheet.mode === "white" ? "white" : "#1c1c1e"
        border.width: 0.5
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
    }
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: detail !== null
    onClosed: if (browser) browser.closeDetail()

    component Stars: Row {
        id: stars
        property int rating: 0
        property int size: 10
        property bool interactive: false
        property string namePrefix: ""
        signal chosen(int stars)
        spacing: interactive ? 4 : 1
        Repeater {
            model: 5
            delegate: SymbolIcon {
                required property int index
                objectName: stars.namePrefix !== "" ? stars.namePrefix + (index + 1) : ""
                name: stars.rating < index + 1 ? "star" : "star.fill"
                size: stars.size
                // The icon font draws both names alike; an open star is dimmed.
                color: Qt.rgba(1, 0.8, 0, stars.rating < index + 1 ? 0.25 : 0.85)
                MouseArea {
                    anchors.fill: parent
                    enabled: stars.interactive
                    onClicked: stars.chosen(parent.index + 1)
                }
            }
        }
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 64
            Column {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text { objectName: "kiv.virurodo.detail.name"; text: sheet.detail ? sheet.detail.displayName : ""; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: sheet.primary[0] }
                Text { text: sheet.detail ? sheet.detail.modId : ""; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: 11; color: sheet.secondary }
            }
            Text {
                objectName: "kiv.virurodo.detail.close"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: ThemeKit.symbolGlyph("xmark.circle.fill")
                textFormat: Text.PlainText
                font.family: ThemeKit.symbolFontFamily
                font.pixelSize: 18
                color: sheet.secondary
                MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: sheet.close() }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }

        Flickable {
            width: parent.width
            height: parent.height - 65
            contentHeight: body.implicitHeight + 40
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: body
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 16

                Row {
                    width: parent.width
                    spacing: 12
                    Column {
                        width: parent.width - 180 - 12
                        spacing: 4
                        Text { objectName: "kiv.virurodo.detail.average"; textFormat: Text.PlainText; text: sheet.detail ? sheet.detail.average : ""; font.pixelSize: 28; font.bold: true; color: sheet.primary[0] }
                        Text { objectName: "kiv.virurodo.detail.count"; textFormat: Text.PlainText; text: sheet.detail ? sheet.detail.countLine : ""; font.pixelSize: 11; color: sheet.secondary }
                    }
                    Column {
                        width: 180
                        spacing: 2
                        Repeater {
                            model: sheet.detail ? sheet.detail.distribution : []
                            delegate: Row {
                                required property var modelData
                                spacing: 4
                                Text { width: 18; textFormat: Text.PlainText; text: modelData.stars + "★"; font.family: "monospace"; font.pixelSize: 9; color: sheet.secondary }
                                Rectangle {
                                    width: 120
                                    height: 6
                                    radius: 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
                                    Rectangle { width: parent.width * modelData.fraction; height: parent.height; radius: 2; color: Qt.rgba(1, 0.8, 0, 0.7) }
                                }
                                Text { width: 20; horizontalAlignment: Text.AlignRight; textFormat: Text.PlainText; text: modelData.count; font.family: "monospace"; font.pixelSize: 9; color: sheet.secondary }
                            }
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: form.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                    Column {
                        id: form
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 6
                        Text { text: "Write a review"; font.pixelSize: 13; font.weight: Font.DemiBold; color: sheet.primary[0] }
                        Row {
                            spacing: 4
                            Stars {
                                rating: sheet.detail ? sheet.detail.newRating : 5
                                size: 16
                                interactive: true
                                namePrefix: "kiv.virurodo.detail.star."
                                onChosen: (stars) => sheet.detail.newRating = stars
                            }
                            Text { leftPadding: 4; textFormat: Text.PlainText; text: (sheet.detail ? sheet.detail.newRating : 5) + " / 5"; font.pixelSize: 11; color: sheet.secondary; anchors.verticalCenter: parent.verticalCenter }
                        }
                        TextArea {
                            objectName: "kiv.virurodo.detail.comment"
                            width: parent.width
                            height: Math.min(5, Math.max(3, lineCount)) * 18 + 8
                            wrapMode: TextEdit.Wrap
                            placeholderText: "Optional comment (up to 500 chars)"
                            font.pixelSize: 12
                            color: sheet.primary[0]
                            text: sheet.detail ? sheet.detail.newComment : ""
                            textFormat: TextEdit.PlainText
                            onTextChanged: if (sheet.detail && text !== sheet.detail.newComment) sheet.detail.newComment = text
                        }
                        Text {
                            objectName: "kiv.virurodo.detail.error"
                            visible: text !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: sheet.detail ? sheet.detail.writeError : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: "#ff3b30"
                        }
                        Item {
                            width: parent.width
                            height: submit.implicitHeight
                            Button {
                                id: submit
                                objectName: "kiv.virurodo.detail.submit"
                                anchors.right: parent.right
                                text: "Submit"
                                highlighted: true
                                onClicked: sheet.detail.submitReview()
                            }
                        }
                    }
                }

                Rectangle { width: parent.width; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }

                Text {
                    objectName: "kiv.virurodo.detail.empty"
                    visible: reviewList.count === 0
                    text: "No reviews yet — be the first."
                    font.pixelSize: 12
                    color: sheet.secondary
                }
                Column {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        id: reviewList
                        model: sheet.detail ? sheet.detail.reviews : []
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "kiv.virurodo.detail.review." + modelData.id
                            width: parent.width
                            height: reviewContent.implicitHeight + 20
                            radius: 8
                            color: Qt.rgba(0.5, 0.5, 0.5, 0.06)
                            Column {
                                id: reviewContent
                                x: 10
                                y: 10
                                width: parent.width - 20
                                spacing: 4
                                Item {
                                    width: parent.width
                                    height: 14
                                    Row {
                                        spacing: 6
                                        Stars { rating: modelData.rating; size: 10 }
                                        Row {
                                            visible: modelData.trusted
                                            spacing: 3
                                            SymbolIcon { name: "checkmark.seal.fill"; size: 9; color: Qt.rgba(0.04, 0.52, 1, 0.9) }
                                            Text { text: "Trusted Reporter"; font.pixelSize: 9; font.weight: Font.DemiBold; color: Qt.rgba(0.04, 0.52, 1, 0.9) }
                                        }
                                    }
                                    Text { objectName: "kiv.virurodo.detail.reviewer"; anchors.right: parent.right; text: modelData.reviewer; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: 9; color: sheet.secondary }
                                }
                                Text {
                                    visible: modelData.comment !== ""
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: modelData.comment
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: sheet.primary[0]
                                }
                                Item {
                                    width: parent.width
                                    height: 16
                                    Text { objectName: "kiv.virurodo.detail.date"; textFormat: Text.PlainText; text: modelData.date; font.pixelSize: 10; color: sheet.secondary; anchors.verticalCenter: parent.verticalCenter }
                                    Row {
                                        objectName: "kiv.virurodo.detail.helpful"
                                        anchors.right: parent.right
                                        spacing: 3
                                        SymbolIcon { name: modelData.helpfulByMe ? "hand.thumbsup.fill" : "hand.thumbsup"; size: 9; color: sheet.secondary; anchors.verticalCenter: parent.verticalCenter }
                                        Text { textFormat: Text.PlainText; text: "Helpful (" + modelData.helpfulCount + ")"; font.pixelSize: 10; color: sheet.secondary }
                                    }
                                    MouseArea {
                                        anchors.right: parent.right
                                        width: 90
                                        height: parent.height
                                        onClicked: sheet.detail.toggleHelpful(modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
