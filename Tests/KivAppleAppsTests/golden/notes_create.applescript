tell application "Notes"
    tell folder "Trips"
        set newNote to make new note with properties {name:"Packing", body:"<div>socks</div>"}
        return id of newNote
    end tell
end tell
