#!/usr/bin/env python3
"""Every label drawn on a filled ground of its own reads on it in every theme.

A label whose colour is fixed ("white", "#fff", Qt.rgba of numbers) reads
only on the grounds it was picked for: white on a blue that is too light, or
on an accent that one theme makes near white and another near black, fades
to a disabled look. This check walks the QML of Sources/ and Pkg/ and finds,
for every label with a colour (a Text, Label, GradientText, SymbolIcon or
control label), the ground it is drawn on: the nearest element around it
that fills itself (a Rectangle's `color`, a control's `background`, or a
Rectangle filling its parent drawn before it). It also pairs a control's
`palette.highlightedText` with its `palette.highlight` and its
`palette.buttonText` with its `palette.button`, which the style draws one on
the other. Only a coloured ground is judged: an accent (the theme's
`dotColor`, a palette's highlight, a property named as an accent) or a fill
of a hue of its own (a blue, an orange) at least half opaque; the theme's
grey surfaces are what its text inks are chosen for, and a faint wash lets
what lies behind it show. Then:

- a fixed label on a fixed fill (every colour either may take, each branch
  of a condition counted, a translucent ink blended on the fill) reaches
  4.5:1 against each; a label and a fill that turn on one condition
  (white while selected, on the blue while selected) are paired branch by
  branch;
- a fixed label, or a theme's text ink, on an accent that differs from
  theme to theme (or a coloured fill the check cannot read whole) fails:
  it takes `ThemeKit.inkOn(fill)`, which picks black or white by contrast
  with whatever the fill is then; a label whose colour ThemeKit.inkOn
  makes is chosen for its fill.

A label drawn on the theme's own surfaces (no fill of its own in its
file, or a fill of the theme's tokens) reads on what the theme puts there:

- a text in a fixed hue of its own (a destructive red, a warning orange,
  a link's blue) reaches 4.5:1 on every surface of every theme, which no
  hue does on both the White theme's near-white and the dark themes' greys:
  it takes `ThemeKit.legibleIn(theme.mode, colour)`, that hue in a shade
  that reads on the theme it is drawn in;
- a text in a colour of the theme other than its text inks (its accent
  `dotColor`, a ground, a hairline) reaches 4.5:1 on every surface of
  every theme by that colour's value, or takes one of the theme's text
  inks.

A mark (a SymbolIcon, a button's `symbolColor`, a control's `icon.color`)
drawn on the theme's own surfaces reads at 3.5:1 on each of them and on a
selected row's wash of the accent, in every theme: one in the theme's
accent or in a fixed hue is judged by the colour it takes there.

Every colour of the theme is judged by its value, not only its accent: the
check walks the colour properties Theme.h gives QML, with the use each is
drawn as in Theme.cpp's table, so a label or a mark drawn in a ground, a
hairline or a colour added later is judged by what it is. A label's or
mark's own `opacity`, and each of its ancestors' in the file, fades its
ink, and is judged with it (a fade while disabled, not available or not
yet built is left out: an item that takes no input may fade).

Same-file property declarations are followed, so a label bound to
`card.accentInk` or a ground bound to `view.orange` reads as what they hold.
Colours made outside the QML are read where they are made: a `.js` file the
view imports (`Colors.status(theme, word)` is each colour the function
returns, its arguments put for its parameters, `Colors.green` the value of
that variable), and a C++ model's colour (a map entry such as
`{ "dot", colorHex(...) }` or a read-only QColor property), judged by its
literal value or, where the check cannot read it, to be shaded with
ThemeKit.legibleIn in the view.

A fade of white or black (white at 35 %, black at 42 %) is a colour meant
for one ground: on the theme's surfaces it is judged in each theme by the
branch that theme takes (`theme.isLight ? black at 40 % : white at 40 %`),
and in a view of its own dark colours it must read at least on black.

usage: check-label-contrast.py [root ...]   (default: Sources and Pkg of the checkout)
"""

import importlib.util
import os
import re
import sys

