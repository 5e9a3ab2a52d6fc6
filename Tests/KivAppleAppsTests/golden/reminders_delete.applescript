tell application "Reminders"
    try
        set r to (first reminder whose id is "x-id")
    on error
        return "not found"
    end try
    delete r
    return "found"
end tell
