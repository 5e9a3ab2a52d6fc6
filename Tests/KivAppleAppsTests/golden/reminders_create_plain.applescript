tell application "Reminders"
    tell default list
        set newRem to make new reminder with properties {name:"Pay rent", body:""}
        return id of newRem
    end tell
end tell
