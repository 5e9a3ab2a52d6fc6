tell application "Calendar"
    repeat with c in (calendar "Work")
        try
            set targetEv to (first event of c whose uid is "E1")
            delete targetEv
            return "found"
        end try
    end repeat
    return "not found"
end tell