MINIMUM_CONTRAST = 4.5
MARK_CONTRAST = 3.5
# The elements and bindings that draw a mark in a colour: an icon's glyph.
MARK_TYPES = {"SymbolIcon"}
MARK_BINDINGS = ("symbolColor", "icon.color")
# A fade on a condition of these names marks an item that takes no input
# (disabled, not available, not yet built), which may fade.
INACTIVE = re.compile(r"(?:\b|(?<=[a-z]))(?:[eE]nabled|[dD]isabled|[aA]vailable|[uU]navailable|comingSoon)\b")
LABEL_TYPES = {"Text", "Label", "GradientText", "SymbolIcon", "PlainControlText"}
# SVG colour names the views use; any other name is left unjudged.
NAMED = {
    "white": (1, 1, 1), "black": (0, 0, 0), "red": (1, 0, 0), "green": (0, 128 / 255, 0), "blue": (0, 0, 1),
    "gray": (128 / 255,) * 3, "grey": (128 / 255,) * 3, "orange": (1, 165 / 255, 0), "yellow": (1, 1, 0),
    "purple": (128 / 255, 0, 128 / 255), "pink": (1, 192 / 255, 203 / 255), "cyan": (0, 1, 1),
}
STRING = re.compile(r'"([^"\\\n]*)"|\'([^\'\\\n]*)\'')
HEX = re.compile(r"#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$")
DECLARATION = re.compile(r"^\s*(?:(?:readonly|required|default)\s+)*property\s+[\w.<>]+\s+(\w+)\s*:\s*(.+?)\s*$", re.M)
# What a view names its accents and its theme's accent by.
ACCENT = re.compile(r"dotColor|\bhighlight\b|palette\.highlight|accent", re.I)
# The theme's text inks, chosen for its surfaces.
THEME_INK = re.compile(r"textPrimary|textBody|textSecondary|\bprimary\b|\bsecondary\b|palette\.(?:text|buttonText|windowText)\b")
THEMED = re.compile(r"\btheme\b|ThemeEnvironment|\bpalette\.")
THEME_PRESENT = re.compile(r"\(?\s*[\w.]*\btheme\s*\)?")
CALL = re.compile(r"[\w.]+\((.*)\)")
RGBA_CALL = re.compile(r"Qt\.rgba\((.*)\)")
NUMBER_LITERAL = re.compile(r"(?<![\w.])\d*\.?\d+(?![\w.])")
# A .js file a QML file imports by its path, and what a script holds.
JS_IMPORT = re.compile(r'^\s*import\s+"([^"]+\.js)"\s+as\s+(\w+)', re.M)
JS_MODULE_IMPORT = re.compile(r"^\s*\.import\s+[\w.]+\s+[\d.]+\s+as\s+(\w+)", re.M)
JS_VARIABLE = re.compile(r"^var\s+(\w+)\s*=\s*(.+?)\s*;?\s*$", re.M)
JS_FUNCTION = re.compile(r"^function\s+(\w+)\s*\(([^)]*)\)\s*\{(.*?)^\}", re.M | re.S)
JS_RETURN = re.compile(r"\breturn\s+(.+?)\s*$", re.M)
SCRIPTS = {}
BLACK = (0.0, 0.0, 0.0, 1.0)
# A colour a C++ model makes: a map entry of a colour, or a QColor property.
CXX_MAP_COLOUR = re.compile(r'\{\s*"(\w+)",\s*((?:[^{}]|\{[^{}]*\})*?(?:colorHex\(|QColor\b|toQColor\(|"#[0-9a-fA-F]{6}")[^{}]*?)\}')
CXX_COLOUR_PROPERTY = re.compile(r"Q_PROPERTY\(QColor\s+(\w+)\s+([^)]*)\)")
# Where a view reads a model's value: `modelData.dot`, `model.pillColor`.
MODEL_READ = re.compile(r"(?:modelData|model|entry|row|item|accessory|[a-z]\w*Model|[a-z]\w*VM)\.(\w+)")
PALETTE_PAIRS = (("palette.highlightedText", "palette.highlight"), ("palette.buttonText", "palette.button"))
# Texts that are read (a label, a read-only field of a result): a glyph is
# recognised, and left to the rules for grounds of their own.
TEXT_TYPES = (LABEL_TYPES - {"SymbolIcon"}) | {"TextEdit", "TextInput", "TextField", "TextArea"}
# The theme tokens a label's surfaces are made of, by their name in
# KivTheme's ThemeMode.cpp, which the check reads so that it judges the
# colours the program draws.
THEME_SOURCE = os.path.join("Pkg", "KivTheme", "Sources", "KivTheme", "ThemeMode.cpp")
THEME_HEADER = os.path.join("Pkg", "KivTheme", "Sources", "KivTheme", "Theme.h")
THEME_ROLES = os.path.join("Pkg", "KivTheme", "Sources", "KivTheme", "Theme.cpp")
# A colour the theme gives QML, as a view reads it: `theme.dotColor`,
# `card.theme.cardStroke`, `sheetTheme.dotColor`.
THEME_COLOUR = re.compile(r"[tT]heme\.(\w+)\b")
# The colour roles of the checkout's theme, by the name QML reads them by:
# {name: (use, {theme display name: (r, g, b, a)} or None)}; check() sets it.
ROLES = {}
# The roles Theme.h gives as a list of colours (a gradient's stops), which a
# single colour takes by index: a list given whole leaves it at its default.
LIST_ROLES = set()
THEME_TOKENS = {"content": "contentBackground", "sheet": "sheetBackground", "canvas": "canvasBackground",
                "opaque": "opaqueBackground", "sidebar": "sidebarBackground", "sidebarTint": "sidebarTint",
                "contentTint": "contentTint", "bar": "barBackground", "card": "cardBackground",
                "input": "inputBackground", "accent": "dotColor"}
TOKEN_VALUE = re.compile(r"(kWhite|kBlack|kClear|grey\(([\d.]+)\)|rgb\(([\d.]+),\s*([\d.]+),\s*([\d.]+)\))(?:\.withOpacity\(([\d.]+)\))?")


def token_value(text):
    """(r, g, b, a) of a token as ThemeMode.cpp spells it: `grey(0.14)`,
    `rgb(0.94, 0.94, 0.96).withOpacity(0.55)`, `kClear`."""
    match = TOKEN_VALUE.fullmatch(text.strip())
    if not match:
        return None
    name, level, red, green, blue, opacity = match.groups()
    base = {"kWhite": (1.0, 1.0, 1.0, 1.0), "kBlack": (0.0, 0.0, 0.0, 1.0), "kClear": (0.0, 0.0, 0.0, 0.0)}.get(name)
    if level is not None:
        base = (float(level),) * 3 + (1.0,)
    elif red is not None:
        base = (float(red), float(green), float(blue), 1.0)
    return base[:3] + (base[3] * (float(opacity) if opacity else 1.0),)


def read_themes(source):
    """{display name: {token: (r, g, b, a)}} from ThemeMode.cpp's `source`,
    or an error naming what it could not read."""
    names = re.search(r"displayName\(ThemeMode mode\)\s*\{\s*return byMode<[^>]+>\(mode,\s*([^;]*)\);", source)
    if not names:
        return None, "ThemeMode.cpp's displayName is not a byMode of the modes' names"
    modes = [name.strip().strip('"') for name in split_arguments(names.group(1))]
    themes = {mode: {} for mode in modes}
    for token, function in THEME_TOKENS.items():
        body = re.search(r"Rgba " + function + r"\(ThemeMode mode\)\s*\{\s*return byMode\(mode,\s*(.*?)\);\s*\}", source, re.S)
        values = [token_value(value) for value in split_arguments(body.group(1))] if body else []
        if len(values) != len(modes) or None in values:
            return None, f"ThemeMode.cpp's {function} is not a byMode of kWhite, kBlack, kClear, grey() or rgb() (with .withOpacity()) for each mode; write it so, or teach this check its form"
        for mode, value in zip(modes, values):
            themes[mode][token] = value
    return themes, None


