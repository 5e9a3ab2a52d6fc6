tell application "Contacts"
    set newPerson to make new person with properties {first name:"Ann", last name:"", organization:""}
    save
    return id of newPerson
end tell
