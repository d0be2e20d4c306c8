#!/usr/bin/env python3
"""PyVISA, with its pure-Python backend, drives the SCPI server as a LibreVNA script would.

Argument: the fixture server, which prints its port and serves a backend whose S11 is known
(the same formula as below) until its standard input closes.
"""
import subprocess
import sys
import time

import pyvisa


def expected_s11(start, stop, points):
    """The fixture's pass: points spread evenly, S11 a parabola around the centre."""
    centre = (start + stop) // 2
    out = []
    for i in range(points):
        f = start + (stop - start) * i // (points - 1)
        x = (f - centre) / 1e6
        out.append((f, 0.1 + x * x * 1e-3, -0.05 * x))
    return out


def parse_trace(text):
    entries = text[1:-1].split("],[")
    return [(int(f), float(re), float(im)) for f, re, im in (e.split(",") for e in entries)]


def main():
    server = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                                write_termination="\n", timeout=10000)

        assert inst.query("*IDN?") == "Tovalis,NanoVNA-H4,/dev/ttyACM0,0.3.7", inst.query("*IDN?")
        assert inst.query("*ESR?") == "0"

        # Set up, one single sweep, poll until it is done, read the trace.
        inst.write(":VNA:ACQ:SINGLE TRUE")
        inst.write(":VNA:FREQuency:START 1M;STOP 2.01MHz")
        inst.write(":VNA:ACQ:POINTS 202")
        deadline = time.monotonic() + 60
        while inst.query(":VNA:ACQ:FIN?") != "TRUE":
            assert time.monotonic() < deadline, "the sweep did not finish"
            time.sleep(0.01)
        assert inst.query(":VNA:ACQ:RUN?") == "FALSE"
        points = int(inst.query(":VNA:ACQ:POINTS?"))
        start = int(inst.query(":VNA:FREQ:START?"))
        stop = int(inst.query(":VNA:FREQ:STOP?"))
        assert (points, start, stop) == (202, 1000000, 2010000), (points, start, stop)
        trace = parse_trace(inst.query(":VNA:TRACe:DATA? S11"))
        assert trace == expected_s11(start, stop, points), "S11 differs from the fixture's"
        re, im = (float(v) for v in inst.query(":VNA:TRAC:AT? S11 1005000").split(","))
        assert abs(re - trace[0][1]) < 1e-3 and abs(im - trace[0][2]) < 1e-3

        # *OPC? waits for the pass a change starts.
        assert inst.query(":VNA:ACQ:POINTS 101;*OPC?") == "1"
        assert inst.query(":VNA:ACQ:FIN?") == "TRUE"

        # Errors: no reply, a bit in the event status register.
        inst.write("BOGUS:COMMAND 1")
        inst.write(":VNA:TRAC:DATA? S99")
        inst.write(":VNA:FREQ:SPAN -1")
        assert inst.query("*ESR?") == "48"
        inst.write_raw(b"\xff\xfe\x00\n")
        assert inst.query("*ESR?") == "32"

        # The Touchstone file: its lines up to the empty one.
        inst.write(":VNA:TRAC:TOUCHSTONE? S11")
        lines = list(iter(inst.read, ""))
        assert lines[0] == "# HZ S RI R 50" and len(lines) == 1 + 101, lines[:3]
        assert inst.query("*IDN?").startswith("Tovalis,")

        # A second client takes over; the first is let go.
        second = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                                  write_termination="\n", timeout=10000)
        assert second.query(":VNA:TRAC:LIST?") == "S11,S21"
        second.close()
        inst.close()
        rm.close()
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    print("PyVISA drove the SCPI server")


if __name__ == "__main__":
    main()
