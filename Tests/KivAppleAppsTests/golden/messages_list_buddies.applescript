tell application "Messages"
    set out to ""
    try
        set targetService to 1st service whose service type = iMessage
        repeat with b in (every buddy of targetService)
            set bName to ""
            try
                set bName to (full name of b)
            end try
            set out to out & (handle of b) & "" & bName & "" & "iMessage" & ""
        end repeat
    end try
    return out
end tell
