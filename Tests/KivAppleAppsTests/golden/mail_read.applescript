tell application "Mail"
    set m to (first message of mailbox "INBOX" whose id is "812")
    set toAddrs to ""
    try
        repeat with r in (to recipients of m)
            set toAddrs to toAddrs & (address of r) & ","
        end repeat
    end try
    set ccAddrs to ""
    try
        repeat with r in (cc recipients of m)
            set ccAddrs to ccAddrs & (address of r) & ","
        end repeat
    end try
    set bccAddrs to ""
    try
        repeat with r in (bcc recipients of m)
            set bccAddrs to bccAddrs & (address of r) & ","
        end repeat
    end try
    set attList to ""
    try
        repeat with att in (mail attachments of m)
            set attList to attList & (name of att) & ","
        end repeat
    end try
    try
        set acct to name of (account of mailbox of m)
    on error
        set acct to ""
    end try
    set body to "<KIV-EMAIL-BODY>" & (content of m) & "</KIV-EMAIL-BODY>"
    
    return (id of m as text) & "" & (subject of m) & "" & (sender of m) & "" & toAddrs & "" & ccAddrs & "" & bccAddrs & "" & ((date received of m) as «class isot» as string) & "" & ((date sent of m) as «class isot» as string) & "" & body & "" & (read status of m as text) & "" & (name of mailbox of m) & "" & acct & "" & attList
end tell
