.pragma library

// The system colours the Activity view draws its statuses and pills in.
var green = Qt.rgba(0.204, 0.78, 0.349, 1)
var orange = Qt.rgba(1, 0.584, 0, 1)
var red = Qt.rgba(1, 0.231, 0.188, 1)
var purple = Qt.rgba(0.686, 0.322, 0.871, 1)
var cyan = Qt.rgba(0.196, 0.678, 0.902, 1)
var grey = Qt.rgba(0.557, 0.557, 0.576, 1)

function faded(colour, opacity) {
    return Qt.rgba(colour.r, colour.g, colour.b, opacity)
}

function status(word) {
    switch (word) {
    case "online": return green
    case "warning": return orange
    case "error": return red
    case "coming soon": return purple
    default: return Qt.rgba(1, 1, 1, 0.42)
    }
}

function severity(pill) {
    switch (pill) {
    case "ERROR": return Qt.rgba(0.95, 0.40, 0.40, 1)
    case "WARN": return Qt.rgba(0.95, 0.75, 0.30, 1)
    case "INFO": return Qt.rgba(0.55, 0.85, 0.95, 1)
    default: return Qt.rgba(0.55, 0.55, 0.55, 1)
    }
}

// The Activity rows' text and fills: white on the dark modes, black on the
// white one, at the given opacity.
function ink(theme, opacity) {
    return theme && theme.isLight ? Qt.rgba(0, 0, 0, opacity) : Qt.rgba(1, 1, 1, opacity)
}
