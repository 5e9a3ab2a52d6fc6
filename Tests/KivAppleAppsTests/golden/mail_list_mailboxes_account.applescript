tell application "Mail"
    set out to ""
    repeat with mb in (every mailbox of account "Work \"A\"")
        try
            set acctName to (name of (account of mb))
        on error
            set acctName to ""
        end try
        set out to out & (name of mb) & "" & acctName & "" & (unread count of mb) & ""
    end repeat
    return out
end tell
