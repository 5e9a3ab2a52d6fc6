import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Models

// The Models app: the header, the bundled setup model while its file is
// there, the offer to install Ollama while no server answers, the models
// the server holds, the recommended models, the custom pull and the cloud
// providers' keys. Every time the page comes on screen it asks its model to
// look again.
Item {
    id: view

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color orange: "#ff9500"

    objectName: "kiv.models.view"

    Component.onCompleted: if (model) model.appear()
    onVisibleChanged: if (visible && model) model.appear()

    ScrollView {
        id: scroll
        objectName: "kiv.models.scroll"
        anchors.fill: parent
        contentWidth: availableWidth
        // Unseen, the style's sideways bar would still take the presses along
        // the bottom edge.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentHeight: page.implicitHeight + 48
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Column {
            id: page
            objectName: "kiv.models.page"
            x: 24
            y: 24
            width: Math.min(scroll.availableWidth - 48, 720)
            spacing: 24

            Column {
                objectName: "kiv.models.header"
                width: parent.width
                spacing: 4
                GradientText {
                    text: "Models"
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                    colors: view.primary
                    diagonal: false
                }
                Text {
                    width: parent.width
                    text: "Local AI models running on your machine. Pull, delete, and pick what Kiv thinks with."
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: view.secondary
                }
            }

            Column {
                objectName: "kiv.models.bundled"
                visible: view.model && view.model.bundledInstalled
                width: parent.width
                spacing: 10

                ModelsSectionTitle { title: "BUNDLED" }
                ModelsModelRow {
                    objectName: "kiv.models.bundledRow"
                    width: parent.width
                    modelName: view.model ? view.model.setupModelID : ""
                    active: view.model && view.model.activeModel === modelName
                    pending: view.model && view.model.pendingModel === modelName
                    monospaced: false
                    badgeBesideName: false
                    label: "Gemma 4 E2B"
                    verticalInset: 10
                    onUse: view.model.setActive(modelName)
                    details: [
                        Text {
                            text: "Vee's brain — works offline, no Ollama needed."
                            font.pixelSize: 11
                            color: view.secondary
                        },
                        Text {
                            text: "~3 GB · bundled with Kiv"
                            font.pixelSize: 10
                            font.family: "monospace"
                            color: view.secondary
                        }
                    ]
                }
            }

            Rectangle {
                objectName: "kiv.models.ollamaOffer"
                visible: view.model && (!view.model.ollamaReachable || view.model.settingUpOllama)
                width: parent.width
                implicitHeight: offer.implicitHeight + 32
                height: implicitHeight
                radius: 12
                color: Qt.rgba(1, 0.584, 0, 0.06)
                border.width: 0.5
                border.color: Qt.rgba(1, 0.584, 0, 0.35)

                Column {
                    id: offer
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 12

                    Row {
                        spacing: 10
                        SymbolIcon {
                            name: "arrow.up.right.circle"
                            size: 16
                            color: ThemeKit.legibleIn(view.theme.mode, view.orange)
                        }
                        GradientText {
                            text: "Want bigger models?"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            colors: view.primary
                            diagonal: false
                        }
                    }
                    Text {
                        width: parent.width
                        text: "Optional — install Ollama to run larger models locally (Qwen, DeepSeek, Mistral, Gemma 26B, and any custom tag). The bundled brain above works without it."
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        color: view.secondary
                    }
                    Item {
                        objectName: "kiv.models.installerLine"
                        property string kind: view.model ? view.model.installerLineKind : "button"
                        width: parent.width
                        implicitHeight: childrenRect.height
                        height: implicitHeight

                        Row {
                            visible: parent.kind === "button"
                            spacing: 10
                            Button {
                                id: installButton
                                objectName: "kiv.models.installOllama"
                                enabled: view.model && !view.model.settingUpOllama
                                leftPadding: 14
                                rightPadding: 14
                                topPadding: 8
                                bottomPadding: 8
                                onClicked: view.model.installOllama()
                                contentItem: Row {
                                    spacing: 6
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "arrow.down.circle.fill"
                                        size: 13
                                        color: ThemeKit.inkOn(installFill.color)
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "Install Ollama"
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: ThemeKit.inkOn(installFill.color)
                                    }
                                }
                                background: Rectangle {
                                    id: installFill
                                    radius: height / 2
                                    color: Qt.rgba(1, 0.584, 0, installButton.enabled ? 0.85 : 0.4)
                                }
                            }
                            Text {
                                objectName: "kiv.models.manualLink"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "or install manually from " + (view.model ? view.model.ollamaWebHost : "")
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                font.underline: true
                                color: view.secondary
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: view.model.openDownloadPage()
                                }
                            }
                        }
                        Column {
                            visible: parent.kind === "progress"
                            width: parent.width
                            spacing: 6
                            GradientText {
                                objectName: "kiv.models.installProgressText"
                                text: view.model ? view.model.installerLineText : ""
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                colors: view.primary
                                diagonal: false
                            }
                            ProgressBar {
                                width: parent.width
                                from: 0
                                to: 1
                                value: view.model ? view.model.installProgress : 0
                                palette.highlight: view.orange
                            }
                        }
                        Column {
                            visible: parent.kind === "failure"
                            width: parent.width
                            spacing: 6
                            Text {
                                objectName: "kiv.models.installFailure"
                                width: parent.width
                                text: view.model ? view.model.installerLineText : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 11
                                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
                            }
                            Text {
                                objectName: "kiv.models.manualInstallLink"
                                text: "Install manually from " + (view.model ? view.model.ollamaWebHost : "")
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                font.underline: true
                                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, view.orange)
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: view.model.openDownloadPage()
                                }
                            }
                        }
                        GradientText {
                            objectName: "kiv.models.installStatus"
                            visible: parent.kind === "status"
                            text: view.model ? view.model.installerLineText : ""
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            colors: view.primary
                            diagonal: false
                        }
                    }
                }
            }

            Column {
                objectName: "kiv.models.installed"
                width: parent.width
                spacing: 10

                ModelsSectionTitle {
                    objectName: "kiv.models.installedTitle"
                    title: "INSTALLED"
                    count: view.model ? view.model.installedRows.length : 0
                }
                Text {
                    objectName: "kiv.models.linkFailure"
                    width: parent.width
                    visible: text.length > 0
                    text: view.model ? view.model.linkFailure : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
                }
                Text {
                    objectName: "kiv.models.switchFailure"
                    width: parent.width
                    visible: text.length > 0
                    wrapMode: Text.WordWrap
                    text: view.model ? view.model.switchFailure : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
                }
                Repeater {
                    model: view.model ? view.model.installedRows : []
                    delegate: ModelsModelRow {
                        id: installedRow
                        required property var modelData
                        objectName: "kiv.models.installedRow." + modelData.name
                        width: parent ? parent.width : 0
                        modelName: modelData.name
                        label: modelData.label
                        active: view.model.activeModel === modelName
                        pending: view.model.pendingModel === modelName
                        note: view.model.deleteFailedModel === modelName ? view.model.deleteFailure : ""
                        onUse: view.model.setActive(modelName)

                        ModelsButton {
                            objectName: "delete"
                            text: "Delete"
                            symbol: "trash"
                            destructive: true
                            enabled: !installedRow.active
                            onClicked: {
                                deleteAlert.modelName = installedRow.modelName
                                deleteAlert.open()
                            }
                        }
                    }
                }
                Text {
                    objectName: "kiv.models.emptyHint"
                    visible: view.model && view.model.installedRows.length === 0
                    topPadding: 8
                    bottomPadding: 8
                    text: "No models installed yet. Pick one below to pull."
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: view.secondary
                }
            }

            Column {
                objectName: "kiv.models.recommended"
                width: parent.width
                spacing: 10

                ModelsSectionTitle { title: "RECOMMENDED" }
                Repeater {
                    model: view.model ? view.model.recommendations : []
                    delegate: ModelsRecommendationRow {
                        required property var modelData
                        objectName: "kiv.models.recommendation." + modelData.id
                        width: parent ? parent.width : 0
                        recommendation: modelData
                        installed: view.model.installedRecommendations[modelData.id] === true
                        pulling: view.model.pullingTag.length > 0 ? view.model.pullingTag === modelData.id : view.model.pullModel === modelData.id
                        blocked: view.model.pullingTag.length > 0
                        showsStrip: view.model.pullModel === modelData.id
                        stripText: view.model.pullStatusText
                        fraction: view.model.pullPercent
                        failure: view.model.pullFailureSection === "recommended" && view.model.pullFailureTag === modelData.id ? view.model.pullFailure : ""
                        onInstall: view.model.install(modelData.id)
                        onOpenLicense: view.model.openLicense(modelData.id)
                        onDismissFailure: view.model.dismissPullFailure()
                    }
                }
            }

            Column {
                objectName: "kiv.models.custom"
                width: parent.width
                spacing: 10

                ModelsSectionTitle { title: "CUSTOM PULL" }
                Row {
                    width: parent.width
                    spacing: 8
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - pullButton.width - 8
                        height: 28
                        radius: 6
                        color: view.theme ? view.theme.inputBackground : "#202020"
                        TextField {
                            objectName: "kiv.models.customTag"
                            x: 6
                            width: parent.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: view.model ? view.model.customTag : ""
                            placeholderText: "model:tag (e.g. qwen2.5:14b)"
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: view.theme && view.theme.isLight ? "#202020" : "#f0f0f0"
                            placeholderTextColor: view.secondary
                            background: null
                            onTextEdited: view.model.customTag = text
                        }
                    }
                    ModelsButton {
                        id: pullButton
                        objectName: "kiv.models.customPull"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Pull"
                        enabled: view.model && view.model.canPullCustom
                        onClicked: view.model.pullCustom()
                    }
                }
                ModelsLink {
                    objectName: "kiv.models.libraryLink"
                    text: "Browse all models on " + (view.model ? view.model.ollamaWebHost : "")
                    onActivated: view.model.openLibrary()
                }
                ModelsFailureNote {
                    objectName: "kiv.models.customFailure"
                    width: parent.width
                    height: implicitHeight
                    text: view.model && view.model.pullFailureSection === "custom" ? view.model.pullFailure : ""
                    onDismissed: view.model.dismissPullFailure()
                }
            }

            Column {
                objectName: "kiv.models.cloudKeys"
                width: parent.width
                spacing: 10

                ModelsSectionTitle { title: "CLOUD API KEYS" }
                Text {
                    width: parent.width
                    bottomPadding: 2
                    text: "Optional. Only an Anthropic key adds chat models; each row says what its key is used for. Keys stay on this computer, in the Secret Service when one runs, else in a file only you can read. We never see them."
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    color: view.secondary
                }
                Repeater {
                    model: view.model ? view.model.cloudKeyRows : []
                    delegate: ModelsKeyRow {
                        required property var modelData
                        objectName: "kiv.models.key." + modelData.keyName
                        width: parent ? parent.width : 0
                        label: modelData.label
                        use: modelData.use
                        key: view.model.cloudKeys[modelData.keyName] || ""
                        error: view.model.cloudKeyErrors[modelData.keyName] || ""
                        loaded: view.model.keysLoaded
                        onEdited: (key) => view.model.setCloudKey(modelData.keyName, key)
                    }
                }
                Text {
                    objectName: "kiv.models.keysFailure"
                    width: parent.width
                    visible: text.length > 0
                    text: view.model ? view.model.keysFailure : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
                }
                ModelsLink {
                    objectName: "kiv.models.billingLink"
                    topPadding: 4
                    text: "Manage Anthropic plan / billing"
                    onActivated: view.model.openBilling()
                }
            }
        }
    }

    // A model's files go from the server with no way back but a new pull:
    // the person is asked first, the model named.
    Dialog {
        id: deleteAlert
        objectName: "kiv.models.deleteAlert"
        property string modelName
        anchors.centerIn: parent
        modal: true
        title: "Delete model?"
        Label {
            objectName: "kiv.models.deleteAlert.text"
            text: deleteAlert.modelName + " is deleted from Ollama; pulling it again downloads it whole."
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "kiv.models.deleteAlert.delete"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    view.model.deleteModel(deleteAlert.modelName)
                    deleteAlert.close()
                }
            }
        }
    }
}
