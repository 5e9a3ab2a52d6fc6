tell application "Reminders"
    set out to ""
    tell default list
        repeat with r in ((every reminder whose completed is false))
            set dueStr to ""
            try
                set dueStr to (due date of r) as «class isot» as string
            end try
            set out to out & (id of r) & "" & (name of r) & "" & ((body of r) as text) & "" & dueStr & "" & (completed of r as text) & "" & (name of container of r) & ""
        end repeat
    end tell
    return out
end tell
