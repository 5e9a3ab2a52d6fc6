tell application "Mail"
    set m to (first message of mailbox "INBOX" whose id is "812")
    set replyMsg to reply m 
    tell replyMsg
        set content to "Thanks" & return & content
    end tell
    set visible of replyMsg to true
end tell
