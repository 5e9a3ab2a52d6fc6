tell application "Contacts"
    set p to (first person whose id is "ABC:ABPerson")
    set fname to ""
    try
        set fname to (first name of p)
        if fname is missing value then set fname to ""
    end try
    set lname to ""
    try
        set lname to (last name of p)
        if lname is missing value then set lname to ""
    end try
    set org to ""
    try
        set org to (organization of p)
        if org is missing value then set org to ""
    end try
    set pnote to ""
    try
        set pnote to (note of p)
        if pnote is missing value then set pnote to ""
    end try
    set emailList to ""
    try
        repeat with e in (emails of p)
            set emailList to emailList & (value of e) & ","
        end repeat
    end try
    set phoneList to ""
    try
        repeat with ph in (phones of p)
            set phoneList to phoneList & (value of ph) & ","
        end repeat
    end try
    return (id of p) & "" & fname & "" & lname & "" & org & "" & emailList & "" & phoneList & "" & pnote
end tell