def by_mode_values(source, function):
    """The values of a `byMode` token function of ThemeMode.cpp, or None."""
    body = re.search(r"Rgba " + function + r"\(ThemeMode mode\)\s*\{\s*return byMode\(mode,\s*(.*?)\);\s*\}", source, re.S)
    values = [token_value(value) for value in split_arguments(body.group(1))] if body else []
    return values if values and None not in values else None


def read_roles(header, table, source, modes):
    """{QML name: (use, {mode: (r, g, b, a)} or None)} of every colour
    property Theme.h gives QML, by the use Theme.cpp's table names for it,
    or an error naming the colour it cannot judge."""
    uses = dict(re.findall(r'\{\s*"(\w+)",\s*ColourUse::(\w+)\s*\}', table))
    roles = {}
    for kind, name, reader in re.findall(r"Q_PROPERTY\((QColor|QVariantList)\s+(\w+)\s+READ\s+(\w+)", header):
        if name not in uses:
            return None, f"Theme.h's colour {name} has no use in Theme.cpp's table of colour roles; say what it is drawn as"
        values = None
        if kind == "QColor":
            function = re.search(r"QColor " + reader + r"\(\) const \{ return toQColor\((?:theme::)?(\w+)\(m_mode\)\); \}", header)
            found = by_mode_values(source, function.group(1)) if function else None
            if found and len(found) == len(modes):
                values = dict(zip(modes, found))
        if values is None and uses[name] != "text" and kind == "QColor":
            return None, f"Theme.h's colour {name} is not read from a byMode of kWhite, kBlack, kClear, grey() or rgb() in ThemeMode.cpp; write it so, or teach this check its form"
        roles[name] = (uses[name], values)
        if kind == "QVariantList":
            roles[name + "[]"] = ("list", None)
    return roles, None


def checkout_themes(here):
    """The themes of the checkout this script lies in, or an error; its
    colour roles go into ROLES."""
    def read(name):
        with open(os.path.join(here, "..", name), encoding="utf-8") as file:
            return file.read()
    source = read(THEME_SOURCE)
    themes, error = read_themes(source)
    if error:
        return themes, error
    roles, error = read_roles(read(THEME_HEADER), read(THEME_ROLES), source, list(themes))
    if error:
        return None, error
    ROLES.clear()
    LIST_ROLES.clear()
    LIST_ROLES.update(name[:-2] for name in roles if name.endswith("[]"))
    ROLES.update({name: role for name, role in roles.items() if not name.endswith("[]")})
    return themes, None


