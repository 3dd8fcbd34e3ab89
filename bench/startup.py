#!/usr/bin/python3
"""Start-up time (launch to window mapped) and peak resident memory of tempivo,
beside the smallest Qt window, both measured in this run under Xvfb + openbox.
Prints figures and ratios; never fails on time.

Usage: bench/startup.py BUILD_DIR [RUNS]
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def measure(services, argv, name_pattern):
    env = dict(services.env)
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def mapped():
            out = services.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid),
                                "--name", name_pattern]).stdout
            return out.strip()
        harness.wait_until(mapped, timeout=20, interval=0.002, what=argv[0])
        elapsed = time.monotonic() - start
        time.sleep(0.3)
        with open(f"/proc/{proc.pid}/status") as status:
            hwm = next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))
        return elapsed, hwm
    finally:
        proc.terminate()
        proc.wait()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    tempivo = os.path.join(build, "app", "tempivo")
    floor = os.path.join(build, "bench", "minimal_window")
    services = harness.Services()
    try:
        results = {"tempivo": [], "floor": []}
        for _ in range(runs):  # interleaved, so load on the machine hits both alike
            results["tempivo"].append(measure(services, [tempivo], r"^Tempivo v0\.3$"))
            results["floor"].append(measure(services, [floor], r"^Tempivo v0\.3 baseline$"))
    finally:
        services.stop()
    t = {k: statistics.median(v[0] for v in results[k]) for k in results}
    m = {k: max(v[1] for v in results[k]) for k in results}
    print(f"start-up to window mapped, median of {runs}: tempivo {t['tempivo']*1000:.1f} ms, "
          f"minimal Qt window {t['floor']*1000:.1f} ms, ratio {t['tempivo']/t['floor']:.2f}x "
          f"(target <= 1.2x)")
    print(f"peak resident memory: tempivo {m['tempivo']/1024:.1f} MiB, minimal Qt window "
          f"{m['floor']/1024:.1f} MiB, ratio {m['tempivo']/m['floor']:.2f}x (target <= 1.3x)")


if __name__ == "__main__":
    main()
