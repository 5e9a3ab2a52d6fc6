tell application "Calendar"
    set out to ""
    repeat with c in (every calendar)
        set out to out & (name of c) & "" & (writable of c as text) & ""
    end repeat
    return out
end tell
