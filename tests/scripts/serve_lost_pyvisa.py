#!/usr/bin/env python3
"""A pulled cable under `tovalis-cli serve`, as a PyVISA script (pure-Python backend) sees it.

Argument: tovalis-cli. The server is given a symlink to a simulated instrument, as udev names a
USB serial port. The simulator is stopped mid-run, in continuous and in single mode: the script
must see the device-dependent error (bit 8 of *ESR?), FIN? FALSE, empty traces, "Not connected",
and *OPC? return. Another simulator, measuring another device, then appears under the same name:
acquisition resumes by itself (continuous) or on :DEV:CONN (single), and the traces are the new
instrument's.
"""
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pyvisa

CLI = sys.argv[1]
# The NanoVNA-H4's own pace: 101 points take about 0.7 s, so a run is under way when the cable goes.
POINT_TIME = "0.007"


def gamma(f, r, l, c):
    w = 2 * math.pi * f
    z = r + 1j * w * l + 1 / (1j * w * c)
    return (z - 50) / (z + 50)


FIRST = ("rlc:30,1u,100p", (30.0, 1e-6, 100e-12))
SECOND = ("rlc:75,2u,50p", (75.0, 2e-6, 50e-12))


class Simulator:
    def __init__(self, dut):
        self.proc = subprocess.Popen([CLI, "simulate", "--device", "nanovna-h4", "--dut", dut,
                                      "--point-time", POINT_TIME],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = self.proc.stdout.readline().strip()
        assert self.port.startswith("/dev/"), self.port

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)


class Link:
    """The instrument's name: a symlink that a replugged instrument points elsewhere."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "ttyVNA")

    def point_at(self, target):
        fresh = self.path + ".new"
        if os.path.lexists(fresh):
            os.remove(fresh)
        os.symlink(target, fresh)
        os.replace(fresh, self.path)


class Server:
    def __init__(self, device_port):
        self.proc = subprocess.Popen([CLI, "serve", "--port", device_port, "--scpi-port", "0"],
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
        status = self.proc.wait(timeout=30)
        self.reader.join(timeout=5)
        return status

    def text(self):
        return "".join(self.log)


def until(what, check, seconds=60):
    deadline = time.monotonic() + seconds
    while not check():
        assert time.monotonic() < deadline, what
        time.sleep(0.05)


def trace_matches(inst, values):
    text = inst.query(":VNA:TRAC:DATA? S11")
    if not text:
        return False
    points = [e.split(",") for e in text[1:-1].split("],[")]
    worst = max(abs(complex(float(a), float(b)) - gamma(int(f), *values)) for f, a, b in points)
    return worst < 1e-5


def expect_lost(inst):
    # *OPC? must not wait for a pass that cannot come.
    started = time.monotonic()
    assert inst.query("*OPC?") == "1"
    assert time.monotonic() - started < 5
    assert int(inst.query("*ESR?")) & 8, "no device-dependent error"
    assert inst.query(":VNA:ACQ:FIN?") == "FALSE"
    assert inst.query(":VNA:TRAC:DATA? S11") == ""
    assert inst.query(":DEV:CONN?") == "Not connected"
    assert inst.query(":VNA:ACQ:RUN?") == "FALSE"


def main():
    rm = pyvisa.ResourceManager("@py")
    folder = tempfile.mkdtemp()
    link = Link(folder)
    sims = [Simulator(FIRST[0])]
    link.point_at(sims[0].port)
    server = Server(link.path)
    try:
        inst = rm.open_resource(f"TCPIP::127.0.0.1::{server.port}::SOCKET", read_termination="\n",
                                write_termination="\n", timeout=20000)
        assert inst.query(":DEV:CONN?") == link.path
        inst.write(":VNA:FREQ:START 10M;STOP 20M;:VNA:ACQ:POINTS 101")
        until("no pass of the first instrument", lambda: inst.query(":VNA:ACQ:FIN?") == "TRUE")
        assert trace_matches(inst, FIRST[1])

        # Continuous: the cable goes mid-run.
        until("no run under way", lambda: inst.query(":VNA:ACQ:RUN?") == "TRUE")
        sims[0].close()
        until("the loss was not noticed", lambda: inst.query(":DEV:CONN?") == "Not connected", 30)
        expect_lost(inst)

        # The instrument comes back under the same name: a new pass without a command.
        sims.append(Simulator(SECOND[0]))
        link.point_at(sims[1].port)
        until("acquisition did not resume", lambda: inst.query(":VNA:ACQ:FIN?") == "TRUE")
        assert inst.query(":DEV:CONN?") == link.path
        assert trace_matches(inst, SECOND[1]), "the traces are not the new instrument's"
        assert inst.query("*ESR?") == "0"

        # Single mode: the cable goes while the single pass is measured.
        inst.write(":VNA:ACQ:SINGLE TRUE")
        until("single mode did not settle", lambda: inst.query(":VNA:ACQ:RUN?") == "FALSE")
        inst.write(":VNA:ACQ:POINTS 303")
        until("no single pass under way", lambda: inst.query(":VNA:ACQ:RUN?") == "TRUE", 10)
        sims[1].close()
        until("the loss was not noticed", lambda: inst.query(":DEV:CONN?") == "Not connected", 30)
        expect_lost(inst)

        # Back again; :DEV:CONN without a name connects it at once and measures the pass.
        sims.append(Simulator(FIRST[0]))
        link.point_at(sims[2].port)
        inst.write(":DEV:CONN")
        assert inst.query(":DEV:CONN?") == link.path
        assert inst.query(":VNA:ACQ:RUN;*OPC?") == "1"
        assert inst.query(":VNA:ACQ:FIN?") == "TRUE"
        assert trace_matches(inst, FIRST[1])
        inst.close()
    finally:
        status = server.stop()
        for sim in sims:
            sim.close()
        rm.close()
    log = server.text()
    assert status == 0, (status, log)
    assert "Instrument lost" in log, log
    assert "Reconnected to NanoVNA-H4 on " + link.path in log, log
    # Events, not traffic: a try every second while the cable was out is not logged each time.
    assert log.count("Instrument not back on") <= 2, log
    print("serve survived a pulled cable, twice")


if __name__ == "__main__":
    main()
