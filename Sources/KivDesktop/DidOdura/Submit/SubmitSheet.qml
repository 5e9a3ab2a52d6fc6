import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The submit sheet over the workspace: header, the coming-soon banner, the
// Creator, Price, Pre-publish review, Will be submitted as and Prior
// submissions sections, and the action row. Its state is the workspace's
// submit sheet model for the draft.
Item {
    id: sheet

    property var model
    property string draftId
    readonly property var form: model ? model.submitSheet : null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color primaryColor: primary && primary.length > 0 ? primary[0] : "white"
    readonly property color red: "#ff3b30"
    readonly property color orange: "#ff9500"
    readonly property color green: "#34c759"
    readonly property color gray: "#8e8e93"

    objectName: "kiv.didodura.submitSheet"
    Component.onCompleted: if (form) form.appear()

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function toneColor(tone) { return tone === "block" ? red : tone === "warn" ? orange : tone === "info" ? gray : green }

    // The workspace behind the sheet takes no clicks.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }
    }

    Rectangle {
        id: panel
        objectName: "kiv.didodura.submitSheet.panel"
        anchors.centerIn: parent
        width: Math.min(sheet.width - 24, Math.max(540, 580))
        height: Math.min(sheet.height - 24, Math.max(520, 620))
        radius: 12
        clip: true
        // The sheet's own ground keeps the workspace from showing through a
        // translucent content surface.
        color: sheet.theme ? sheet.theme.sheetBackground : "black"
        border { width: 0.5; color: sheet.withAlpha(sheet.secondary, 0.25) }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: sheet.theme ? sheet.theme.contentBackground : "transparent"
        }

        Item {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: headerColumn.implicitHeight + 28
            Column {
                id: headerColumn
                anchors { left: parent.left; leftMargin: 20; right: closeButton.left; rightMargin: 12; top: parent.top; topMargin: 14 }
                spacing: 2
                GradientText {
                    objectName: "kiv.didodura.submitSheet.title"
                    text: "Submit to Vir Urodo"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    colors: sheet.primary
                }
                Text {
                    objectName: "kiv.didodura.submitSheet.subtitle"
                    text: "Pre-flight for \u201c" + (sheet.form ? sheet.form.draftName : "") + "\u201d"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: sheet.secondary
                }
            }
            ToolButton {
                id: closeButton
                objectName: "kiv.didodura.submitSheet.close"
                anchors { right: parent.right; rightMargin: 20; top: parent.top; topMargin: 14 }
                width: 22; height: 22
                flat: true
                background: Item {}
                contentItem: SymbolIcon { name: "xmark"; size: 11; bold: true; color: sheet.secondary }
                ToolTip.visible: hovered
                ToolTip.text: "Close without submitting"
                onClicked: if (sheet.form) sheet.form.dismiss()
            }
        }
        Rectangle {
            id: topDivider
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: 1
            color: sheet.withAlpha(sheet.secondary, 0.4)
        }

        ScrollView {
            id: scroll
            objectName: "kiv.didodura.submitSheet.scroll"
            anchors { left: parent.left; right: parent.right; top: topDivider.bottom; bottom: bottomDivider.top }
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Column {
                x: 20
                y: 20
                width: scroll.availableWidth - 40
                spacing: 18
                bottomPadding: 40

                // The public catalogue is not open yet.
                Rectangle {
                    width: parent.width
                    height: banner.implicitHeight + 24
                    radius: 8
                    color: sheet.withAlpha(sheet.orange, 0.08)
                    border { width: 0.5; color: sheet.withAlpha(sheet.orange, 0.35) }
                    Row {
                        id: banner
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 10
                        SymbolIcon { name: "hourglass"; size: 13; color: sheet.orange; topPadding: 1 }
                        Column {
                            width: parent.width - 23
                            spacing: 3
                            GradientText {
                                text: "Publishing to the public Vir Urodo is not open"
                                font.pixelSize: 12; font.weight: Font.DemiBold; colors: sheet.primary
                            }
                            Text {
                                width: parent.width
                                text: "You can build, run, and install mods on your own machine \u2014 that all works. The open public catalog (where other Didovozs install your mod and you get paid) does not take submissions from this build. You can still claim your handle here."
                                font.pixelSize: 11; color: sheet.secondary; wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                SheetSection {
                    title: "Creator"
                    Text {
                        visible: sheet.form && sheet.form.handleState === "loading"
                        text: "Checking handle\u2026"
                        font.pixelSize: 12; color: sheet.secondary
                    }
                    Text {
                        visible: sheet.form && sheet.form.handleState === "unclaimed"
                        width: parent.width
                        text: "Claim a handle before submitting. Public users see your mods as @yourhandle/mod-name."
                        font.pixelSize: 12; color: sheet.secondary; wrapMode: Text.Wrap
                    }
                    Row {
                        visible: sheet.form && sheet.form.handleState === "unclaimed"
                        spacing: 6
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "@"; font.pixelSize: 13; color: sheet.secondary }
                        TextField {
                            id: handleField
                            objectName: "kiv.didodura.submitSheet.handleField"
                            width: 200
                            placeholderText: "yourhandle"
                            font.pixelSize: 13
                            text: sheet.form ? sheet.form.handleInput : ""
                            onTextEdited: if (sheet.form) sheet.form.handleInput = text
                            onAccepted: if (sheet.form) sheet.form.claimHandle()
                        }
                        SheetButton {
                            objectName: "kiv.didodura.submitSheet.claim"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Claim"
                            prominent: true
                            enabled: sheet.form ? sheet.form.claimEnabled : false
                            onClicked: sheet.form.claimHandle()
                        }
                    }
                    Text {
                        objectName: "kiv.didodura.submitSheet.handleError"
                        visible: sheet.form && sheet.form.handleState === "unclaimed" && sheet.form.handleError !== ""
                        width: parent.width
                        text: sheet.form ? sheet.form.handleError : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.red); wrapMode: Text.Wrap
                    }
                    Row {
                        visible: sheet.form && sheet.form.handleState === "claimed"
                        width: parent.width
                        spacing: 8
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "checkmark.seal.fill"; size: 13; color: sheet.green }
                        GradientText {
                            objectName: "kiv.didodura.submitSheet.handle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.form ? "@" + sheet.form.handle : ""
                            font.pixelSize: 13; font.weight: Font.DemiBold; font.family: "monospace"; colors: sheet.primary
                        }
                        ToolButton {
                            objectName: "kiv.didodura.submitSheet.copyHandle"
                            flat: true
                            background: Item {}
                            contentItem: SymbolIcon { name: "doc.on.doc"; size: 12; color: sheet.secondary }
                            ToolTip.visible: hovered
                            ToolTip.text: "Copy handle"
                            onClicked: sheet.form.copyHandle()
                        }
                    }
                    Text {
                        objectName: "kiv.didodura.submitSheet.attribution"
                        visible: sheet.form && sheet.form.handleState === "claimed"
                        width: parent.width
                        text: sheet.form ? sheet.form.attribution : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11; color: sheet.secondary; wrapMode: Text.Wrap
                    }
                }

                SheetSection {
                    title: "Price"
                    Row {
                        spacing: 0
                        Repeater {
                            model: [{ label: "Free", paid: false }, { label: "Paid", paid: true }]
                            delegate: SheetButton {
                                required property var modelData
                                objectName: "kiv.didodura.submitSheet.price" + modelData.label
                                width: 110
                                text: modelData.label
                                prominent: sheet.form !== null && sheet.form.paid === modelData.paid
                                onClicked: if (sheet.form && sheet.form.paid !== modelData.paid) sheet.form.setPaid(modelData.paid)
                            }
                        }
                    }
                    Row {
                        visible: sheet.form && sheet.form.paid
                        width: parent.width
                        spacing: 8
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "$"; font.pixelSize: 13; font.weight: Font.Medium; color: sheet.secondary }
                        TextField {
                            id: priceField
                            objectName: "kiv.didodura.submitSheet.priceField"
                            width: 80
                            placeholderText: "0.00"
                            font.pixelSize: 13
                            font.family: "monospace"
                            // Set from the stored price except while the person types,
                            // so a stored keystroke never rewrites the text under the cursor.
                            Component.onCompleted: text = sheet.form ? sheet.form.priceText : ""
                            onActiveFocusChanged: {
                                if (activeFocus || !sheet.form)
                                    return
                                sheet.form.endPriceEdit()
                                text = sheet.form.priceText
                            }
                            onTextEdited: if (sheet.form) sheet.form.editPrice(text)
                            // Seen before the field acts on the key: a character or
                            // a paste over a selection begins a new text.
                            Keys.onPressed: event => {
                                if (sheet.form && selectedText !== "" && (event.text !== "" && event.text.charCodeAt(0) >= 32 || event.matches(StandardKey.Paste)))
                                    sheet.form.beginPriceText()
                                event.accepted = false
                            }
                            Connections {
                                target: sheet.form
                                function onChanged() { if (!priceField.activeFocus) priceField.text = sheet.form.priceText }
                            }
                        }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "USD"; font.pixelSize: 11; color: sheet.secondary }
                        Text {
                            objectName: "kiv.didodura.submitSheet.priceNote"
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.form ? sheet.form.priceNote : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11; font.family: "monospace"; color: sheet.secondary
                        }
                        Item { width: Math.max(8, parent.width - x - minLabel.width); height: 1 }
                        Text { id: minLabel; anchors.verticalCenter: parent.verticalCenter; text: "$2.00 min"; font.pixelSize: 10; color: sheet.secondary }
                    }
                    Text {
                        objectName: "kiv.didodura.submitSheet.priceError"
                        visible: sheet.form && sheet.form.priceError !== ""
                        text: sheet.form ? sheet.form.priceError : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.red)
                    }
                    Text {
                        visible: sheet.form && sheet.form.paid
                        width: parent.width
                        text: "You keep 75% of net (after the app store's 30% cut on phone subscribers and Stripe's processing fees). Vir Urodo keeps 25%."
                        font.pixelSize: 10; color: sheet.secondary; wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "kiv.didodura.submitSheet.freeNote"
                        visible: sheet.form && !sheet.form.paid
                        width: parent.width
                        text: "Free mods can still go through the same review pipeline. Didovozs install with one click. You can flip to Paid any time before launch."
                        font.pixelSize: 11; color: sheet.secondary; wrapMode: Text.Wrap
                    }
                }

                SheetSection {
                    title: "Pre-publish review"
                    Text {
                        objectName: "kiv.didodura.submitSheet.scanning"
                        visible: sheet.form && sheet.form.scanning
                        text: "Scanning sources\u2026"
                        font.pixelSize: 12; color: sheet.secondary
                    }
                    Text {
                        objectName: "kiv.didodura.submitSheet.analysisError"
                        visible: sheet.form && !sheet.form.scanning && sheet.form.analysisError !== ""
                        width: parent.width
                        text: sheet.form ? sheet.form.analysisError : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.red); wrapMode: Text.Wrap
                    }
                    Text {
                        visible: sheet.form && !sheet.form.scanning && sheet.form.hasReport
                        width: parent.width
                        text: sheet.form ? sheet.form.reportHeader : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 10; color: sheet.secondary; wrapMode: Text.Wrap
                    }
                    Row {
                        visible: sheet.form && !sheet.form.scanning && sheet.form.hasReport
                        spacing: 8
                        SymbolIcon {
                            objectName: "kiv.didodura.submitSheet.summaryIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property string tone: sheet.form ? sheet.form.summaryTone : ""
                            name: tone === "block" ? "exclamationmark.octagon.fill" : tone === "warn" ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                            size: 13
                            color: sheet.toneColor(tone)
                        }
                        GradientText {
                            objectName: "kiv.didodura.submitSheet.summary"
                            text: sheet.form ? sheet.form.summary : ""
                            font.pixelSize: 12; font.weight: Font.Medium; colors: sheet.primary
                        }
                    }
                    Column {
                        objectName: "kiv.didodura.submitSheet.findings"
                        visible: sheet.form && !sheet.form.scanning && sheet.form.hasReport && findingRows.count > 0
                        width: parent.width
                        spacing: 6
                        Repeater {
                            id: findingRows
                            model: sheet.form ? sheet.form.findings : null
                            delegate: Rectangle {
                                required property int index
                                required property string severity
                                required property string header
                                required property string message
                                required property string snippet
                                objectName: "kiv.didodura.submitSheet.finding." + index
                                width: parent ? parent.width : 0
                                height: findingRow.implicitHeight + 12
                                radius: 6
                                color: sheet.withAlpha(sheet.secondary, 0.06)
                                Row {
                                    id: findingRow
                                    x: 10; y: 6
                                    width: parent.width - 20
                                    spacing: 8
                                    SymbolIcon {
                                        name: severity === "warn" ? "triangle.fill" : severity === "block" ? "octagon.fill" : "info.circle.fill"
                                        size: 9
                                        topPadding: 4
                                        color: sheet.toneColor(severity)
                                    }
                                    Column {
                                        width: parent.width - 17
                                        spacing: 2
                                        Text { width: parent.width; textFormat: Text.PlainText; text: header; font.pixelSize: 11; font.family: "monospace"; color: sheet.secondary; elide: Text.ElideRight }
                                        Text { width: parent.width; textFormat: Text.PlainText; text: message; font.pixelSize: 12; color: sheet.primaryColor; wrapMode: Text.Wrap }
                                        Text {
                                            visible: snippet !== ""
                                            width: parent.width
                                            text: snippet
                                            textFormat: Text.PlainText
                                            font.pixelSize: 11; font.family: "monospace"
                                            color: sheet.withAlpha(sheet.secondary, 0.85)
                                            wrapMode: Text.WrapAnywhere; maximumLineCount: 2; elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "kiv.didodura.submitSheet.moreFindings"
                            visible: text !== ""
                            text: sheet.form ? sheet.form.moreFindings : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11; color: sheet.secondary
                        }
                    }
                }

                SheetSection {
                    title: "Will be submitted as"
                    PreviewRow { label: "Display name"; value: sheet.form ? sheet.form.draftName : "" }
                    PreviewRow { objectName: "kiv.didodura.submitSheet.modId"; label: "Mod id"; value: sheet.form ? sheet.form.modId : "" }
                    PreviewRow { label: "Target app id"; value: sheet.form ? sheet.form.targetAppId : ""; mono: true }
                    PreviewRow { visible: sheet.form && sheet.form.icon !== ""; label: "Icon"; value: sheet.form ? sheet.form.icon : ""; symbol: value }
                }

                SheetSection {
                    title: "Prior submissions"
                    Text {
                        objectName: "kiv.didodura.submitSheet.noPrior"
                        visible: sheet.form && !sheet.form.hasPrior
                        text: "This draft hasn't been submitted yet."
                        font.pixelSize: 12; color: sheet.secondary
                    }
                    Row {
                        visible: sheet.form && sheet.form.hasPrior
                        spacing: 8
                        SymbolIcon {
                            objectName: "kiv.didodura.submitSheet.priorIcon"
                            readonly property string status: sheet.form ? sheet.form.priorStatus : ""
                            anchors.verticalCenter: parent.verticalCenter
                            name: status === "Pending" ? "clock.fill" : status === "Approved" ? "checkmark.seal.fill" : status === "Rejected" ? "xmark.octagon.fill" : "arrow.uturn.backward"
                            size: 13
                            color: status === "Pending" ? sheet.orange : status === "Approved" ? sheet.green : status === "Rejected" ? sheet.red : sheet.gray
                        }
                        Column {
                            spacing: 2
                            GradientText {
                                objectName: "kiv.didodura.submitSheet.priorStatus"
                                text: sheet.form ? sheet.form.priorStatus : ""
                                font.pixelSize: 12; font.weight: Font.Medium; colors: sheet.primary
                            }
                            Text {
                                objectName: "kiv.didodura.submitSheet.priorWhen"
                                text: sheet.form ? sheet.form.priorWhen : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 11; color: sheet.secondary
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            id: bottomDivider
            anchors { left: parent.left; right: parent.right; bottom: actionRow.top }
            height: 1
            color: sheet.withAlpha(sheet.secondary, 0.4)
        }
        Item {
            id: actionRow
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 28 + Math.max(cancel.implicitHeight, mainButton.implicitHeight)
            Row {
                objectName: "kiv.didodura.submitSheet.submittedLabel"
                visible: sheet.form && sheet.form.didSubmit
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                spacing: 5
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "checkmark.circle.fill"; size: 11; color: sheet.green }
                Text {
                    objectName: "kiv.didodura.submitSheet.submittedText"
                    text: "Submitted \u2014 see Vir Urodo \u203a My Submissions"
                    font.pixelSize: 11; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.green)
                }
            }
            Text {
                objectName: "kiv.didodura.submitSheet.submitError"
                visible: sheet.form && !sheet.form.didSubmit && sheet.form.submitError !== ""
                anchors { left: parent.left; leftMargin: 20; right: cancel.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                text: sheet.form ? sheet.form.submitError : ""
                textFormat: Text.PlainText
                font.pixelSize: 11; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.red)
                wrapMode: Text.WrapAnywhere; maximumLineCount: 2; elide: Text.ElideRight
            }
            SheetButton {
                id: cancel
                objectName: "kiv.didodura.submitSheet.cancel"
                anchors { right: mainButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: "Cancel"
                onClicked: sheet.form.dismiss()
            }
            SheetButton {
                id: mainButton
                objectName: "kiv.didodura.submitSheet.submit"
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                text: sheet.form && sheet.form.didSubmit ? "Done" : "Submit"
                prominent: true
                enabled: sheet.form ? sheet.form.canSubmit : false
                onClicked: sheet.form.primaryAction()
            }
        }
    }

    // Return presses the main button.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.form && sheet.form.canSubmit && !handleField.activeFocus && !priceField.activeFocus
        onActivated: sheet.form.primaryAction()
    }

    // A bordered button, filled with the accent when prominent.
    component SheetButton: Button {
        id: button
        property bool prominent: false
        // The primary text colour as the fill, the sheet's ground as the
        // label: legible in every theme mode.
        readonly property color ground: sheet.theme ? sheet.theme.sheetBackground : "black"
        implicitHeight: 28
        leftPadding: 14
        rightPadding: 14
        opacity: enabled ? 1 : 0.4
        background: Rectangle {
            radius: 6
            color: button.prominent ? sheet.primaryColor : sheet.withAlpha(sheet.secondary, button.down ? 0.25 : 0.12)
            border { width: button.prominent ? 0 : 0.5; color: sheet.withAlpha(sheet.secondary, 0.35) }
        }
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            font.weight: Font.Medium
            color: button.prominent ? Qt.rgba(button.ground.r, button.ground.g, button.ground.b, 1) : sheet.primaryColor
        }
    }

    component SheetSection: Column {
        property string title
        default property alias content: card.data
        width: parent ? parent.width : 0
        spacing: 10
        Text {
            text: parent.title.toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 0.6
            color: sheet.secondary
        }
        Rectangle {
            width: parent.width
            height: card.implicitHeight + 24
            radius: 10
            color: sheet.withAlpha(sheet.secondary, 0.05)
            border { width: 0.5; color: sheet.withAlpha(sheet.secondary, 0.15) }
            Column {
                id: card
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
            }
        }
    }

    component PreviewRow: Row {
        property string label
        property string value
        property string symbol: ""
        property bool mono: false
        width: parent ? parent.width : 0
        spacing: 10
        Text { width: 100; textFormat: Text.PlainText; text: parent.label; font.pixelSize: 11; color: sheet.secondary }
        SymbolIcon { visible: parent.symbol !== ""; name: parent.symbol; size: 12; color: sheet.primaryColor }
        TextEdit {
            objectName: parent.objectName === "" ? "" : parent.objectName + ".value"
            text: parent.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            font.family: parent.mono ? "monospace" : ""
            color: sheet.primaryColor
        }
    }
}
