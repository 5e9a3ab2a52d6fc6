tell application "Reminders"
    tell list "Home"
        set newRem to make new reminder with properties {name:"Pay rent", body:"bank"}
        set _due to current date
            set day of _due to 1
            set year of _due to 2025
            set month of _due to 7
            set day of _due to 4
            set hours of _due to 8
            set minutes of _due to 5
            set seconds of _due to 9
        set due date of newRem to _due
        return id of newRem
    end tell
end tell
