tell application "Reminders"
    set out to ""
    repeat with l in (every list)
        set out to out & (name of l) & ""
    end repeat
    return out
end tell
