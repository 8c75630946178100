"""The proofs of every input on a DLL: runs the prover (COMMAND: its runner,
if any, then prover.exe) on LIBRARY in its two shares at once, a process a
core, and requires of each exit status 0; then writes the SHA-256 of
LIBRARY, read before they ran, into the file RECORD, which it removes
before anything else. What the shares printed is shown: on a failure, the
function, its first failing input, what it gave and what it should have.
--count takes the first COUNT inputs of each range alone, to try it fast.

    python3 tests/proofs.py --library LIBRARY --record RECORD [--count COUNT] -- [RUNNER...] PROVER
"""
import argparse
import hashlib
import pathlib
import subprocess
import time

from check import Refused, run

SECONDS = 3600  # the longest the proofs may take, on a machine shared with other work


def main():
    parser = argparse.ArgumentParser(description="The proofs of every input on a DLL.")
    parser.add_argument("--library", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--count", type=int)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    record = pathlib.Path(args.record)
    record.unlink(missing_ok=True)
    digest = hashlib.sha256(pathlib.Path(args.library).read_bytes()).hexdigest()
    count = [str(args.count)] if args.count else []
    start = time.monotonic()
    shares = [subprocess.Popen(args.command + [args.library, str(share)] + count, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True) for share in (0, 1)]
    try:
        printed = [share.communicate()[0].strip() for share in shares]
    finally:
        for share in shares:
            share.kill()
    failed = [f"share {i} exited {share.returncode}:\n{printed[i]}"
              for i, share in enumerate(shares) if share.returncode]
    if failed:
        raise Refused("\n".join(failed))
    record.parent.mkdir(parents=True, exist_ok=True)
    record.write_text(digest + "\n")
    return "\n".join(printed + [f"in {time.monotonic() - start:.0f} s"])


if __name__ == "__main__":
    run(main, SECONDS)
