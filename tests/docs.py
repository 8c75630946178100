"""The documents check: every Markdown document of the project,
release/README.txt.in and CMakePresets.json name exactly the listed
functions' declaration texts, where they name any, never count the
functions in words, and enumerate them only all, in the list's order (all
but CHANGELOG.md, a record of the past); every relative link in a Markdown
document leads to a file or folder that exists; every preset that a
command in one names (`--preset NAME`) is one of CMakePresets.json; the
layer table of docs/building.md names exactly the workflow presets there,
the one list of layers; CHANGELOG.md's newest section is of the project's
version, the others after it, newest first. ROOT is the project's folder,
by default the one this file is in.

    python3 tests/docs.py [ROOT]
"""
import json
import pathlib
import re
import sys

from check import ROOT, Refused, expect, functions, run

DECLARATION = re.compile(r"(?:String|Numeric|Date) [A-Za-z_]\w*\([\w ,]*\)")
# A count of the functions in words ("both functions", "the two extension
# functions"), and an enumeration of names ("`A`, `B` and `C`).
COUNTED = re.compile(r"\b(?:both|two|three|four|five|six|seven|eight|nine|ten)(?: of)?(?: the| its)?(?: [\w']+)?"
                     r"\s+functions\b", re.IGNORECASE)
NAMES = re.compile(r"`?[A-Z]\w*`?(?:,\s+`?[A-Z]\w*`?)*,?\s+(?:and|or)\s+`?[A-Z]\w*`?")
CHANGELOG = "CHANGELOG.md"  # the past: it names the functions of each version


def check_declarations(what, text):
    """Refused unless `text` names no declaration, or exactly the listed
    ones (each document that names one names all, docs/adding.md)."""
    named = list(dict.fromkeys(DECLARATION.findall(text)))
    if named:
        expect(f"{what} names the declarations", named, [d for _, d in functions()])


def check_functions(what, text):
    """Refused where `text` counts the functions in words, which the list
    decides, or enumerates listed functions other than all of them, in
    their order."""
    if counted := COUNTED.search(text):
        raise Refused(f'{what} counts the functions in words, "{counted[0]}": name the listed ones')
    listed = [name for name, _ in functions()]
    for names in (re.findall(r"[A-Z]\w*", n) for n in NAMES.findall(text)):
        if set(names) & set(listed):
            expect(f"{what} names the functions", names, listed, ordered=True)


def check_changelog(root):
    """Refused unless CHANGELOG.md's sections go newest first, the newest
    of the project's version."""
    versions = re.findall(r"^## \[(\d+)\.(\d+)\.(\d+)\]", (root / CHANGELOG).read_text(), re.MULTILINE)
    version = re.search(r"project\(\w+ VERSION (\d+)\.(\d+)\.(\d+)", (root / "CMakeLists.txt").read_text()).groups()
    numbers = [tuple(map(int, v)) for v in versions]
    if not versions or versions[0] != version:
        raise Refused(f"CHANGELOG.md's newest section is not of the project's version, {'.'.join(version)}")
    if numbers != sorted(set(numbers), reverse=True):
        raise Refused("CHANGELOG.md's sections do not go newest first")


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT
    building = (root / "docs/building.md").read_text()
    table = building.split("\n## The layers\n")[1].split("\n## ")[0]
    presets = json.loads((root / "CMakePresets.json").read_text())
    expect("docs/building.md's layers, against the workflow presets of CMakePresets.json",
           re.findall(r"^\| `([^`]+)` \|", table, re.MULTILINE), [w["name"] for w in presets["workflowPresets"]])
    names = {p["name"] for kind, listed in presets.items() if kind.endswith("Presets") for p in listed}
    documents = list(root.glob("*.md")) + [p for folder in root.iterdir() if folder.is_dir()
                                           and not folder.name.startswith(("build", ".")) for p in folder.rglob("*.md")]
    for path in documents + [root / "release/README.txt.in", root / "CMakePresets.json"]:
        name, text = path.relative_to(root), path.read_text()
        if name != pathlib.Path(CHANGELOG):
            check_declarations(name, text)
            check_functions(name, text)
        for preset in re.findall(r"--preset[ =]([\w.-]+)", text):
            if preset not in names:
                raise Refused(f"{name}: --preset {preset}, which CMakePresets.json does not have")
        for target in re.findall(r"\]\(([^)# ]+)", text) if path.suffix == ".md" else []:
            if not re.match(r"[a-z]+:", target) and not (path.parent / target).exists():
                raise Refused(f"{name}: the link {target} leads nowhere")
    check_changelog(root)
    return (f"{len(documents) + 2} documents: the declarations, the functions, the links, the presets and the "
            "changelog hold")


if __name__ == "__main__":
    run(main)
