"""The documents check: every Markdown document of the project and
release/README.txt.in name exactly the listed functions' declaration texts,
where they name any; every relative link in a Markdown document leads to a
file or folder that exists; every preset that a command in one names
(`--preset NAME`) is one of CMakePresets.json; the layer table of
docs/building.md names exactly the workflow presets there, the one list of
layers. ROOT is the project's folder, by default the one this file is in.

    python3 tests/docs.py [ROOT]
"""
import json
import pathlib
import re
import sys

from check import ROOT, Refused, expect, functions, run

DECLARATION = re.compile(r"(?:String|Numeric|Date) [A-Za-z_]\w*\([\w ,]*\)")


def check_declarations(what, text):
    """Refused unless `text` names no declaration, or exactly the listed
    ones (each document that names one names all, docs/adding.md)."""
    named = list(dict.fromkeys(DECLARATION.findall(text)))
    if named:
        expect(f"{what} names the declarations", named, [d for _, d in functions()])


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
    for path in documents + [root / "release/README.txt.in"]:
        name, text = path.relative_to(root), path.read_text()
        check_declarations(name, text)
        for preset in re.findall(r"--preset[ =]([\w.-]+)", text):
            if preset not in names:
                raise Refused(f"{name}: --preset {preset}, which CMakePresets.json does not have")
        for target in re.findall(r"\]\(([^)# ]+)", text) if path.suffix == ".md" else []:
            if not re.match(r"[a-z]+:", target) and not (path.parent / target).exists():
                raise Refused(f"{name}: the link {target} leads nowhere")
    return f"{len(documents) + 1} documents: the declarations, the links and the presets hold"


if __name__ == "__main__":
    run(main)
