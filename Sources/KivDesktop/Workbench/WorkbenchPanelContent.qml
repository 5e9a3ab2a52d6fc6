import QtQuick
import Kiv.Theme
import Kiv.Workbench

// The workbench strip, aligned to the bottom of its panel: the transcript
// drawer (a compact handle over the chat's messages) and under it the bar
// cluster (a standard handle, the input row's place and the bar's place),
// with grips that move the panel and buttons that close the drawer or hide
// the workbench. The drawer's heights live in the desktop state; the room
// comes from the panel controller.
Item {
    id: content

    required property QtObject workbench
    required property QtObject controller
    property QtObject actions: null
    // The bar's stores and actions.
    property QtObject bar: null
    // The message input row's model.
    property QtObject inputRow: null
    property QtObject theme: ThemeEnvironment.theme
    // Without a compositor nothing blends the surfaces with the main window
    // under them: they are drawn opaque, as blended over its canvas colour.
    property bool composited: true
    // Raised by either handle while it is dragged.
    property bool isDraggingDrawer: false
    readonly property bool isDrawerOpen: workbench.drawerHeight > 0
    readonly property bool isDrawerDropTargeted: dropTarget.targeted
    // A collapsed bar leaves its height to the drawer.
    readonly property real maxDrawerHeight: Workbench.drawerRoom(controller.maxDrawerHeight, workbench.chromeExpanded)
    // What the strip covers with its shadow, in the content's coordinates;
    // the panel's window shows and takes the pointer only there.
    readonly property real shadowRoom: 8
    readonly property real shownTop: column.y + (isDrawerOpen ? 0 : transcriptRow.height)
    // A menu or popup of the bar may reach past the strip: the whole window then.
    readonly property bool barPopupOpen: barLoader.item !== null && barLoader.item.popupOpen
    readonly property rect occupiedRect: barPopupOpen ? Qt.rect(0, 0, width, height)
        : Qt.rect(column.x - shadowRoom, shownTop - shadowRoom, column.width + 2 * shadowRoom, column.y + column.height - shownTop + 2 * shadowRoom)
    // The strip's surfaces alone, rounded by looseRadius.
    readonly property rect stripRect: Qt.rect(column.x, shownTop, column.width, column.y + column.height - shownTop)

    readonly property string mode: theme ? theme.mode : "black"
    readonly property bool isGlass: mode === "glass"
    readonly property color translucentFill: mode === "white" ? Qt.rgba(1, 1, 1, 0.95)
        : mode === "jetBlack" ? Qt.rgba(0, 0, 0, 0.97)
        : isGlass ? ThemeKit.backdropTint(13, theme.appearance) : Qt.rgba(0.18, 0.18, 0.18, 0.95)
    readonly property color surfaceFill: composited || !theme ? translucentFill : opaque(Qt.tint(theme.canvasBackground, translucentFill))
    readonly property color fillTint: mode === "white" ? Qt.rgba(0, 0, 0, 0.03)
        : isGlass ? Qt.rgba(1, 1, 1, 0.04) : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
    readonly property color strokeTint: mode === "white" ? Qt.rgba(0, 0, 0, 0.06)
        : isGlass ? Qt.rgba(1, 1, 1, 0.06) : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.04)
    readonly property real looseRadius: theme ? theme.radiusLoose : 16
    readonly property bool lightShadow: mode === "white" || isGlass
    readonly property color shadowColor: lightShadow ? Qt.rgba(0, 0, 0, 0.12) : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.08)
    readonly property real shadowRadius: lightShadow ? 4 : 6
    readonly property real shadowX: lightShadow ? -1 : 0
    readonly property real shadowY: lightShadow ? 3 : 0

    objectName: "kiv.workbench.content"

    onMaxDrawerHeightChanged: {
        var clamped = Workbench.clampedToRoom(workbench.drawerHeight, maxDrawerHeight)
        if (clamped !== workbench.drawerHeight)
            workbench.drawerHeight = clamped
    }

    function opaque(colour) { return Qt.rgba(colour.r, colour.g, colour.b, 1) }

    function closeDrawer() {
        var heights = Workbench.closed(workbench.drawerHeight, maxDrawerHeight)
        workbench.lastOpenHeight = heights.lastOpenHeight
        workbench.drawerHeight = heights.drawerHeight
    }

    Column {
        id: column
        anchors { bottom: parent.bottom; bottomMargin: 10; horizontalCenter: parent.horizontalCenter }
        width: 720
        spacing: 0

        Item {
            id: transcriptRow
            objectName: "kiv.workbench.transcriptRow"
            width: 720
            height: Math.max(0, content.workbench.drawerHeight)
            opacity: content.isDrawerOpen ? 1 : 0
            enabled: content.isDrawerOpen
            visible: height > 0

            Behavior on height {
                enabled: !content.isDraggingDrawer
                NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
            }

            WorkbenchDropTarget {
                id: dropTarget
                objectName: "kiv.workbench.drawerDrop"
                anchors.fill: parent
                enabled: content.isDrawerOpen
            }

            WorkbenchSurface {
                anchors.fill: parent
                fill: content.surfaceFill
                radius: content.looseRadius
                squareBottom: true
                shadowColor: content.shadowColor
                shadowRadius: content.shadowRadius
                shadowX: content.shadowX
                shadowY: content.shadowY
            }

            Column {
                anchors.fill: parent
                spacing: 0
                clip: true

                Item { width: 1; height: 8 }
                DrawerHandle {
                    id: compactHandle
                    objectName: "kiv.workbench.compactHandle"
                    width: parent.width
                    workbench: content.workbench
                    maxHeight: content.maxDrawerHeight
                    size: "compact"
                    onIsDraggingChanged: content.isDraggingDrawer = isDragging
                }
                TranscriptMessageList {
                    objectName: "kiv.workbench.messageList"
                    width: parent.width
                    height: Math.max(0, transcriptRow.height - 8 - compactHandle.height)
                    chatVM: content.workbench.chatVM
                    userName: content.workbench.userDisplayName
                    isDrawerOpen: content.isDrawerOpen
                    onAttachmentToCanvas: function (messageId, attachmentId) {
                        if (content.actions)
                            content.actions.showAttachmentOnCanvas(messageId, attachmentId)
                    }
                    onRevealRequested: function (path) {
                        if (content.actions)
                            revealNotice = content.actions.showInFolder(path)
                    }
                }
            }

            // The badge replaces the close button while a drop hovers.
            Rectangle {
                objectName: "kiv.workbench.dropBadge"
                visible: content.isDrawerDropTargeted
                anchors { top: parent.top; right: parent.right; margins: 8 }
                width: badgeText.implicitWidth + 16
                height: badgeText.implicitHeight + 8
                radius: height / 2
                color: content.fillTint
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "Drop to send"
                    font { pixelSize: 10; weight: Font.DemiBold; family: "monospace" }
                    color: content.theme.textPrimary[0]
                }
            }
            WorkbenchCloseButton {
                objectName: "kiv.workbench.drawerClose"
                visible: !content.isDrawerDropTargeted && content.isDrawerOpen
                anchors { top: parent.top; right: parent.right; topMargin: 6; rightMargin: 8 }
                help: "Close transcript"
                fillTint: content.fillTint
                strokeTint: content.strokeTint
                onClicked: content.closeDrawer()
            }
            Rectangle {
                objectName: "kiv.workbench.dropBorder"
                anchors.fill: parent
                radius: content.looseRadius
                color: "transparent"
                border.width: content.isDrawerDropTargeted ? 2 : 0
                border.color: content.isDrawerDropTargeted ? content.theme.dotColor : "transparent"
                Behavior on border.width { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            }
        }

        Item {
            id: cluster
            objectName: "kiv.workbench.cluster"
            width: 720
            height: clusterColumn.implicitHeight

            WorkbenchSurface {
                anchors.fill: parent
                fill: content.surfaceFill
                radius: content.looseRadius
                squareTop: content.isDrawerOpen
                shadowColor: content.shadowColor
                shadowRadius: content.shadowRadius
                shadowX: content.shadowX
                shadowY: content.shadowY
            }

            Column {
                id: clusterColumn
                width: parent.width
                spacing: 0

                DrawerHandle {
                    objectName: "kiv.workbench.standardHandle"
                    width: parent.width
                    workbench: content.workbench
                    maxHeight: content.maxDrawerHeight
                    size: "standard"
                    onIsDraggingChanged: content.isDraggingDrawer = isDragging
                }
                // While a note is dictated every message goes into it, not to the assistant.
                Text {
                    objectName: "kiv.workbench.dictationLine"
                    readonly property bool dictating: typeof dictation !== "undefined" && dictation !== null && dictation.active
                    visible: dictating
                    width: parent.width
                    height: dictating ? implicitHeight + 8 : 0
                    leftPadding: 44
                    rightPadding: 44
                    topPadding: 4
                    verticalAlignment: Text.AlignVCenter
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: "Dictation: every message goes into your note. Say \"That's the end\" to stop."
                    font { pixelSize: 11; weight: Font.DemiBold }
                    color: content.theme.textSecondary
                }
                Item {
                    objectName: "kiv.workbench.inputRowPlace"
                    width: parent.width
                    height: inputRowLoader.item ? inputRowLoader.item.implicitHeight : 0

                    Loader {
                        id: inputRowLoader
                        anchors.fill: parent
                        active: content.inputRow !== null
                        sourceComponent: MessageInputRow {
                            model: content.inputRow
                            workbench: content.workbench
                        }
                    }
                }
                // The bar's place while the bar is expanded.
                Item {
                    objectName: "kiv.workbench.barPlace"
                    width: parent.width
                    height: Workbench.barHeight
                    visible: content.workbench.chromeExpanded

                    Loader {
                        id: barLoader
                        anchors.fill: parent
                        active: content.bar !== null
                        sourceComponent: DesktopBarChrome {
                            bar: content.bar
                            workbench: content.workbench
                            theme: content.theme
                        }
                    }
                }
            }

            DragHandleAffordance {
                objectName: "kiv.workbench.leadingGrip"
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                controller: content.controller
            }
            DragHandleAffordance {
                objectName: "kiv.workbench.trailingGrip"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                controller: content.controller
            }
            WorkbenchCloseButton {
                objectName: "kiv.workbench.hide"
                anchors { left: parent.left; top: parent.top; leftMargin: 18; topMargin: 4 }
                side: 16
                symbolSize: 9
                help: "Hide workbench (Ctrl+Shift+T or the Kiv menu's Show Kiv brings it back)"
                fillTint: content.fillTint
                strokeTint: content.strokeTint
                onClicked: content.workbench.isWorkbenchVisible = false
            }
        }
    }
}
