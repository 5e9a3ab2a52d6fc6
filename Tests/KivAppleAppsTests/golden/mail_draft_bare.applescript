tell application "Mail"
    set newMsg to make new outgoing message with properties {subject:"Hi", content:"", visible:false}
    tell newMsg
        
        make new to recipient at end of to recipients with properties {address:"a@x"}
        
    end tell
    set visible of newMsg to true
end tell
