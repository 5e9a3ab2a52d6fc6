tell application "Contacts"
    try
        set p to (first person whose id is "ABC:ABPerson")
    on error
        return "not found"
    end try
    delete p
    save
    return "found"
end tell
