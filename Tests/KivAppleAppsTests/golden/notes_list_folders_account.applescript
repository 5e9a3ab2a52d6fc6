tell application "Notes"
    set out to ""
    repeat with f in (every folder of account "iCloud")
        try
            set acctName to name of (account of f)
        on error
            set acctName to ""
        end try
        set out to out & (id of f) & "" & (name of f) & "" & acctName & ""
    end repeat
    return out
end tell
