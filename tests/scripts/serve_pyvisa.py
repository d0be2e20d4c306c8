#!/usr/bin/env python3
"""PyVISA, with its pure-Python backend, drives `tovalis-cli serve` on each simulated family.

Argument: tovalis-cli. Each family is simulated with a series RLC whose S11 is known exactly;
a script sets up a single sweep, polls FIN?, reads the trace and compares it with the device.
On one family also: the error bits, garbage, an over-long line, a second client, and the
start-up failures (no instrument, TCP port taken).
"""
import math
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pyvisa

CLI = sys.argv[1]
FAMILIES = {  # simulate --device: the name *IDN? gives
    "nanovna": "NanoVNA",
    "nanovna-h": "NanoVNA-H",
    "nanovna-h4": "NanoVNA-H4",
    "nanovna-f": "NanoVNA-F",
    "avna": "AVNA",
    "v2": "NanoVNA-V2",
}
R, L, C = 30.0, 1e-6, 100e-12
DUT = "rlc:30,1u,100p"


def gamma(f):
    w = 2 * math.pi * f
    z = R + 1j * w * L + 1 / (1j * w * C)
    return (z - 50) / (z + 50)


class Simulator:
    def __init__(self, family):
        self.proc = subprocess.Popen([CLI, "simulate", "--device", family, "--dut", DUT],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = self.proc.stdout.readline().strip()
        assert self.port.startswith("/dev/"), self.port

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)


class Server:
    """tovalis-cli serve on a free TCP port; its log is collected as it is written."""

    def __init__(self, device_port, *extra):
        self.proc = subprocess.Popen([CLI, "serve", "--port", device_port, "--scpi-port", "0", *extra],
                                     stderr=subprocess.PIPE, text=True)
        self.log = []
        self.port = None
        found = threading.Event()

        def drain():
            for line in self.proc.stderr:
                self.log.append(line)
                m = re.search(r"Listening on port (\d+)", line)
                if m:
                    self.port = int(m.group(1))
                    found.set()
            found.set()

        self.reader = threading.Thread(target=drain, daemon=True)
        self.reader.start()
        found.wait(timeout=30)
        assert self.port, "".join(self.log)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=20)
        self.reader.join(timeout=5)
        return status

    def text(self):
        return "".join(self.log)


def open_client(rm, port):
    return rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                            write_termination="\n", timeout=15000)


def parse_trace(text):
    entries = text[1:-1].split("],[")
    return [(int(f), complex(float(a), float(b))) for f, a, b in (e.split(",") for e in entries)]


def wait_finished(inst, seconds=60):
    deadline = time.monotonic() + seconds
    while inst.query(":VNA:ACQ:FIN?") != "TRUE":
        assert time.monotonic() < deadline, "the sweep did not finish"
        time.sleep(0.02)


def single_sweep(inst, start, stop, points):
    inst.write(":VNA:ACQ:SINGLE TRUE")
    inst.write(f":VNA:FREQuency:START {start};STOP {stop}")
    inst.write(f":VNA:ACQ:POINTS {points}")
    wait_finished(inst)
    assert inst.query(":VNA:ACQ:RUN?") == "FALSE", "single mode ran on"
    return parse_trace(inst.query(":VNA:TRACe:DATA? S11"))


