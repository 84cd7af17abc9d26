#!/usr/bin/env python3
"""The far end of qor-live's MIDI test: another JACK client that plays a controller and a clock.

usage: midi_send.py PORT

Connects a JACK MIDI output (client "qor-test-sender") to the one input port called PORT (in
any client), sends the messages below, then stays until its standard input closes, so that JACK
has carried everything over before the client goes. Exits 2 with one line when no single port
matches. The test expects exactly these messages, in this order (system exclusive is left out
on arrival).
"""
import sys

import rtmidi

SEQUENCE = (
    [[0xFA]]                                    # start
    + [[0xB0, 7, 100]]                          # CC 7 on channel 1
    + [[0xB0, 1, 64], [0xB0, 33, 5]]            # a 14-bit pair: CC 1 and its LSB, CC 33
    + [[0x90, 60, 100], [0x90, 60, 0]]          # a note on, then off as a note on at velocity 0
    + [[0xF0, 0x7D, 1, 2, 3, 0xF7]]             # system exclusive
    + [[0xF8]] * 48                             # two beats of clock
    + [[0xFC]]                                  # stop
    + [[0xC9, 5]]                               # program change on channel 10
)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name="qor-test-sender")
    ports = out.get_ports()
    matches = [i for i, name in enumerate(ports) if name.split(":", 1)[-1] == sys.argv[1]]
    if len(matches) != 1:
        print("midi_send.py: %d JACK MIDI inputs match %r (%s)" % (len(matches), sys.argv[1], ", ".join(ports)),
              file=sys.stderr)
        return 2
    out.open_port(matches[0], "out")
    for message in SEQUENCE:
        out.send_message(message)
    print("sent %d messages" % len(SEQUENCE), flush=True)
    sys.stdin.read()
    out.close_port()
    return 0


if __name__ == "__main__":
    sys.exit(main())