def load_scanner(here):
    """The plain-text guard's QML scanner: one reading of QML for both."""
    sys.dont_write_bytecode = True
    found = importlib.util.spec_from_file_location("check_plain_text", os.path.join(here, "check-plain-text.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def hex_colour(text):
    match = HEX.match(text)
    if not match:
        return None
    digits = match.group(1)
    if len(digits) == 3:
        digits = "".join(c * 2 for c in digits)
    alpha = 1.0
    if len(digits) == 8:
        alpha, digits = int(digits[:2], 16) / 255, digits[2:]
    return tuple(int(digits[i:i + 2], 16) / 255 for i in (0, 2, 4)) + (alpha,)


def split_condition(expression):
    """(condition, then, otherwise) of a top-level `a ? b : c`, or None."""
    depth, question, nested = 0, -1, 0
    for at, c in enumerate(expression):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth or c not in "?:":
            continue
        elif c == "?":
            if question < 0:
                question = at
            else:
                nested += 1
        elif question >= 0:
            if nested:
                nested -= 1
                continue
            return expression[:question].strip(), expression[question + 1:at].strip(), expression[at + 1:].strip()
    if question >= 0:
        # The rest of the condition is on the lines below, which the
        # binding's text does not hold: judge the branch it shows.
        return expression[:question].strip(), expression[question + 1:].strip(), ""
    return None


def unwrapped(expression):
    """`expression` without brackets around the whole of it."""
    expression = expression.strip()
    while expression.startswith("(") and expression.endswith(")"):
        depth = 0
        for at, c in enumerate(expression):
            depth += c == "("
            depth -= c == ")"
            if depth == 0 and at < len(expression) - 1:
                return expression
        expression = expression[1:-1].strip()
    return expression


def lightness_test(condition):
    """True where `condition` holds on a light theme and not on a dark one
    (`theme.isLight`, `mode === "white"`), False for its negation, None for
    a condition of something else."""
    condition = unwrapped(condition)
    negated = condition.startswith("!") and not condition.startswith("!=")
    if negated:
        condition = unwrapped(condition[1:])
    condition = re.sub(r"^[\w.]*\btheme\s*&&\s*", "", condition)
    if re.fullmatch(r"[\w.]*\b(?:isLight|light|lightTheme)", condition):
        return not negated
    mode = re.fullmatch(r'[\w.]*\b(?:mode|themeMode)\s*(===|==|!==|!=)\s*"white"', condition)
    if mode:
        return (mode.group(1) in ("===", "==")) != negated
    return None


def branches(expression, light=None):
    """The values a condition can give, its conditions left out:
    `a ? b : c ? d : e` gives b, d and e, and `a || b` gives a and b. With
    `light` (True on a light theme, False on a dark one), a condition on the
    theme's lightness gives only the branch that theme takes."""
    expression = unwrapped(expression)
    parts = split_condition(expression)
    if parts is not None and THEME_PRESENT.fullmatch(parts[0]):
        # `theme ? theme.dotColor : "#0a84ff"`: the fallback draws only
        # before a theme is set, which no window shows.
        return branches(parts[1], light)
    if parts is not None and re.fullmatch(r"([\w.]+)\.length\s*>\s*0", parts[0].strip()) and parts[1].startswith(parts[0].split(".length")[0].strip() + "["):
        # `theme.textPrimary.length > 0 ? theme.textPrimary[0] : "white"`:
        # the theme's lists are never empty.
        return branches(parts[1], light)
    if parts is not None and light is not None and lightness_test(parts[0]) is not None:
        return branches(parts[1] if lightness_test(parts[0]) == light else parts[2], light)
    if parts is not None:
        return branches(parts[1], light) + branches(parts[2], light)
    alternatives = split_top_level(expression, "||")
    if len(alternatives) > 1:
        return [branch for alternative in alternatives for branch in branches(alternative, light)]
    return [expression.strip()] if expression.strip() else []


def split_top_level(text, separator):
    """`text` split at each `separator` outside brackets."""
    parts, depth, start, at = [], 0, 0, 0
    while at < len(text):
        c = text[at]
        depth += c in "([{"
        depth -= c in ")]}"
        if depth == 0 and text.startswith(separator, at):
            parts.append(text[start:at])
            at += len(separator)
            start = at
            continue
        at += 1
    return parts + [text[start:]]


def condition_key(condition):
    """A condition as both sides of a binding name it: `row.selected` and
    `selected` are one state."""
    return re.sub(r"\b(?:parent|root|row|tile|card|view|panel|sheet|chip|segment|modelData|model)\.", "", condition).replace(" ", "")


def split_arguments(text):
    """A call's arguments, split at the commas outside brackets."""
    return split_top_level(text, ",")


def is_tint(branch):
    """A colour call whose last argument is a small alpha, or a choice of
    small alphas: Qt.rgba(accent.r, accent.g, accent.b, 0.1),
    faded(accent, selected ? 0.12 : 0.06)."""
    call = CALL.fullmatch(branch)
    if not call or not call.group(1).strip():
        return False
    alpha = split_arguments(call.group(1))[-1]
    alphas = NUMBER_LITERAL.findall(alpha)
    return bool(alphas) and all(float(value) < 0.5 for value in alphas) and not re.search(r"[A-Za-z_]\w*\s*\(", alpha)


class Colour:
    """What an expression can make a colour: the literal colours of its
    branches, and what else has a say in it (a theme's accent or text ink,
    a binding the check cannot follow)."""

    def __init__(self, expression, declarations, depth=0, light=None):
        self.expression = expression
        self.declarations = declarations
        self.depth = depth
        self.light = light
        self.literals = []  # (r, g, b, a)
        self.bound = False
        self.ink = "inkOn" in expression or "legibleIn" in expression
        self.accent = False
        self.theme_accent = False  # the theme's own accent, dotColor
        self.theme_ink = False
        self.roles = {}  # the theme's colours of a use other than text, at the alpha drawn
        self.text_roles = set()  # the theme's text inks it names
        self.cxx = []  # where a C++ model makes it, in a form the check cannot read
        self.faint = []  # its literals faint enough to be a wash, were it a ground
        for branch in branches(expression, light):
            self.add(branch, declarations, depth)

    def in_lightness(self, light):
        """The colour as a theme of that lightness draws it."""
        return Colour(self.expression, self.declarations, self.depth, light)

    def greys(self):
        """Its fixed fades of white, black or grey: a white at 35 % meant for
        a dark ground, or a black at 40 % for a light one."""
        return [colour for colour in self.literals if colour not in self.hues() and colour[3] < 1] + self.faint

    def add(self, branch, declarations, depth):
        if is_tint(branch):
            # A faint wash of a colour over what lies behind it, as a ground;
            # as a label's ink, a faint fade of it.
            rgba = RGBA_CALL.fullmatch(branch)
            arguments = split_arguments(rgba.group(1)) if rgba else []
            if len(arguments) == 4 and all(NUMBER_LITERAL.fullmatch(argument.strip()) for argument in arguments[:3]):
                alphas = [float(n) for n in NUMBER_LITERAL.findall(arguments[3])]
                self.faint.append(tuple(float(argument) for argument in arguments[:3]) + (max(alphas),))
            return
        rgba = RGBA_CALL.fullmatch(branch)
        if rgba:
            self.add_rgba(split_arguments(rgba.group(1)), declarations, depth)
            return
        string = STRING.fullmatch(branch)
        if string:
            text = (string.group(1) if string.group(1) is not None else string.group(2)).strip()
            if text == "transparent":
                return
            colour = NAMED[text.lower()] + (1.0,) if text.lower() in NAMED else hex_colour(text)
            if colour:
                self.literals.append(colour)
            else:
                self.bound = True
            return
        name = branch.split("[")[0].strip()
        last = name.split(".")[-1]
        if re.fullmatch(r"[A-Za-z_][\w.]*", name) and name.split(".")[0] in declarations and re.match(r"\(?\s*[{\[]", declarations[name.split(".")[0]]):
            # A table of colours, read by key: any of its colours.
            for string in STRING.finditer(declarations[name.split(".")[0]]):
                self.add(string.group(0), declarations, depth + 1)
            return
        if re.fullmatch(r"[A-Za-z_][\w.]*", name) and last in declarations and depth < 4:
            inner = Colour(declarations[last], declarations, depth + 1, self.light)
            self.literals += inner.literals
            self.bound |= inner.bound
            self.ink |= inner.ink
            self.accent |= inner.accent
            self.theme_accent |= inner.theme_accent
            self.theme_ink |= inner.theme_ink
            self.roles.update(inner.roles)
            self.text_roles |= inner.text_roles
            self.cxx += inner.cxx
            self.faint += inner.faint
            return
        model_read = MODEL_READ.fullmatch(name)
        if model_read and model_read.group(1) in MODEL_COLOURS.made and not THEME_COLOUR.search(branch):
            for where, literals in MODEL_COLOURS.made[model_read.group(1)]:
                if literals:
                    self.literals += literals
                else:
                    self.cxx.append(where)
            return
        role = THEME_COLOUR.search(branch)
        if role and role.group(1) in ROLES and ROLES[role.group(1)][1]:
            if ROLES[role.group(1)][0] == "text":
                self.text_roles.add(role.group(1))
            else:
                self.roles[role.group(1)] = 1.0
        if ACCENT.search(branch):
            self.accent = True
            self.theme_accent |= "dotColor" in branch
        elif THEME_INK.search(branch):
            self.theme_ink = True
        else:
            self.bound = True

    def add_rgba(self, arguments, declarations, depth):
        """Qt.rgba of numbers, or of another colour's channels
        (Qt.rgba(tone.r, tone.g, tone.b, 0.85)), at the most opaque alpha
        it takes."""
        if len(arguments) != 4:
            self.bound = True
            return
        alphas = [float(n) for n in NUMBER_LITERAL.findall(arguments[3])]
        alpha_name = arguments[3].strip().split(".")[-1]
        if not alphas and alpha_name in declarations:
            alphas = [float(n) for n in NUMBER_LITERAL.findall(declarations[alpha_name])]
        alpha = max(alphas) if alphas else 1.0
        if all(NUMBER_LITERAL.fullmatch(argument.strip()) for argument in arguments[:3]):
            self.literals.append(tuple(float(argument) for argument in arguments[:3]) + (alpha,))
            return
        sources = {re.sub(r"\.[rgb]$", "", argument.strip()) for argument in arguments[:3]}
        if len(sources) != 1 or not all(re.search(r"\.[rgb]$", argument.strip()) for argument in arguments[:3]):
            self.bound = True
            return
        inner = Colour(sources.pop(), declarations, depth + 1, self.light)
        self.literals += [colour[:3] + (alpha,) for colour in inner.literals]
        self.bound |= inner.bound
        self.accent |= inner.accent and alpha >= 0.5
        self.theme_accent |= inner.theme_accent and alpha >= 0.5
        self.theme_ink |= inner.theme_ink
        self.cxx += inner.cxx
        if alpha >= 0.5:
            self.roles.update({name: alpha for name in inner.roles})

    def fixed(self):
        return bool(self.literals) and not self.bound and not self.ink and not self.accent and not self.theme_ink

    def hues(self):
        """The colours of a hue of its own (a blue, a red) among its
        literals, opaque enough to tell: greys are the theme's."""
        def hued(r, g, b, a):
            return a >= 0.5 and max(r, g, b) > 0 and (max(r, g, b) - min(r, g, b)) / max(r, g, b) >= 0.3
        return [colour for colour in self.literals if hued(*colour)]

    def coloured(self):
        """An accent, or a fill of a hue of its own, opaque enough to be the
        label's ground: grey surfaces are the theme's."""
        return self.accent or bool(self.hues())


def luminance(rgb):
    def linear(c):
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb[:3]
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(one, other):
    a, b = luminance(one), luminance(other)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def blend(ink, fill):
    """A translucent ink as it shows on its fill."""
    alpha = ink[3]
    return tuple(alpha * i + (1 - alpha) * f for i, f in zip(ink[:3], fill[:3]))


def over(top, ground):
    return blend(top, ground) + (1.0,)


def theme_surfaces(tokens):
    """The opaque colours a theme's views are drawn on: its window ground,
    each translucent surface over it, a plain control's fill, and a card or
    field over those."""
    ground = tokens["content"][:3] + (1.0,)
    # A plain control's fill: the sheet tinted a tenth with the theme's text
    # ink (black on a light sheet, white on a dark one), which the controls'
    # style draws as a gradient from that grey to one a quarter lighter.
    ink = (0.0, 0.0, 0.0) if luminance(tokens["sheet"]) > 0.5 else (1.0, 1.0, 1.0)
    control = over(ink + (0.1,), tokens["sheet"])
    control_top = tuple(min(1.0, channel * 1.24) for channel in control[:3]) + (1.0,)
    grounds = [ground, tokens["sheet"], tokens["canvas"], control, control_top] + [over(tokens[name], ground) for name in ("opaque", "sidebar", "sidebarTint", "contentTint", "bar")]
    return grounds + [over(tokens[layer], below) for below in grounds for layer in ("card", "input")]


def mark_grounds(tokens):
    """The grounds a mark is drawn on: each surface, and each under a
    selected row's wash of the accent (a fifth of it)."""
    surfaces = theme_surfaces(tokens)
    wash = tokens["accent"][:3] + (0.2,)
    return surfaces + [over(wash, surface) for surface in surfaces]


def inks_in(label, name, tokens, mark=False):
    """The colours `label` may take in the theme `name`, each with what it
    is: a fixed hue, the accent, or another colour of the theme."""
    inks = [] if mark else [(colour, "a fixed hue") for colour in label.hues()]
    light = luminance(tokens["sheet"]) > 0.5
    inks += [(colour, "a fixed " + ("black" if max(colour[:3]) < 0.5 else "white") + " or grey") for colour in label.in_lightness(light).greys()]
    if label.theme_accent and "dotColor" not in label.roles:
        inks.append((tokens["accent"], "the theme's accent"))
    for role, alpha in label.roles.items():
        value = ROLES[role][1][name]
        inks.append((value[:3] + (value[3] * alpha,), f"the theme's {role}"))
    return inks


def faded_theme_inks(label, name, tokens):
    """The theme's text inks `label` names, for judging under a fade: the
    secondary ink by its value, any other at the least stop of the primary."""
    inks = [(ROLES[role][1][name], f"the theme's {role}") for role in label.text_roles if ROLES[role][1]]
    if label.theme_ink and not inks:
        primary = (0.0, 0.0, 0.0) if luminance(tokens["sheet"]) > 0.5 else (1.0, 1.0, 1.0)
        inks.append((primary + (0.78,), "the theme's text ink"))
    return inks


def judge_on_surfaces(label, themes, fade=1.0, mark=False, lines=()):
    """Why a text (or, with `mark`, an icon) `label` drawn on the theme's own
    surfaces at `fade` of its opacity does not read on them in some theme,
    or None."""
    if label.ink:
        return None
    minimum = MARK_CONTRAST if mark else MINIMUM_CONTRAST
    if label.cxx:
        return f"is a colour a C++ model makes ({label.cxx[0]}), in a form this check cannot judge on every theme; take ThemeKit.legibleIn(theme.mode, colour)"
    worst = None
    for name, tokens in themes.items():
        inks = inks_in(label, name, tokens, mark) + (faded_theme_inks(label, name, tokens) if fade < 1 else [])
        grounds = mark_grounds(tokens) if mark else theme_surfaces(tokens)
        for ink, what in inks:
            ink = ink[:3] + (ink[3] * fade,)
            for surface in grounds:
                reads = contrast(blend(ink, surface), surface)
                if worst is None or reads < worst[0]:
                    worst = (reads, name, what)
    if worst is None or worst[0] >= minimum:
        return None
    reads, name, what = worst
    faded = f" at an opacity of {fade:.2f}" if fade < 1 else ""
    if fade < 1 and lines:
        faded += " (opacity on line " + ", ".join(str(line) for line in lines) + ")"
    if mark:
        return f"is a mark in {what}{faded}, {reads:.2f}:1 on the {name} theme's surfaces (at least {MARK_CONTRAST}:1); take the theme's accent or text ink at full opacity, or ThemeKit.legibleIn(theme.mode, colour)"
    if fade < 1 and what.startswith("the theme's text"):
        return f"is {what}{faded}, {reads:.2f}:1 on the {name} theme's surfaces; draw it at full opacity"
    if what == "a fixed hue":
        return f"is a fixed hue on the theme's surfaces{faded}, {reads:.2f}:1 on the {name} theme's; take ThemeKit.legibleIn(theme.mode, colour)"
    if what.startswith("a fixed"):
        return f"is {what} meant for one ground{faded}, {reads:.2f}:1 on the {name} theme's surfaces; take a text ink of the theme (textPrimary[0], textSecondary)"
    return f"is {what}{faded} on its own surfaces, {reads:.2f}:1 in the {name} theme; take a text ink of the theme"


def fade_of(element):
    """How far the element's own opacity and its ancestors' fade what it
    draws, at the least each takes; a fade while disabled is left out."""
    return fade_and_lines(element)[0]


def fade_and_lines(element):
    """The fade of `element` and the lines of the opacities that make it."""
    fade, lines, node = 1.0, [], element
    while node is not None:
        binding = node.bindings.get("opacity")
        if binding and not INACTIVE.search(binding[1]):
            # An opacity of 0 hides the item (a fade's start, a state that
            # takes it away): what shows is the item at its other opacities.
            values = [float(branch) for branch in branches(binding[1]) if NUMBER_LITERAL.fullmatch(branch) and float(branch) > 0]
            if values and min(values) < 1:
                fade *= max(0.0, min(values))
                lines.append(binding[0])
        node = node.parent
    return fade, lines


def judge_colours(label, ground):
    """Why `label` does not read on `ground`, or None."""
    if label.ink or not ground.coloured():
        return None
    if label.fixed() and ground.fixed():
        opaque = [fill for fill in ground.literals if fill[3] >= 0.5]
        worst = min(contrast(blend(ink, fill), fill) for ink in label.literals for fill in opaque)
        if worst < MINIMUM_CONTRAST:
            return f"reads {worst:.2f}:1 on its fill (at least {MINIMUM_CONTRAST}:1); take ThemeKit.inkOn(fill) or a fill it reads on"
        return None
    if label.fixed() or (label.theme_ink and not label.bound):
        what = "a fixed colour" if label.fixed() else "a theme's text ink"
        on = "an accent that differs from theme to theme" if ground.accent else "a coloured fill"
        return f"is {what} on {on}; take ThemeKit.inkOn(fill)"
    return None


def judge(label, ground, colour):
    """Why the label expression does not read on the ground expression: a
    label and a ground that turn on one condition are paired branch by
    branch (white while selected, on the accent while selected)."""
    label_parts, ground_parts = split_condition(label), split_condition(ground)
    if label_parts and ground_parts and condition_key(label_parts[0]) == condition_key(ground_parts[0]):
        return judge(label_parts[1], ground_parts[1], colour) or judge(label_parts[2], ground_parts[2], colour)
    return judge_colours(colour(label), colour(ground))


class ModelColours:
    """The colours C++ models make for QML, by the name QML reads them by:
    a map entry (`{ "dot", colorHex(...) }`) or a read-only QColor
    property. {name: [(where, colour literals or None)]}."""

    def __init__(self, roots):
        self.made = {}
        for root in roots:
            for folder, _, names in os.walk(root):
                for name in names:
                    if name.endswith((".cpp", ".h")) and not os.path.join(folder, name).endswith(THEME_HEADER):
                        self.read(os.path.join(folder, name))

    def read(self, path):
        with open(path, encoding="utf-8", errors="replace") as file:
            source = file.read()
        for match in CXX_MAP_COLOUR.finditer(source):
            line = source.count("\n", 0, match.start()) + 1
            literals = [hex_colour(value) for value in re.findall(r'"(#[0-9a-fA-F]{6})"', match.group(2))]
            self.made.setdefault(match.group(1), []).append((f"{path}:{line}", literals or None))
        for match in CXX_COLOUR_PROPERTY.finditer(source):
            if not re.search(r"\b(?:WRITE|MEMBER)\b", match.group(2)):
                line = source.count("\n", 0, match.start()) + 1
                self.made.setdefault(match.group(1), []).append((f"{path}:{line}", None))


MODEL_COLOURS = ModelColours([])


class Script:
    """A JavaScript file a QML file imports: its `var`s and its functions'
    parameters and returned expressions, so that a label bound to
    `Colors.status(theme, word)` or `Colors.green` is judged by the colours
    the script makes."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as file:
            source = re.sub(r"//[^\n]*", "", file.read())
        self.variables = dict(JS_VARIABLE.findall(source))
        self.functions = {}
        for name, parameters, body in JS_FUNCTION.findall(source):
            names = [parameter.strip() for parameter in parameters.split(",") if parameter.strip()]
            self.functions[name] = (names, [returned.strip().rstrip(";") for returned in JS_RETURN.findall(body)])
        self.imports = {alias for alias in JS_MODULE_IMPORT.findall(source)}


def scripts_of(qml):
    """{qualifier: Script} of the .js files `qml` imports by a path."""
    scripts = {}
    for path, qualifier in JS_IMPORT.findall("\n".join(qml.source_lines)):
        full = os.path.join(os.path.dirname(qml.path), path)
        if os.path.exists(full):
            scripts[qualifier] = SCRIPTS.setdefault(os.path.abspath(full), Script(full))
    return scripts


def expand_scripts(expression, scripts, depth=0):
    """`expression` with each use of an imported script's colour written
    out: a variable as its value, a call as a choice of what it returns
    (every return a branch), its arguments put for its parameters."""
    if not scripts or depth > 4:
        return expression
    names = "|".join(re.escape(qualifier) for qualifier in scripts)
    pattern = re.compile(r"(?<![\w.])(" + names + r")\.(\w+)")
    out, at = [], 0
    for match in pattern.finditer(expression):
        if match.start() < at:
            continue
        script, name = scripts[match.group(1)], match.group(2)
        end, arguments = match.end(), None
        if end < len(expression) and expression[end] == "(":
            depth_, close = 0, end
            while close < len(expression):
                depth_ += expression[close] == "("
                depth_ -= expression[close] == ")"
                if depth_ == 0:
                    break
                close += 1
            arguments, end = split_arguments(expression[end + 1:close]), close + 1
        if arguments is not None and name in script.functions:
            parameters, returned = script.functions[name]
            values = []
            for value in returned:
                for parameter, argument in zip(parameters, arguments):
                    value = re.sub(r"(?<![\w.])" + re.escape(parameter) + r"\b", "(" + argument.strip() + ")", value)
                values.append(own_names(value, script, match.group(1)))
            text = "(" + " : ".join(f"scriptBranch ? {value}" for value in values[:-1]) + (" : " if len(values) > 1 else "") + values[-1] + ")" if values else expression[match.start():end]
        elif arguments is None and name in script.variables:
            text = "(" + own_names(script.variables[name], script, match.group(1)) + ")"
        else:
            continue
        out.append(expression[at:match.start()])
        out.append(expand_scripts(text, scripts, depth + 1))
        at = end
    out.append(expression[at:])
    return "".join(out)


def own_names(value, script, qualifier):
    """A script's own variables and functions named as the QML names them."""
    own = set(script.variables) | set(script.functions)
    return re.sub(r"(?<![\w.])(" + "|".join(re.escape(name) for name in own) + r")\b", qualifier + r".\1", value) if own else value


class Tree:
    def __init__(self, qml):
        self.qml = qml
        self.children = {}
        for element in qml.elements:
            self.children.setdefault(id(element.parent), []).append(element)
        source = "\n".join(qml.source_lines)
        self.scripts = scripts_of(qml)
        self.declarations = {name: expand_scripts(expression, self.scripts) for name, expression in DECLARATION.findall(source)}
        # A view that never reads the theme and writes in a fixed near-white
        # draws on a dark ground of its own (onboarding's card, World's
        # globe); any other lies on the theme's surfaces.
        code = "\n".join(line for line in qml.source_lines if not line.lstrip().startswith("//"))
        self.themed = bool(THEMED.search(code)) or not self.writes_in_white()

    def colour(self, expression):
        return Colour(expand_scripts(expression, self.scripts), self.declarations)

    def writes_in_white(self):
        for element in self.qml.elements:
            binding = element.bindings.get("color")
            if binding and element.type_name.split(".")[-1] in TEXT_TYPES:
                if any(min(colour[:3]) > 0.8 and colour[3] >= 0.3 for colour in self.colour(binding[1]).literals):
                    return True
        return False

    def background_of(self, element):
        binding = element.bindings.get("background")
        if not binding:
            return None
        return next((child for child in self.children.get(id(element), []) if child.line == binding[0]), None)

    def fill_of(self, element):
        """The colour `element` fills itself with, or None: a Rectangle's
        colour or each stop of its gradient, or a window's colour."""
        base = element.type_name.split(".")[-1]
        if base == "Rectangle" and "color" not in element.bindings:
            stops = [stop.bindings["color"][1] for gradient in self.children.get(id(element), []) if gradient.type_name.split(".")[-1] == "Gradient"
                     for stop in self.children.get(id(gradient), []) if "color" in stop.bindings]
            # A gradient that fades to a wash lets what lies behind it show.
            fill = self.colour(" || ".join(stops)) if stops and not any(is_tint(unwrapped(stop)) for stop in stops) else None
            return fill if fill and (fill.literals or fill.accent or fill.bound or fill.theme_ink) else None
        if not (base == "Rectangle" or (element.is_root and base.endswith("Window"))) or "color" not in element.bindings:
            return None
        fill = self.colour(element.bindings["color"][1])
        return fill if fill.literals or fill.accent or fill.bound or fill.theme_ink else None

    def ground_of(self, label):
        node = label
        while node.parent is not None:
            parent = node.parent
            siblings = self.children.get(id(parent), [])
            for sibling in reversed(siblings[:siblings.index(node)] if node in siblings else []):
                if sibling.bindings.get("anchors.fill", (0, ""))[1] == "parent" and self.fill_of(sibling):
                    return sibling, self.fill_of(sibling)
            if self.fill_of(parent):
                return parent, self.fill_of(parent)
            background = self.background_of(parent)
            if background is not None and background is not node and self.fill_of(background):
                return background, self.fill_of(background)
            node = parent
        return None, None


class LabelKinds:
    """The label type each element's type comes down to: a file's inline
    component (`component PlainButton: Text`) or a QML file of the tree
    whose root is a label takes that label's colour as its own."""

    def __init__(self, files):
        self.roots = {}
        for qml in files:
            if qml.elements and qml.elements[0].is_root:
                self.roots.setdefault(os.path.splitext(os.path.basename(qml.path))[0], qml.elements[0].type_name)

    def base(self, qml, type_name, seen=()):
        name = type_name.split(".")[-1]
        if name in LABEL_TYPES | TEXT_TYPES or name in seen:
            return name
        inner = qml.components[name].type_name if name in qml.components else self.roots.get(name)
        return self.base(qml, inner, seen + (name,)) if inner else name


def check(roots, scanner, themes):
    report = {"checked": 0, "failures": []}
    MODEL_COLOURS.__init__(roots)
    SCRIPTS.clear()
    files = [scanner.scan(path) for path in scanner.qml_files(roots)]
    kinds = LabelKinds(files)
    for qml in files:
        path = qml.path
        tree = Tree(qml)
        for element in qml.elements:
            if tree.themed and "palette.buttonText" in element.bindings and "palette.button" not in element.bindings:
                # A flat button's label, drawn on what lies behind it.
                report["checked"] += 1
                line, expression = element.bindings["palette.buttonText"]
                why = judge_on_surfaces(tree.colour(expression), themes)
                if why:
                    report["failures"].append(f"{path}:{line}: palette.buttonText {expression} {why}")
            for ink_name, ground_name in PALETTE_PAIRS:
                if ink_name in element.bindings and ground_name in element.bindings:
                    report["checked"] += 1
                    why = judge(element.bindings[ink_name][1], element.bindings[ground_name][1], tree.colour)
                    if why:
                        report["failures"].append(f"{path}:{element.bindings[ink_name][0]}: {ink_name} {why}")
            for binding in MARK_BINDINGS:
                if binding in element.bindings and tree.themed:
                    holder, ground = tree.ground_of(element)
                    if ground is not None and (ground.coloured() or ground.fixed()):
                        continue
                    report["checked"] += 1
                    line, expression = element.bindings[binding]
                    why = judge_on_surfaces(tree.colour(expression), themes, fade_of(element), mark=True, lines=fade_and_lines(element)[1])
                    if why:
                        report["failures"].append(f"{path}:{line}: the {binding} {expression} {why}")
            base = kinds.base(qml, element.type_name)
            colour_name = "colors" if base == "GradientText" else "color"
            if base not in LABEL_TYPES | TEXT_TYPES or colour_name not in element.bindings:
                continue
            holder, ground = tree.ground_of(element)
            line, expression = element.bindings[colour_name]
            whole_list = re.search(r"[tT]heme\.(\w+)\s*$", expression)
            if colour_name == "color" and whole_list and whole_list.group(1) in LIST_ROLES:
                report["checked"] += 1
                report["failures"].append(f"{path}:{line}: the {base}'s colour {expression} is the theme's list of {whole_list.group(1)} colours, which leaves the label at its default; take one of them ({whole_list.group(1)}[0])")
                continue
            if ground is not None and ground.theme_ink and not (ground.coloured() or ground.fixed()):
                # A pill filled with the theme's text ink, its label in the
                # theme's ground: the theme's own pair, inverted.
                continue
            if ground is None and not tree.themed and base in TEXT_TYPES:
                # On a dark ground of its own, found in another file: a fade of
                # white that does not read even on black reads on none.
                report["checked"] += 1
                faded = [ink for ink in tree.colour(expression).greys() if min(ink[:3]) > 0.8]
                worst = min((contrast(blend(ink[:3] + (ink[3] * fade_of(element),), BLACK), BLACK) for ink in faded), default=None)
                if worst is not None and worst < MINIMUM_CONTRAST:
                    report["failures"].append(f"{path}:{line}: the {base}'s colour {expression} is a fade of white that reads {worst:.2f}:1 even on black; draw it at a higher opacity or take a text ink of the theme")
                continue
            if ground is None or not (ground.coloured() or ground.fixed()):
                if base in TEXT_TYPES and tree.themed:
                    report["checked"] += 1
                    why = judge_on_surfaces(tree.colour(expression), themes, fade_of(element), lines=fade_and_lines(element)[1])
                    if why:
                        report["failures"].append(f"{path}:{line}: the {base}'s colour {expression} {why}")
                elif base in MARK_TYPES and tree.themed:
                    report["checked"] += 1
                    why = judge_on_surfaces(tree.colour(expression), themes, fade_of(element), mark=True, lines=fade_and_lines(element)[1])
                    if why:
                        report["failures"].append(f"{path}:{line}: the {base}'s colour {expression} {why}")
                continue
            report["checked"] += 1
            why = judge(expression, ground.expression, tree.colour)
            if why:
                report["failures"].append(f"{path}:{line}: the {base}'s colour {expression} {why} ({ground.expression}, line {holder.line})")
    return report


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    roots = argv[1:] or [os.path.join(here, "..", "Sources"), os.path.join(here, "..", "Pkg")]
    themes, error = checkout_themes(here)
    if error:
        print(error, file=sys.stderr)
        return 2
    report = check([os.path.relpath(root) for root in roots], load_scanner(here), themes)
    for failure in report["failures"]:
        print(failure, file=sys.stderr)
    print(f"{report['checked']} labels checked against their grounds")
    if report["failures"]:
        print(f"{len(report['failures'])} labels could fade on their ground", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
