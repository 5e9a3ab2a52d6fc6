tell application "Reminders"
    try
        set r to (first reminder whose id is "x-id")
    on error
        return "not found"
    end try
    set completed of r to false
    return "found"
end tell
