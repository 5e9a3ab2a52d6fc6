import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic

// "Mesh": what the mesh is, what it shares and does not, who controls it,
// the identity's self-destruct, why it matters, how it is secured and what
// of it works today. Fixed text; "Close" dismisses it.
Dialog {
    id: sheet

    objectName: "kiv.world.infoSheet"
    // The room the sheet is centred in: the World view, which ends above
    // the workbench strip, so no part of the sheet runs under it.
    property Item room: null
    modal: true
    parent: room ? room : Overlay.overlay
    width: 600
    height: Math.min(700 + header.implicitHeight, (parent ? parent.height : 700) - 16)
    padding: 0
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape

    readonly property color primary: "white"
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.62)
    readonly property var items: [
        { kind: "heading", text: "What is the Mesh?" },
        { kind: "paragraph", text: "The Mesh is a network of Kiv nodes \u2014 your devices and other people's devices \u2014 that can share intelligence with each other directly, without going through a central server." },
        { kind: "paragraph", text: "Think of it like a neighborhood. Each house (node) has its own library (your AI's knowledge). The Mesh lets neighbors recommend books to each other without anyone moving into your house or reading your diary." },
        { kind: "divider" },
        { kind: "heading", text: "What gets shared?" },
        { kind: "paragraph", text: "Distilled knowledge \u2014 things like \"this approach works well for scheduling\" or \"here's a useful pattern for writing emails.\" Never your raw data. Never your conversations. Never your files, photos, contacts, or personal information." },
        { kind: "paragraph", text: "Your node processes everything locally using AI models running on your own hardware. Only the insights leave your device, and only when you allow it." },
        { kind: "divider" },
        { kind: "heading", text: "What does NOT get shared?" },
        { kind: "bullets", spacing: 6, texts: ["Your conversations with Kiv", "Your files and documents", "Your contacts, calendar, or personal data",
                "Anything in your Duzoroz od Urevozadad that you haven't explicitly marked as shareable", "Your browsing history, location, or usage patterns"] },
        { kind: "divider" },
        { kind: "heading", text: "Who controls it?" },
        { kind: "paragraph", text: "You do. Entirely." },
        { kind: "bullets", spacing: 6, texts: ["Joining the mesh connects you to the live fabric", "You can see connected and discovered nodes on the globe",
                "You can disconnect any peer instantly",
                "You can leave the mesh entirely at any time \u2014 your node continues working exactly as before, just without the shared intelligence layer"] },
        { kind: "paragraph", text: "There is no central authority. No one \u2014 not even Anthropic or Vantiro \u2014 can access your node, read your data, or force a connection." },
        { kind: "divider" },
        { kind: "heading", text: "Access Boundaries" },
        { kind: "paragraph", text: "Mesh presence is public connectivity. Personal data, knowledge export, task delegation, and compute sharing are separate permissions at the surfaces that need them." },
        { kind: "divider" },
        { kind: "heading", text: "The Poison Pill" },
        { kind: "paragraph", text: "If you ever feel your node is compromised, Kiv includes a cryptographic self-destruct for your mesh identity. One click:" },
        { kind: "bullets", spacing: 6, texts: ["Destroys your mesh keypair", "Wipes all peer data", "Purges any mesh-sourced knowledge from your library",
                "Makes your node invisible to the mesh permanently"] },
        { kind: "paragraph", text: "You can generate a new identity and start fresh if you choose." },
        { kind: "divider" },
        { kind: "heading", text: "Why does this matter?" },
        { kind: "paragraph", text: "Today's AI requires you to send your data to massive server farms owned by corporations. You have no control over what happens to it." },
        { kind: "paragraph", text: "The Mesh is the opposite \u2014 intelligence that lives on your device, gets smarter by connecting with others, and stays under your control the entire time." },
        { kind: "divider" },
        { kind: "heading", text: "Security" },
        { kind: "paragraph", text: "All communication between nodes is end-to-end encrypted using the Noise Protocol Framework \u2014 the same cryptographic foundation used by WireGuard. The relay server that connects nodes across the internet cannot read any of your messages. It only knows that two nodes are communicating, not what they're saying." },
        { kind: "paragraph", text: "Your node identity is an Ed25519 cryptographic keypair stored in this computer's key store. No passwords, no accounts, no email addresses. Your key is your identity." },
        { kind: "divider", extra: 12 },
        { kind: "heading", text: "Mesh Status \u2014 Developer Note" },
        { kind: "status", emoji: "\u2705", title: "Mesh Local \u2014 Live", tint: "#30d158",
            body: "Nodes on the same network can discover each other, connect, share knowledge, and aggregate compute power. This works today between devices on your local network or Tailscale tailnet." },
        { kind: "status", emoji: "\uD83D\uDD27", title: "Mesh Global \u2014 In Development", tint: "#ff9f0a",
            body: "Mesh Global will allow nodes anywhere in the world to connect across the internet with full end-to-end encryption. We're building this carefully and deliberately because your privacy and security are non-negotiable. No shortcuts, no half measures.",
            coming: ["Encrypted connections between any two nodes on Earth", "Permission controls for private data, tasks, and compute",
                "Knowledge sharing that never exposes your raw data", "A relay infrastructure that can't read your messages"] },
        { kind: "footer", text: "The Mesh protocol is open source. Kiv is the premium node." }
    ]

    background: Rectangle { color: "#1c1c1e"; radius: 10 }

    header: Item {
        implicitHeight: 44
        Text {
            anchors.centerIn: parent
            text: "Mesh"
            color: sheet.primary
            font { pixelSize: 13; weight: Font.Bold }
        }
        Button {
            objectName: "kiv.world.infoSheet.close"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            text: "Close"
            onClicked: sheet.close()
        }
    }

    contentItem: ScrollView {
        id: scroller
        objectName: "kiv.world.infoSheet.scroll"
        clip: true
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Column {
            id: stack
            x: 24
            y: 24
            width: scroller.availableWidth - 48
            spacing: 24
            bottomPadding: 48

            Repeater {
                model: sheet.items
                delegate: Loader {
                    required property var modelData
                    required property int index
                    width: stack.width
                    sourceComponent: modelData.kind === "heading" ? headingComponent
                        : modelData.kind === "paragraph" ? paragraphComponent
                        : modelData.kind === "bullets" ? bulletsComponent
                        : modelData.kind === "divider" ? dividerComponent
                        : modelData.kind === "status" ? statusComponent : footerComponent
                    property var entry: modelData
                    objectName: "kiv.world.infoSheet.item" + index
                }
            }
        }
    }

    Component {
        id: headingComponent
        Text {
            text: parent.entry.text
            color: sheet.primary
            font { pixelSize: 16; weight: Font.Bold }
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
    Component {
        id: paragraphComponent
        Text {
            text: parent.entry.text
            color: sheet.secondary
            font.pixelSize: 13
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize * 1.25 + 3
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
    Component {
        id: bulletsComponent
        Column {
            readonly property var entry: parent.entry
            width: parent.width
            spacing: entry.spacing
            Repeater {
                model: parent.entry.texts
                delegate: Row {
                    required property string modelData
                    spacing: 8
                    Text { text: "\u2022"; color: sheet.secondary; font.pixelSize: 13 }
                    Text {
                        width: stack.width - 20
                        text: parent.modelData
                        color: sheet.secondary
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
    Component {
        id: dividerComponent
        Item {
            implicitHeight: (parent.entry.extra || 0) + 1
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.12) }
        }
    }
    Component {
        id: statusComponent
        Item {
            readonly property var entry: parent.entry
            implicitHeight: statusRow.implicitHeight + 16
            Row {
                id: statusRow
                y: 8
                spacing: 12
                Text { textFormat: Text.PlainText; text: parent.parent.entry.emoji; font.pixelSize: 20 }
                Column {
                    width: stack.width - 44
                    spacing: 6
                    Text {
                        text: statusRow.parent.entry.title
                        color: statusRow.parent.entry.tint
                        font { pixelSize: 14; weight: Font.Bold }
                        textFormat: Text.PlainText
                    }
                    Text {
                        width: parent.width
                        text: statusRow.parent.entry.body
                        color: sheet.secondary
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Text {
                        visible: statusRow.parent.entry.coming !== undefined
                        topPadding: 8
                        text: "What's coming:"
                        color: sheet.primary
                        font { pixelSize: 12; weight: Font.DemiBold }
                    }
                    Column {
                        visible: statusRow.parent.entry.coming !== undefined
                        width: parent.width
                        spacing: 4
                        Repeater {
                            model: statusRow.parent.entry.coming || []
                            delegate: Row {
                                required property string modelData
                                spacing: 8
                                Text { text: "\u2022"; color: sheet.secondary; font.pixelSize: 13 }
                                Text {
                                    width: stack.width - 64
                                    text: parent.modelData
                                    color: sheet.secondary
                                    font.pixelSize: 13
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Component {
        id: footerComponent
        Text {
            topPadding: 8
            text: parent.entry.text
            color: sheet.secondary
            font { pixelSize: 11; italic: true }
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
}
