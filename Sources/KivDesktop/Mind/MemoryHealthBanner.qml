import QtQuick

// The memory health banner: at present it draws nothing and takes no space.
Item {
    objectName: "kiv.mind.healthBanner"
    width: 0
    height: 0
}
