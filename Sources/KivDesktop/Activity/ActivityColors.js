.pragma library
.import Kiv.Theme 1.0 as Kit

// The hues the Activity view tells its statuses and severities by. None is
// drawn as it is: `shade` gives each in the depth that reads on the theme's
// surfaces (a deeper one on White, a lighter one on the dark themes).
var green = Qt.rgba(0.204, 0.78, 0.349, 1)
var orange = Qt.rgba(1, 0.584, 0, 1)
var red = Qt.rgba(1, 0.231, 0.188, 1)
var purple = Qt.rgba(0.686, 0.322, 0.871, 1)
var cyan = Qt.rgba(0.196, 0.678, 0.902, 1)

function shade(theme, hue) {
    return Kit.ThemeKit.legibleIn(theme.mode, hue)
}

// The faint wash of `colour` a pill or a badge is filled with: faint enough
// that the label in `colour` still reads on it.
function faded(colour, opacity) {
    return Qt.rgba(colour.r, colour.g, colour.b, opacity)
}

// A status's dot, pill and word; one without a hue of its own (idle) in the
// theme's quieter text ink.
function status(theme, word) {
    switch (word) {
    case "online": return shade(theme, green)
    case "warning": return shade(theme, orange)
    case "error": return shade(theme, red)
    case "coming soon": return shade(theme, purple)
    default: return theme.textSecondary
    }
}

function severity(theme, pill) {
    switch (pill) {
    case "ERROR": return shade(theme, red)
    case "WARN": return shade(theme, orange)
    case "INFO": return shade(theme, cyan)
    default: return theme.textSecondary
    }
}

// The theme's text inks: a row's words, and its quieter times, ids and lines.
function text(theme) {
    return theme.textPrimary[0]
}

function quiet(theme) {
    return theme.textSecondary
}

// The rows' and tiles' faint fills: black on the White theme, white on the
// dark ones, at the given opacity (a few hundredths).
function wash(theme, opacity) {
    return theme.isLight ? Qt.rgba(0, 0, 0, opacity) : Qt.rgba(1, 1, 1, opacity)
}
