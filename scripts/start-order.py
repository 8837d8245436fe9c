#!/usr/bin/env python3
"""Writes the engine's start-up order: the functions of QorEngine73 that run
from its exec until it has answered a control's connect request and been
shut down, then the variables of the engine that this start reads or
writes, one symbol name a line. Each part is sorted by name: what matters
is that they lie together, and a sorted list changes only where the
start-up did. Variables of a page or more (or named like one) come after
the smaller ones, so that the few bytes a start touches of them do not
spread the others apart.

The release link places these functions side by side at the front of the
engine's code (engine/CMakeLists.txt), so that a start touches a few pages
of code instead of one or two in each 64 KB of the 4 MB the engine holds:
each page of code first touched is a fault, and the system maps 64 KB
around it. The variables likewise go to the front of their section (the
build gives each its own): each page of variables a start writes is a page
the system makes for the process. A name missing from the list (one added
since it was made) is only placed with the rest; a name that no longer
exists is passed over. Run it again after changes to the start-up and
commit the list it writes.

The engine runs under valgrind's callgrind for the functions and under its
lackey, tracing every access to memory, for the variables; each time in
private run and preferences folders, as a control starts it
(QORVIEW_SHOW_STATE=7).

Usage: scripts/start-order.py BUILD_DIR [OUT]
  BUILD_DIR  a release build holding engine/QorEngine73
  OUT        the list to write (default engine/start-order.txt beside this
             script's checkout)
"""
import bisect
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

PAGE = 4096
CONNECT, SHUTDOWN = 1, 255  # the control's requests (qor_common/wire/osengcodes.h)


def request(sock, code):
    # A request frame: frame kind 1, the request code, no record bytes.
    sock.send(struct.pack("<III", 1, code, 0))
    try:
        sock.recv(1 << 16)
    except OSError:
        pass  # the engine may close the connection as it ends


def callgrind(profile):
    return ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
            "--dump-instr=no", "--demangle=no", "--compress-strings=no", "--compress-pos=no"]


def lackey(trace):
    return ["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + trace]


def load_base(pid, engine):
    """Where the engine's file is mapped in the process (the start of its
    lowest mapping at offset 0: valgrind may map the file again higher up
    to read its symbols), or None."""
    starts = []
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 6 and fields[5] == engine and int(fields[2], 16) == 0:
                starts.append(int(fields[0].split("-")[0], 16))
    return min(starts) if starts else None


def profile_start(tool, engine, run, config, log_path):
    """One start under a valgrind tool (its command before the program) in
    the given run and preferences folders: the engine comes up, answers a
    connect and is shut down. Answers where the engine was mapped."""
    env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=config, QORVIEW_SHOW_STATE="7")
    command = tool + [engine]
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
    base = load_base(proc.pid, engine)
    request(sock, CONNECT)
    request(sock, SHUTDOWN)
    sock.close()
    if proc.wait(timeout=120) != 0:
        sys.exit("start-order: the engine ended with status %d (see %s)" % (proc.returncode, log_path))
    return base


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


def engine_variables(engine):
    """The engine's variables (initialised, zeroed, read-only, and the
    unique and weak ones of inline functions), as (start, size, name)
    sorted by address."""
    out = subprocess.run(["nm", "-S", engine], capture_output=True, text=True, check=True).stdout
    variables = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "bBdDrRuV":
            variables.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    variables.sort()
    return variables


def touched_variables(trace, base, variables, seen, touched):
    """Adds the variables that the lackey trace reads or writes."""
    starts = [v[0] for v in variables]
    lowest, highest = starts[0], variables[-1][0] + variables[-1][1]
    with open(trace) as f:
        for line in f:
            # " S 0x...,8" / " L ..." / " M ..."; "I  ..." is an instruction.
            if len(line) < 4 or line[0] != " " or line[1] not in "SLM":
                continue
            address = int(line[3:line.index(",")], 16) - base
            if address < lowest or address >= highest:
                continue
            i = bisect.bisect_right(starts, address) - 1
            start, size, name = variables[i]
            if address < start + max(size, 1) and name not in seen:
                seen.add(name)
                touched.append((size, name))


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
    variables = engine_variables(engine)
    seen_variables, touched = set(), []
    try:
        # The first start of a fresh preferences folder writes the default
        # preferences, the second reads them: both ways are kept.
        for name, tool in (("profile", callgrind), ("trace", lackey)):
            config = os.path.join(folder, name + "-config")
            os.mkdir(config, 0o700)
            for i in range(2):
                run = os.path.join(folder, "%s-run%d" % (name, i))
                os.mkdir(run, 0o700)
                path = os.path.join(folder, "%s%d" % (name, i))
                base = profile_start(tool(path), engine, run, config,
                                     os.path.join(folder, "engine-%s%d.log" % (name, i)))
                if tool is callgrind:
                    engine_functions(path, engine, seen, order)
                    continue
                if base is None:
                    sys.exit("start-order: could not tell where the engine was mapped")
                touched_variables(path, base, variables, seen_variables, touched)
                os.remove(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if not touched:
        sys.exit("start-order: the trace touched none of the engine's variables")
    # A name may be another file's variable too (names in anonymous
    # namespaces repeat), and the link places every variable of a listed
    # name: a name is large when any of its variables is.
    largest = {}
    for _, size, name in variables:
        largest[name] = max(size, largest.get(name, 0))
    small = sorted(name for _, name in touched if largest[name] < PAGE)
    large = sorted(name for _, name in touched if largest[name] >= PAGE)
    with open(out, "w") as f:
        f.write("".join(name + "\n" for name in sorted(order) + small + large))
    print("start-order: %d functions and %d variables written to %s" % (len(order), len(touched), out))


if __name__ == "__main__":
    main()
