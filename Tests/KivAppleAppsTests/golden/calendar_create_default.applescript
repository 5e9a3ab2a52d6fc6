tell application "Calendar"
    set _start to current date
        set day of _start to 1
        set year of _start to 2025
        set month of _start to 3
        set day of _start to 4
        set hours of _start to 9
        set minutes of _start to 30
        set seconds of _start to 0
    set _end to current date
        set day of _end to 1
        set year of _end to 2025
        set month of _end to 3
        set day of _end to 4
        set hours of _end to 23
        set minutes of _end to 59
        set seconds of _end to 59
    tell (first calendar whose writable is true)
        set newEv to make new event with properties {summary:"Standup", start date:_start, end date:_end, location:"", description:"", allday event:false}
    end tell
    return uid of newEv
end tell
