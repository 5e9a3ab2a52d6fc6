tell application "Mail"
    set m to (first message of mailbox "INBOX" whose id is "812")
    move m to mailbox "Archive" of account "Work"
end tell
