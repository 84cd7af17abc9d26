#!/usr/bin/env python3
"""The far end of qor-live's MIDI tests: another JACK client that plays a controller and a clock.

usage: midi_send.py PORT [cc CHANNEL NUMBER VALUE DELAY | clock BPM SECONDS | flood]

Connects a JACK MIDI output (client "qor-test-sender") to the one input port called PORT (in
any client) and sends, then stays until its standard input closes, so that JACK has carried
everything over before the client goes:
  (nothing)  the messages of SEQUENCE below, at once; the input test expects exactly these, in
             this order (system exclusive is left out on arrival);
  cc         DELAY seconds after connecting, that control change, again every 40 ms until its
             input closes;
  clock      Start, then a clock at BPM for SECONDS (each pulse at its own time from the start, so
             a late one does not shift the rest), then Stop;
  flood      bursts every 10 ms for 1.5 s: hundreds of CC 7 values on channel 1 (and their LSB, CC
             39), running status with no status byte, a stray data byte, a message cut short,
             system exclusive whole and split, an undefined status, note 60 held on and never let
             go; then CC 7 and CC 39 at 0, last, alone.
The other modes wait up to 30 s for PORT to appear, as the program that opens it starts. Prints
one line of what it sent. Exits 2 with one line when no single port matches.
"""
import random
import sys
import threading
import time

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


def matching(out, wanted):
    ports = out.get_ports()
    return ports, [i for i, name in enumerate(ports) if name.split(":", 1)[-1] == wanted]


def connect(out, wanted, wait):
    ports, matches = matching(out, wanted)
    until = time.monotonic() + (30.0 if wait else 0.0)
    while len(matches) != 1 and time.monotonic() < until:
        time.sleep(0.02)
        ports, matches = matching(out, wanted)
    if len(matches) != 1:
        print("midi_send.py: %d JACK MIDI inputs match %r (%s)" % (len(matches), wanted, ", ".join(ports)),
              file=sys.stderr)
        return False
    out.open_port(matches[0], "out")
    return True


def until_input_closes():
    closed = threading.Event()

    def read():
        sys.stdin.read()
        closed.set()

    threading.Thread(target=read, daemon=True).start()
    return closed


def flood(out, closed):
    rng = random.Random(20270105)
    sent = 0
    full = []
    # A full ring buffer inside RtMidi is a warning there, not an error: counted, and the flood goes on.
    out.set_error_callback(lambda kind, text, data: full.append(text))
    # A second for qor-live to be drawing, then a second and a half of flood.
    closed.wait(1.0)
    end = time.monotonic() + 1.5
    while time.monotonic() < end and not closed.is_set():
        burst = []
        for _ in range(100):
            burst.append([0xB0, 7, rng.randrange(128)])
            if rng.random() < 0.2:
                burst.append([0xB0, 39, rng.randrange(128)])
        burst += [
            [7, rng.randrange(128)],            # running status: CC 7 again, no status byte
            [0x45],                             # a stray data byte
            [0xB0, 7],                          # a message cut short by the next
            [0xF0] + [rng.randrange(128) for _ in range(300)] + [0xF7],
            [0xF0, 0x7D, 1], [2, 3, 0xF7],      # system exclusive split in two
            [0xF4], [0xF5, 1],                  # undefined status bytes
            [0xE0, 0, 64], [0xC0, 3],           # pitch bend, a program change
        ]
        for message in burst:
            out.send_message(message)
        sent += len(burst)
        time.sleep(0.01)
    # A note held on, never let go, and the last values alone, after the flood has drained through
    # a JACK period or two (a queue that overflows drops its oldest messages, and the note must
    # be kept).
    time.sleep(0.2)
    for message in ([0x90, 60, 127], [0xB0, 7, 0], [0xB0, 39, 0]):
        out.send_message(message)
    sent += 3
    return "sent %d messages, %d left out by a full buffer" % (sent, len(full))


def main():
    args = sys.argv[1:]
    mode = args[1] if len(args) > 1 else ""
    values = {"": 0, "cc": 4, "clock": 2, "flood": 0}  # the words each mode takes after it
    if not args or mode not in values or len(args) != (1 if mode == "" else 2 + values[mode]):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name="qor-test-sender")
    if not connect(out, args[0], wait=bool(mode)):
        return 2
    closed = until_input_closes()
    if mode == "":
        for message in SEQUENCE:
            out.send_message(message)
        said = "sent %d messages" % len(SEQUENCE)
    elif mode == "cc":
        channel, number, value, delay = int(args[2]), int(args[3]), int(args[4]), float(args[5])
        closed.wait(delay)
        sent = 0
        while not closed.is_set():
            out.send_message([0xB0 | (channel - 1), number, value])
            sent += 1
            closed.wait(0.04)
        said = "sent CC %d = %d %d times" % (number, value, sent)
    elif mode == "clock":
        bpm, seconds = float(args[2]), float(args[3])
        interval = 60.0 / (bpm * 24)
        closed.wait(1.0)  # qor-live drawing before the clock starts
        out.send_message([0xFA])
        start = time.monotonic()
        pulses = int(seconds / interval)
        for k in range(pulses):
            wait = start + k * interval - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            out.send_message([0xF8])
        out.send_message([0xFC])
        said = "sent a clock of %d pulses at %.1f bpm in %.2f s" % (pulses, bpm, time.monotonic() - start)
    else:
        said = flood(out, closed)
    print(said, flush=True)
    closed.wait()
    out.close_port()
    out.delete()
    return 0


if __name__ == "__main__":
    sys.exit(main())
