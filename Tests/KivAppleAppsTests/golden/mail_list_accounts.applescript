tell application "Mail"
    set acc to name of every account
    set AppleScript's text item delimiters to ""
    set out to acc as text
    set AppleScript's text item delimiters to ""
    return out
end tell
