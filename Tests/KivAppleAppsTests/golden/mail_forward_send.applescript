tell application "Mail"
    set m to (first message of mailbox "INBOX" whose id is "812")
    set fwdMsg to forward m
    tell fwdMsg
        if "FYI" is not "" then
            set content to "FYI" & return & return & content
        end if
        make new to recipient at end of to recipients with properties {address:"a@x"}
                make new to recipient at end of to recipients with properties {address:"b@y"}
    end tell
    send fwdMsg
end tell
