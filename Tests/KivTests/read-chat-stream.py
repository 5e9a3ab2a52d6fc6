# One chat turn read with Python's requests the way its documentation shows
# for a streamed answer, printing each event the moment requests hands it
# over: "event <type>" for the turn's first events, "token <text as JSON>"
# for the reply, then "done", or "error <message>".
#   read-chat-stream.py <chat stream URL> <model> <iter_lines|iter_content>
import json
import sys

import requests


def pieces(response, how):
    if how == "iter_lines":
        yield from response.iter_lines()
        return
    # iter_content(None) hands over whatever arrived, cut anywhere.
    pending = b""
    for piece in response.iter_content(None):
        pending += piece
        *lines, pending = pending.split(b"\n")
        yield from lines
    if pending:
        yield pending


def main():
    url, model, how = sys.argv[1:4]
    body = {"model": model, "messages": [{"role": "user", "content": "Tell me, slowly, how green tea is made."}]}
    with requests.post(url, json=body, stream=True, timeout=120) as response:
        response.raise_for_status()
        for line in pieces(response, how):
            if not line.startswith(b"data: "):
                continue
            event = json.loads(line[len(b"data: "):])
            if event.get("type") == "token":
                print("token", json.dumps(event.get("text", "")), flush=True)
            elif event.get("type") == "error":
                print("error", event.get("message", ""), flush=True)
            elif event.get("type") == "done":
                print("done", flush=True)
            else:
                print("event", event.get("type"), flush=True)


main()
