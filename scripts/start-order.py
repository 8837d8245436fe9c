#!/usr/bin/env python3
"""Writes the engine's start-up order: the functions of QorEngine73 that run
from its exec until it has answered a control's connect request and been
shut down, one symbol name a line, sorted by name: what matters is that
they lie together, and a sorted list changes only where the start-up did.

The release link places these functions side by side at the front of the
engine's code (engine/CMakeLists.txt), so that a start touches a few pages
of code instead of one or two in each 64 KB of the 4 MB the engine holds:
each page of code first touched is a fault, and the system maps 64 KB
around it. A function missing from the list (one added since it was made)
is only placed with the rest of the code; a name that no longer exists is
passed over. Run it again after changes to the start-up and commit the
list it writes.

The engine runs under valgrind's callgrind, in private run and
preferences folders, as a control starts it (QORVIEW_SHOW_STATE=7).

Usage: scripts/start-order.py BUILD_DIR [OUT]
  BUILD_DIR  a release build holding engine/QorEngine73
  OUT        the list to write (default engine/start-order.txt beside this
             script's checkout)
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

CONNECT, SHUTDOWN = 1, 255  # the control's requests (qor_common/memory/osengcodes.h)


def request(sock, code):
    # A request frame: frame kind 1, the request code, no record bytes.
    sock.send(struct.pack("<III", 1, code, 0))
    try:
        sock.recv(1 << 16)
    except OSError:
        pass  # the engine may close the connection as it ends


def profile_start(engine, run, config, profile, log_path):
    """One start under callgrind in the given run and preferences folders:
    the engine comes up, answers a connect and is shut down."""
    env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=config, QORVIEW_SHOW_STATE="7")
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
               "--dump-instr=no", "--demangle=no", "--compress-strings=no",
               "--compress-pos=no", engine]
    with open(log_path, "w") as log:
        proc = subprocess.Popen(command, env=env, stdout=log, stderr=log)
    path = os.path.join(run, "qorview", "QorView3Class")
    deadline = time.monotonic() + 120
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        try:
            sock.connect(path)
            break
        except OSError:
            sock.close()
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                sys.exit("start-order: the engine did not come up (see %s)" % log_path)
            time.sleep(0.05)
    request(sock, CONNECT)
    request(sock, SHUTDOWN)
    sock.close()
    if proc.wait(timeout=120) != 0:
        sys.exit("start-order: the engine ended with status %d (see %s)" % (proc.returncode, log_path))


def engine_functions(profile, engine, seen, order):
    """Appends the functions of the engine's own object named in a callgrind
    profile, in the order the profile first names them."""
    current_object = None
    with open(profile) as f:
        for line in f:
            if line.startswith("ob="):
                current_object = line[3:].strip()
            elif line.startswith("fn=") and current_object == engine:
                name = line[3:].strip()
                # Code without a symbol (the lazy-binding stubs) shows as
                # its address: nothing the link could place.
                if name and not name.startswith("0x") and name not in seen:
                    seen.add(name)
                    order.append(name)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    engine = os.path.realpath(os.path.join(sys.argv[1], "engine", "QorEngine73"))
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, "engine", "start-order.txt")
    if shutil.which("valgrind") is None:
        sys.exit("start-order: needs valgrind")
    folder = tempfile.mkdtemp(prefix="qorstartorder")
    seen, order = set(), []
    try:
        config = os.path.join(folder, "config")
        os.mkdir(config, 0o700)
        # The first start of a fresh preferences folder writes the default
        # preferences, the second reads them: both ways are kept.
        for i in range(2):
            run = os.path.join(folder, "run%d" % i)
            os.mkdir(run, 0o700)
            profile = os.path.join(folder, "profile%d" % i)
            profile_start(engine, run, config, profile, os.path.join(folder, "engine%d.log" % i))
            engine_functions(profile, engine, seen, order)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    with open(out, "w") as f:
        f.write("".join(name + "\n" for name in sorted(order)))
    print("start-order: %d functions written to %s" % (len(order), out))


if __name__ == "__main__":
    main()
