tell application "Contacts"
    set newPerson to make new person with properties {first name:"Ann", last name:"Lee", organization:""}
    make new email at end of emails of newPerson with properties {value:"a@x", label:"work"}
    make new email at end of emails of newPerson with properties {value:"b@y", label:"work"}
    make new phone at end of phones of newPerson with properties {value:"+1", label:"mobile"}
    save
    return id of newPerson
end tell
