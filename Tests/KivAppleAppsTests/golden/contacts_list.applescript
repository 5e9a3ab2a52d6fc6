tell application "Contacts"
    set out to ""
    set peopleList to people
    set total to count of peopleList
    if total > 200 then set total to 200
    repeat with i from 1 to total
        set p to item i of peopleList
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
        set pemail to ""
        try
            set pemail to value of (first email of p whose label is "work" or label is "home" or label is missing value)
            if pemail is missing value then set pemail to ""
        end try
        set pphone to ""
        try
            set pphone to value of (first phone of p whose label is "mobile" or label is "iPhone" or label is "work" or label is "home" or label is missing value)
            if pphone is missing value then set pphone to ""
        end try
        set out to out & (id of p) & "" & fname & " " & lname & "" & pemail & "" & pphone & ""
    end repeat
    return out
end tell
