tell application "Mail"
    set theMessages to messages of mailbox "INBOX" whose read status is false
    set msgCount to count of theMessages
    if msgCount > 200 then set msgCount to 200
    set out to ""
    repeat with i from 1 to msgCount
        set m to item i of theMessages
        try
            set acct to name of (account of mailbox of m)
        on error
            set acct to ""
        end try
        set out to out & (id of m as text) & "" & (subject of m) & "" & (sender of m) & "" & ((date received of m) as «class isot» as string) & "" & (read status of m as text) & "" & (name of mailbox of m) & "" & acct & ""
    end repeat
    return out
end tell
