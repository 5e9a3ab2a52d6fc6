tell application "Notes"
    tell default account
        set newFolder to make new folder with properties {name:"Trips"}
        return id of newFolder
    end tell
end tell
