import QtQuick

// The product word in the middle of the title bar; clicking it opens the
// application menu (the same entries as the tray's menu).
Text {
    id: wordmark

    required property QtObject theme
    signal menuRequested()

    text: "Kiv"
    textFormat: Text.PlainText
    font.pixelSize: 16
    font.weight: Font.DemiBold
    color: theme.isLight ? "#1a1a1a" : "#f2f2f2"

    TapHandler { onTapped: wordmark.menuRequested() }
}
