"""The cases check's own test: cases.py, run as CTest runs it, beside a
stand-in for zelhost that answers each expression as a row here says, must
pass a good run and write its record, and refuse each bad one, exiting 1
with the row's words and leaving no record of the passing run before it.

    python3 tests/cases_test.py
"""
import concurrent.futures
import hashlib
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
# A zelhost whose first argument gives its replies, "expression | line"
# rows: with --list, it prints the "--list" rows' lines; else, for each
# expression read, the lines of its rows, or of the rows "#N" if it is the
# Nth read (from 0), or else of the "*" rows, on stderr (and then exits 1 at the
# end) if one starts "zelhost: ", or "!", which is left out, as Wine's lines
# are; and ends with status 0 at an expression that has none.
HOST = """
import sys
rows = [r.split(" | ") for r in sys.argv[1].splitlines()]
if sys.argv[-1] == "--list":
    print("\\n".join(line for e, line in rows if e == "--list"))
    sys.exit(0)
status = 0
for number, expression in enumerate(sys.stdin):
    lines = [line for e, line in rows if e == expression.strip()]
    lines = lines or [line for e, line in rows if e == f"#{number}"] or [line for e, line in rows if e == "*"]
    if not lines:
        sys.exit(0)
    for line in lines:
        status = status or line.startswith("zelhost: ")
        stream = sys.stderr if line.startswith(("zelhost: ", "!")) else sys.stdout
        print(line.removeprefix("!"), file=stream, flush=True)
sys.exit(status)
"""
CASES = ("--list | 0 | Numeric One()\n--list | 0 | Numeric Day(Date D)\n"
         "One() | 0 | 1\nDay(null) | 0 | 0\nNope() | 1 | zelhost: Nope(): unknown\n")
LISTED = "--list | Numeric One()\n--list | Numeric Day(Date D)\n"
ANSWERS = "One() | 1\nDay(null) | 0\nNope() | zelhost: Nope(): unknown\n"
REPLIES = LISTED + ANSWERS
TESTED = hashlib.sha256(b"the library").hexdigest() + "\n"  # the record of a passing run
# Wine's own lines on stderr: a debug channel's, its loader's, and its
# debugger's report of a crash (in another process: a service's).
WINE = ("One() | !0024:err:module:import_dll nothing\nOne() | !wine: Unhandled page fault, starting debugger...\n"
        "One() | !Unhandled exception: page fault\nOne() | !Register dump:\nOne() | !    Host version: 6.1\n")

# What is fed: the cases, the host's replies; the words of the refusal, or
# None where the cases pass and write the record; and the check's options
# besides --coverage.
ROWS = [
    ("a good run", CASES, REPLIES, None),
    ("a sweep, each call's result the same twice", CASES, REPLIES + "* | 7\n", None, "--sweep"),
    ("a sweep, a call's result another the second time", CASES, REPLIES + "#4 | 8\n* | 7\n",
     '    expected: stdout "7"\n    printed:  stdout "8"', "--sweep"),
    ("a sweep, a call unanswered", CASES, REPLIES, "zelhost ended on it", "--sweep"),
    ("Wine's own lines", CASES, WINE + REPLIES, None),
    ("zelhost's line in the midst of Wine's report", CASES,
     WINE.replace("!Register", "!zelhost: hm\nOne() | !Register") + REPLIES, "  while One() ran: zelhost: hm"),
    ("a line after Wine's report", CASES, WINE + "One() | !hm\n" + REPLIES, "  while One() ran: hm"),
    ("a line neither zelhost's nor Wine's", CASES, "One() | !hm\n" + REPLIES, "  while One() ran: hm"),
    ("a wrong line", CASES, REPLIES.replace("One() | 1", "One() | 2"),
     'refused: 1 of 3 cases printed something else:\n  case "One()"\n    expected: stdout "1"\n    printed:  stdout "2"'),
    ("a line on the wrong stream", CASES, REPLIES.replace("One() | 1", "One() | zelhost: One(): 1"),
     'printed:  stderr "zelhost: One(): 1"'),
    ("a missing line", CASES, REPLIES.replace("Day(null) | 0\n", ""),
     'case "Day(null)"\n    expected: stdout "0"\n    printed:  zelhost ended on it, with status 0'),
    ("a line besides", CASES, "One() | zelhost: hm\n" + REPLIES,
     "  while One() ran: zelhost: hm"),
    ("failures past 20, the cases after them not fed", CASES + 22 * "One() | 0 | 1\n",
     REPLIES.replace("One() | 1", "One() | 2"), "20 of 25 cases printed something else:"),
    ("a wrong exit status", CASES.replace("| 1 |", "| 2 |"), REPLIES, "exit status 1, not 2"),
    ("a declaration not in the rows", CASES, "--list | Numeric Two()\n" + REPLIES, "extra 'Numeric Two()'"),
    ("a --list row missing", CASES.replace("--list | 0 | Numeric One()\n", ""), REPLIES, "extra 'Numeric One()'"),
    ("registrations out of order", CASES, "--list | Numeric Day(Date D)\n--list | Numeric One()\n" + ANSWERS,
     "'Numeric Day(Date D)' at place 1, not 2"),
    ("a function with no succeeding case", CASES.replace("One() | 0 | 1", "One() | 1 | zelhost: One(): x"),
     REPLIES.replace("One() | 1", "One() | zelhost: One(): x"), "no case that succeeds for Numeric One()"),
    ("a Date function with no absent-date case", CASES.replace("Day(null)", "Day(1970-01-01)"),
     REPLIES.replace("Day(null)", "Day(1970-01-01)"), "no case with an absent date that succeeds for Numeric Day"),
    ("no case", "--list | 0 | Numeric One()\n", REPLIES, "holds no case"),
    ("a row that cannot be read", CASES + "One() | 0 1\n", REPLIES, ':6: not "expression | status | output"'),
]


def cases(folder, text, replies, options):
    """cases.py's exit status and stderr on the cases `text` beside the
    host that answers `replies`, with --coverage, a record and `options`."""
    (folder / "cases.txt").write_text(text)
    command = [sys.executable, str(HERE / "cases.py"), str(folder / "cases.txt"), "--library", str(folder / "lib"),
               "--record", str(folder / "tested" / "record"), "--coverage", *options, "--", sys.executable, "-c", HOST, replies]
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr


def row(what, text, replies, words, *options):
    """What is wrong with the cases check's verdict on the row, run where a
    passing run left its record (a row to refuse) or with no record and no
    folder for it (a row to pass); None if nothing."""
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        (folder / "lib").write_bytes(b"the library")
        record = folder / "tested" / "record"
        if words:
            record.parent.mkdir()
            record.write_text(TESTED)
        status, said = cases(folder, text, replies, options)
        if words is None:
            if status or not record.exists() or record.read_text() != TESTED:
                return f"{what}: status {status}, not passed with a record of the library:\n{said}"
            return None
        if status != 1 or not said.startswith("refused: ") or words not in said:
            return f"{what}: status {status}, not 1 with the words {words!r}:\n{said}"
        return f"{what}: refused, but the record of the run before it remains" if record.exists() else None


def main():
    # Four rows at a time: most of a row's time is the check's wait for a
    # crash after a wrong line.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        wrong = [w for w in pool.map(lambda r: row(*r), ROWS) if w]
    if wrong:
        sys.exit("\n".join(wrong))
    print(f"{len(ROWS)} rows, each passed or refused as it must be")


if __name__ == "__main__":
    main()
