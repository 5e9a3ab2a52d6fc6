// Reads an event stream with the eventsource package (the browsers'
// EventSource for Node) until it stops for good, printing one JSON line for
// each connection it opens, each message (with its id) and its end.
//   node eventsource-client.mjs <stream URL>
import { EventSource } from 'eventsource';

const source = new EventSource(process.argv[2]);
const say = (what) => console.log(JSON.stringify(what));
let opened = 0;

source.onopen = () => {
  opened += 1;
  say({ open: opened });
  // A stream it has read to its end served again: that is the replay, and
  // it would go on every few seconds for ever.
  if (opened > 1) {
    source.close();
    process.exit(0);
  }
};
source.onmessage = (event) => say({ id: event.lastEventId, data: JSON.parse(event.data) });
source.onerror = () => {
  if (source.readyState === EventSource.CLOSED) {
    say({ closed: true });
    process.exit(0);
  }
};
