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
    set out to ""
    repeat with c in (every calendar)
        try
            set evs to (every event of c whose start date ≥ _start and start date ≤ _end)
            repeat with e in evs
                set out to out & (uid of e) & "" & (summary of e) & "" & (location of e as text) & "" & (description of e as text) & "" & ((start date of e) as «class isot» as string) & "" & ((end date of e) as «class isot» as string) & "" & (name of c) & "" & (allday event of e as text) & ""
            end repeat
        end try
    end repeat
    return out
end tell
