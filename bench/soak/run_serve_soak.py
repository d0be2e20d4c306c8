#!/usr/bin/env python3
"""Soak of `tovalis-cli serve`: continuous acquisition on a simulated NanoVNA-H4 at the
instrument's own pace, for a long time, with a script reading the traces now and then.

Usage: run_serve_soak.py TOVALIS_CLI [SECONDS (default 600)]

Reports the server's resident memory after the first minute and at the end, and how much its
log (standard error, info level as `serve` writes it by default) grew after the first minute.
Goals: memory growth at most 4 MiB, log growth at most 1 MiB over ten minutes.
"""
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLI = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
POINT_TIME = "0.00693"  # a NanoVNA-H4 at its default bandwidth: 0.7 s per 101 points


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def query(sock, text):
    sock.sendall((text + "\n").encode())
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("server closed the connection")
        reply += chunk
    return reply.decode().rstrip("\n")


def main():
    sim = subprocess.Popen([CLI, "simulate", "--device", "nanovna-h4", "--dut", "rlc:30,1u,100p",
                            "--point-time", POINT_TIME], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    log = tempfile.NamedTemporaryFile(prefix="serve-soak-", suffix=".log", delete=False)
    server = subprocess.Popen([CLI, "serve", "--port", port, "--scpi-port", "0"], stderr=log)
    try:
        scpi_port = None
        deadline = time.monotonic() + 30
        while scpi_port is None and time.monotonic() < deadline:
            with open(log.name) as f:
                m = re.search(r"Listening on port (\d+)", f.read())
            scpi_port = int(m.group(1)) if m else None
            time.sleep(0.1)
        assert scpi_port, "serve did not listen"
        sock = socket.create_connection(("127.0.0.1", scpi_port))
        query(sock, ":VNA:FREQ:START 1M;STOP 30M;:VNA:ACQ:POINTS 404;*OPC?")
        started = time.monotonic()
        baseline = None
        passes = 0
        while time.monotonic() - started < SECONDS:
            if query(sock, ":VNA:ACQ:FIN?") == "TRUE":
                data = query(sock, ":VNA:TRAC:DATA? S11")
                assert data.count("[") == 404, "incomplete trace"
                passes += 1
            # After the first minute (half the run for a short one): start-up is over.
            if baseline is None and time.monotonic() - started >= min(60.0, SECONDS / 2):
                baseline = (rss_kib(server.pid), _size(log.name))
            time.sleep(1.0)
        end = (rss_kib(server.pid), _size(log.name))
        sock.close()
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)
    minutes = SECONDS / 60
    print(f"soak: {minutes:.1f} min, {passes} traces read")
    print(f"memory after warm-up: {baseline[0] / 1024:.1f} MiB, at the end: {end[0] / 1024:.1f} MiB, "
          f"growth {(end[0] - baseline[0]) / 1024:.2f} MiB (goal <= 4 MiB)")
    print(f"log after warm-up: {baseline[1]} bytes, at the end: {end[1]} bytes, "
          f"growth {(end[1] - baseline[1]) / 1024:.1f} KiB (goal <= 1024 KiB)")


def _size(path):
    with open(path, "rb") as f:
        f.seek(0, 2)
        return f.tell()


if __name__ == "__main__":
    main()
