tell application "Messages"
    set targetService to 1st service whose service type = SMS
    set targetBuddy to buddy "+14155551234" of targetService
    send "Hi \"you\"see you" to targetBuddy
end tell
