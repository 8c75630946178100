"""The package check, run by CPack on the zip that the packer has just made
(release/gate.cmake) or by hand. The zip is held to be exactly what the
build made and tested, and to unpack as that with the user's tools:

- at most BOUND bytes, refused unread if larger;
- byte for byte the one zip that the packer (release/pack.py) makes of the
  tested files, in a folder of the zip's name: the DLL, README.txt and
  licence the build made (--dll, --readme, --license) and SHA256SUMS, the
  text of their three sums; a refusal names the first field that differs;
- the DLL the one that every record (--records) says a test passed with,
  README.txt giving the DLL's size and naming exactly the listed
  declarations, and the DLL passing the DLL check (--flavour, --version,
  --res);
- unpacked by Info-ZIP's unzip, by bsdtar from the file and from a pipe,
  and by 7-Zip's 7z, each exiting 0 and saying nothing, into exactly the
  four files in the folder, byte for byte the tested ones, each a regular
  file of mode 0644, and `sha256sum -c SHA256SUMS` passing among them.

    python3 tests/package.py ZIP --dll DLL --readme README.txt --license LICENSE
        --records RECORD... --flavour FLAVOUR --version VERSION --res RES
"""
import argparse
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile

import dll
import docs
from check import ROOT, Refused, read, run

sys.path.append(str(ROOT / "release"))
import pack  # noqa: E402  the packer, release/pack.py

BOUND = 512 * 1024
MODE = 0o100644  # each file's, unpacked: a regular file, rw-r--r--
# How each unpacker is run: its command, into the folder INTO, and whether
# it reads the zip from its standard input.
UNPACKERS = [
    ("unzip", ["unzip", "-q", "ZIP", "-d", "INTO"], False),
    ("bsdtar", ["bsdtar", "-xf", "ZIP", "-C", "INTO"], False),
    ("bsdtar from a pipe", ["bsdtar", "-xf", "-", "-C", "INTO"], True),
    ("7z", ["7z", "x", "-bso0", "-bsp0", "-oINTO", "ZIP"], False),
]


def shown(name, field):
    """A field's value as a refusal shows it: a mode in octal, a number in
    hex, a name as its bytes."""
    if "mode" in name:
        return oct(int.from_bytes(field, "little") >> 16)
    return hex(int.from_bytes(field, "little")) if len(field) <= 4 else repr(field)


def difference(data, fields):
    """Where `data` first differs from `fields`, the packer's zip: each
    field of the first record that differs, said; None if it is that zip."""
    at, first, wrong = 0, None, []
    for what, field in fields:
        record, name = what.split(": ") if ": " in what else (what, "its bytes")
        if first and record != first[1]:
            break
        got = data[at:at + len(field)]
        if got != field:
            first = first or (at, record)
            if len(got) < len(field):
                wrong.append(f"{name} cut short by the end of the file")
                break
            wrong.append(f"{name} {shown(name, got)}, not {shown(name, field)}" if ": " in what else
                         f"{name} differ from byte {at + next(i for i, b in enumerate(got) if b != field[i])}")
            if name.endswith(("signature", "length")):  # what follows is read out of place
                break
        at += len(field)
    if first:
        return f"at byte {first[0]}, {first[1]}: " + "; ".join(wrong)
    return f"{len(data) - at} bytes after the end record" if len(data) > at else None


def unpack(zip_path, data, folder, files):
    """Refused unless each unpacker of the zip `data`, at `zip_path`,
    quietly makes exactly `files` in `folder`, each of mode 0644, whose
    SHA256SUMS sha256sum accepts."""
    os.umask(0o022)
    for tool, command, piped in UNPACKERS:
        with tempfile.TemporaryDirectory() as into:
            command = [part.replace("ZIP", str(zip_path)).replace("INTO", into) for part in command]
            try:  # a pipe, not the file, on the standard input: a pipe cannot seek
                done = subprocess.run(command, input=data if piped else b"", capture_output=True)
            except FileNotFoundError:
                raise Refused(f"{command[0]} is not installed (.ci/setup installs it)")
            said = (done.stdout + done.stderr).decode(errors="replace").strip()
            if done.returncode or said:
                raise Refused(f"{tool} exits {done.returncode}, saying {said!r}")
            top = pathlib.Path(into)
            made = sorted(str(p.relative_to(top)) for p in top.rglob("*"))
            if made != sorted([folder] + [f"{folder}/{name}" for name in files]):
                raise Refused(f"{tool} makes {made}")
            for name, content in files.items():
                mode = (top / folder / name).lstat().st_mode
                if mode != MODE:
                    raise Refused(f"{tool} makes {name} of mode {oct(mode)}, not {oct(MODE)}")
                if (top / folder / name).read_bytes() != content:
                    raise Refused(f"{tool} makes {name} of other bytes than the tested ones")
            done = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=top / folder, capture_output=True)
            if done.returncode or done.stderr:
                raise Refused(f"sha256sum -c SHA256SUMS fails on what {tool} makes: {done.stderr.decode().strip()}")


def main():
    parser = argparse.ArgumentParser(description="The package check.")
    parser.add_argument("zip")
    for option in "--dll", "--readme", "--license", "--flavour", "--version", "--res":
        parser.add_argument(option, required=True)
    parser.add_argument("--records", nargs="+", required=True)
    args = parser.parse_args()
    folder = pathlib.Path(args.zip).name.removesuffix(".zip")
    try:
        data = read(args.zip, BOUND)
        files = {name: pathlib.Path(path).read_bytes() for name, path in
                 zip(pack.NAMES, [args.dll, args.readme, args.license])}
        files["SHA256SUMS"] = "".join(f"{hashlib.sha256(content).hexdigest()}  {name}\n"
                                      for name, content in files.items()).encode()
        wrong = difference(data, pack.fields(folder, files))
        if wrong:
            raise Refused(f"not the zip that the packer makes of the tested files: {wrong}")
        tested = hashlib.sha256(files["zelextensions.dll"]).hexdigest() + "\n"
        for record in args.records:
            if not pathlib.Path(record).exists():
                raise Refused(f"no record {record}: that test has not passed with this build's DLL")
            if pathlib.Path(record).read_text() != tested:
                raise Refused(f"its DLL is not the one that {record} records as tested")
        readme = files["README.txt"].decode("latin-1")
        if f"and nothing else, {len(files['zelextensions.dll'])} bytes:" not in readme:
            raise Refused("README.txt does not give the DLL's size")
        docs.check_declarations("its README.txt", readme)
        try:
            dll.check(files["zelextensions.dll"], args.flavour, args.version, read(args.res, dll.BOUND))
        except Refused as why:
            raise Refused(f"its DLL fails the DLL check: {why}")
        unpack(args.zip, data, folder, files)
    except Refused as why:
        raise Refused(f"{args.zip}: {why}") from None
    return (f"{args.zip}: the packer's zip of the tested files, the DLL the one tested, {args.dll}; "
            f"unpacked alike by {', '.join(tool for tool, _, _ in UNPACKERS)}")


if __name__ == "__main__":
    run(main)
