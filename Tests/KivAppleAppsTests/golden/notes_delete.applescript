tell application "Notes"
    try
        set n to (first note whose id is "x-coredata://1")
    on error
        return "not found"
    end try
    delete n
    return "found"
end tell
