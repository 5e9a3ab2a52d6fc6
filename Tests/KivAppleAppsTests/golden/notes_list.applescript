tell application "Notes"
    set out to ""
    repeat with n in (every note of folder "Trips \"2025\"")
        set out to out & (id of n) & "" & (name of n) & "" & ((modification date of n) as «class isot» as string) & "" & "Trips \"2025\"" & ""
    end repeat
    return out
end tell
