tell application "Notes"
    set n to (first note whose id is "x-coredata://1")
    try
        set folderName to name of (container of n)
    on error
        set folderName to ""
    end try
    return (id of n) & "" & (name of n) & "" & (body of n) & "" & ((creation date of n) as «class isot» as string) & "" & ((modification date of n) as «class isot» as string) & "" & folderName
end tell