def check_family(rm, family, name):
    print("family", family, flush=True)
    sim = Simulator(family)
    server = Server(sim.port)
    try:
        inst = open_client(rm, server.port)
        idn = inst.query("*IDN?").split(",")
        assert idn[:3] == ["Tovalis", name, sim.port], idn
        assert inst.query(":DEV:CONN?") == sim.port
        # A range inside what the family covers (the AVNA stays below 40 kHz).
        low = int(inst.query(":DEV:INF:LIM:MINF?"))
        high = int(inst.query(":DEV:INF:LIM:MAXF?"))
        wanted = (low + (high - low) // 1000 * 10, low + (high - low) // 1000 * 40)
        trace = single_sweep(inst, *wanted, 202)
        points = int(inst.query(":VNA:ACQ:POINTS?"))
        start = int(inst.query(":VNA:FREQ:START?"))
        stop = int(inst.query(":VNA:FREQ:STOP?"))
        assert (start, stop) == wanted, (family, start, stop, wanted)
        assert len(trace) == points and points > 0, (family, len(trace), points)
        # Segments share the range in steps of whole Hz: the last point may lie up to half a Hz
        # a step past stop, or short of it.
        assert trace[0][0] == start and abs(trace[-1][0] - stop) <= points / 2, (family, trace[-1][0], stop)
        assert all(a[0] < b[0] for a, b in zip(trace, trace[1:])), family
        worst = max(abs(s - gamma(f)) for f, s in trace)
        assert worst < 1e-5, (family, worst)
        assert inst.query("*ESR?") == "0"
        inst.close()
    finally:
        status = server.stop()
        sim.close()
    assert status == 0, (family, status, server.text())
    assert "Closed " + sim.port in server.text(), server.text()


def check_protocol(rm):
    sim = Simulator("nanovna-h4")
    server = Server(sim.port)
    try:
        inst = open_client(rm, server.port)
        # Acquisition runs continuously after connecting.
        assert inst.query(":VNA:ACQ:RUN?") == "TRUE"
        assert inst.query(":VNA:ACQ:SINGLE?") == "FALSE"
        # Coercion: the query answers what is in force.
        inst.write(":VNA:FREQ:START 2M;STOP 4M;:VNA:ACQ:POINTS 150")
        # The nearest the segments make: three of 51 points.
        assert inst.query(":VNA:ACQ:POINTS?") == "153"
        inst.write(":VNA:ACQ:IFBW 777")
        bandwidth = int(inst.query(":VNA:ACQ:IFBW?"))
        assert bandwidth > 0 and bandwidth != 777, bandwidth
        inst.write(":VNA:ACQ:POINTS 101")
        # *OPC? waits for the pass a change starts; its data is the new range.
        inst.write(":VNA:ACQ:SINGLE TRUE")
        assert inst.query(":VNA:FREQ:CENT 10M;SPAN 2M;*OPC?") == "1"
        assert inst.query(":VNA:ACQ:FIN?") == "TRUE"
        trace = parse_trace(inst.query(":VNA:TRAC:DATA? S11"))
        assert (trace[0][0], trace[-1][0]) == (9000000, 11000000), (trace[0][0], trace[-1][0])
        re_, im_ = (float(v) for v in inst.query(":VNA:TRAC:AT? S11 10000000").split(","))
        assert abs(complex(re_, im_) - gamma(10e6)) < 1e-4
        assert inst.query(":VNA:TRAC:AT? S11 50000000") == "NaN,NaN"
        # A change clears FIN? until the next pass.
        inst.write(":VNA:ACQ:POINTS 51;:VNA:ACQ:FIN?")
        assert inst.read() == "FALSE"
        wait_finished(inst)

        # Errors: no reply, a bit in the event status register.
        inst.write("BOGUS:COMMAND 1")
        inst.write(":VNA:TRAC:DATA? S99")
        inst.write(":VNA:FREQ:SPAN -1")
        inst.write(":DEV:MODE SA")
        assert inst.query("*ESR?") == "48"
        assert inst.query("*ESR?") == "0"
        inst.write_raw(b"\xff\xfe\x00garbage\x01\n")
        assert inst.query("*ESR?") == "32"
        inst.write_raw(b":VNA:FREQ:START " + b"1" * (1 << 20) + b"\n")
        assert inst.query("*ESR?") == "32"
        assert inst.query(":VNA:FREQ:START?") == "9000000"

        # A second client takes over; the first is let go.
        second = open_client(rm, server.port)
        assert second.query(":VNA:TRAC:LIST?") == "S11,S21"
        try:
            inst.query("*IDN?")
            raise AssertionError("the first client was still served")
        except (pyvisa.errors.VisaIOError, ConnectionError, OSError):
            pass
        # Disconnecting and connecting the same instrument again.
        second.write(":DEV:DISC")
        assert second.query(":DEV:CONN?") == "Not connected"
        second.write(":VNA:ACQ:RUN")
        assert second.query("*ESR?") == "16"
        second.write(":DEV:CONN")
        assert second.query(":DEV:CONN?") == sim.port
        assert second.query(":VNA:ACQ:SINGLE TRUE;:VNA:ACQ:RUN;*OPC?") == "1"
        assert second.query(":VNA:ACQ:FIN?") == "TRUE"
        second.close()
    finally:
        status = server.stop()
        sim.close()
    assert status == 0, (status, server.text())
    assert "Listening on port" in server.text()


def check_limits(rm):
    """--limits: the last completed sweep against the file's lines, PASS or FAIL."""
    import json
    import os
    import tempfile
    folder = tempfile.mkdtemp()
    files = {}
    # Around the resonance at 15.9 MHz the return loss lies between -12.0 and -11.5 dB.
    for name, value in (("pass", -1), ("fail", -11.8)):
        files[name] = os.path.join(folder, name + ".json")
        with open(files[name], "w") as f:
            json.dump({"limits": [{"readout": "returnloss",
                                   "upper": [{"start": "15.5M", "stop": "16.5M", "value": value}]}]}, f)
    broken = os.path.join(folder, "broken.json")
    with open(broken, "w") as f:
        f.write('{"limits": [')
    sim = Simulator("nanovna-h4")
    try:
        run = subprocess.run([CLI, "serve", "--port", sim.port, "--scpi-port", "0", "--limits", broken],
                             capture_output=True, text=True, timeout=30)
        assert run.returncode == 1 and "broken.json" in run.stderr, run
        for name, verdict in (("pass", "PASS"), ("fail", "FAIL")):
            server = Server(sim.port, "--limits", files[name])
            try:
                inst = open_client(rm, server.port)
                single_sweep(inst, 15500000, 16500000, 101)
                assert inst.query(":VNA:ACQ:LIM?") == verdict, name
                assert inst.query("*ESR?") == "0"
                inst.close()
            finally:
                server.stop()
        # Without lines the query is an execution error, not an answer.
        server = Server(sim.port)
        try:
            inst = open_client(rm, server.port)
            inst.write(":VNA:ACQ:LIM?")
            assert inst.query("*ESR?") == "16"
            inst.close()
        finally:
            server.stop()
    finally:
        sim.close()


def check_startup_failures():
    run = subprocess.run([CLI, "serve", "--port", "/dev/nonexistent-tty", "--scpi-port", "0"],
                         capture_output=True, text=True, timeout=30)
    assert run.returncode == 1 and "tovalis-cli:" in run.stderr, run
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    sim = Simulator("nanovna-h4")
    try:
        run = subprocess.run([CLI, "serve", "--port", sim.port, "--scpi-port", str(taken.getsockname()[1])],
                             capture_output=True, text=True, timeout=30)
        assert run.returncode == 1 and "Cannot listen" in run.stderr, run
    finally:
        taken.close()
        sim.close()


def main():
    rm = pyvisa.ResourceManager("@py")
    try:
        check_startup_failures()
        check_protocol(rm)
        check_limits(rm)
        for family, name in FAMILIES.items():
            check_family(rm, family, name)
    finally:
        rm.close()
    print("PyVISA drove tovalis-cli serve on every family")


if __name__ == "__main__":
    main()
