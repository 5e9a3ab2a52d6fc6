#!/bin/sh
# The tests' login shell: the machine's /bin/sh, save that it finds none of
# the coding agents (claude, codex, gemini, aider) the machine may have
# installed. Kiv looks them up with `$SHELL -l -c "command -v NAME"`, and a
# found agent changes where chats and tasks go, so a test that wants one
# names its own stand-in (KIV_CLAUDE_BIN, or a SHELL of its own).
if [ "$#" -eq 3 ] && [ "$1" = "-l" ] && [ "$2" = "-c" ]; then
    case "$3" in
    "command -v claude" | "command -v codex" | "command -v gemini" | "command -v aider") exit 1 ;;
    esac
fi
exec /bin/sh "$@"
