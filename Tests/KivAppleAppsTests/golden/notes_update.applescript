tell application "Notes"
    set n to (first note whose id is "x-coredata://1")
            set body of n to ""
            set name of n to "Packing list"
end tell
