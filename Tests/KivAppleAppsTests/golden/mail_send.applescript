tell application "Mail"
    set newMsg to make new outgoing message with properties {subject:"Invoice \"March\"", content:"Hello,see attached", visible:false}
    tell newMsg
        set sender to "Work"
        make new to recipient at end of to recipients with properties {address:"a@x"}
                make new to recipient at end of to recipients with properties {address:"b@y"}
                make new cc recipient at end of cc recipients with properties {address:"c@z"}
        make new attachment with properties {file name:POSIX file "/tmp/invoice.pdf"} at after the last paragraph
    end tell
    send newMsg
end tell
