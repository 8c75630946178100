"""The DLL check: a Windows DLL holds the library's code alone, in exactly
the layout its flavour's linker makes. Where a parser's reading can differ
from the loader's, the check reads the raw structures itself, from the
image as the loader maps it; pefile (Debian's python3-pefile) reads the
headers and the version resource's texts, and any warning of pefile's
beyond those it gives on the real build is a refusal.

- at most BOUND bytes, refused unread if larger;
- the machine, file characteristics, DllCharacteristics, subsystem and
  subsystem version of the flavour, no entry point, no symbol table;
- the fields of the optional header that its linker sets whatever the
  code, and the CheckSum it sums (or 0);
- the layout: the DOS header and stub, image base, section and file
  alignment and SizeOfHeaders of the flavour; exactly the flavour's
  sections, each once, with exactly its characteristics, one after another
  in memory and in the file from the end of the headers, each raw size its
  virtual size rounded up to the file alignment, SizeOfImage the end of the
  last, the file ending where it ends; the header slack zeros and each
  section's padding the linker's fill;
- exactly the flavour's data directories, each inside one section;
- exports: exactly OnInit and the listed functions, each under a valid
  name, the names in ascending order for the loader's binary search, each
  in .text, none forwarded, none by ordinal alone, the directory's own
  fields zeros;
- imports: exactly the five operations, by name, from tools.dll alone, the
  lookup table equal to the address table entry for entry, not bound;
- base relocations: of the flavour's type alone, each block read to its
  end, each patching a slot in a section that holds an address inside the
  image;
- resources: the tree walked from its root, one entry at each level, each
  directory's own fields zeros, to the version resource alone, byte for byte the one that the resource
  compiler made of the build's version.rc (RES, a .res file), and its
  versions, binary and text, exactly the project's VERSION.

That the relocations are complete is not read here: every cases test runs
the DLL moved from its base, and a package holds only a DLL that they
passed with (the package check).

    python3 tests/dll.py DLL --flavour FLAVOUR --version VERSION --res RES
"""
import argparse
import hashlib
import re
import struct

from check import Refused, expect, functions, operations, read, run

try:
    import pefile
except ImportError:
    raise SystemExit("the DLL check needs pefile: Debian's python3-pefile (.ci/setup installs it)")

BOUND = 256 * 1024
CODE, DATA, WRITABLE, RELOCATIONS = 0x60000020, 0x40000040, 0xC0000040, 0x42000040
GNU = dict(stub="bfdf5e72651b4ec588bd5fc6a9f17e9e0972248146bbacc10478f48d72f29b81", fill=0, checksum=True,
           SectionAlignment=0x1000, FileAlignment=0x200, SizeOfHeaders=0x400, MajorLinkerVersion=2,
           MinorLinkerVersion=40, MajorOperatingSystemVersion=4, MinorOperatingSystemVersion=0,
           SizeOfStackReserve=0x200000, SizeOfStackCommit=0x1000, SizeOfHeapReserve=0x100000, SizeOfHeapCommit=0x1000)
# What each flavour's linker makes of the library, its sections in the
# order it lays them out, `stub` the SHA-256 of its DOS header and stub,
# `fill` the byte that pads its code, `checksum` whether it sums the file
# into the header, and the fields of the optional header that it sets
# whatever the code. GNU ld marks the import table and the resources
# writable whatever its input says, and takes the image base from a hash
# of the DLL's name.
FLAVOURS = {
    "mingw-i686": dict(
        GNU, machine=0x14C, characteristics=0x230E, dll=0x540, subsystem=(3, 4, 0), fixup=3, ImageBase=0x67880000,
        sections={".text": CODE, ".rdata": DATA, ".edata": DATA, ".idata": WRITABLE, ".rsrc": WRITABLE,
                  ".reloc": RELOCATIONS},
        directories={"EXPORT", "IMPORT", "RESOURCE", "BASERELOC", "IAT"}),
    "mingw-x86_64": dict(
        GNU, machine=0x8664, characteristics=0x222E, dll=0x160, subsystem=(3, 5, 2), fixup=10,
        ImageBase=0x376390000,
        sections={".text": CODE, ".rdata": DATA, ".pdata": DATA, ".xdata": DATA, ".edata": DATA,
                  ".idata": WRITABLE, ".rsrc": WRITABLE, ".reloc": RELOCATIONS},
        directories={"EXPORT", "IMPORT", "RESOURCE", "BASERELOC", "IAT", "EXCEPTION"}),
    # MSVC's ABI, as lld-link links it; the debug directory holds the
    # reproducible build's entry alone.
    "msvc-i686": dict(
        stub="bbec96f83a7ebfe16114934dab38b796ae296bfcc8ff6c8bc97511f872dec86d", fill=0xCC, checksum=False,
        SectionAlignment=0x1000, FileAlignment=0x200, SizeOfHeaders=0x400, ImageBase=0x10000000, MajorLinkerVersion=14,
        MinorLinkerVersion=0, MajorOperatingSystemVersion=6, MinorOperatingSystemVersion=0,
        SizeOfStackReserve=0x100000, SizeOfStackCommit=0x1000, SizeOfHeapReserve=0x100000, SizeOfHeapCommit=0x1000,
        machine=0x14C, characteristics=0x2102, dll=0x540, subsystem=(2, 6, 0), fixup=3,
        sections={".text": CODE, ".rdata": DATA, ".rsrc": DATA, ".reloc": RELOCATIONS},
        directories={"EXPORT", "IMPORT", "RESOURCE", "BASERELOC", "IAT", "DEBUG"}),
}
FIXED = ("ImageBase", "SectionAlignment", "FileAlignment", "SizeOfHeaders", "MajorLinkerVersion", "MinorLinkerVersion",
         "MajorOperatingSystemVersion", "MinorOperatingSystemVersion", "SizeOfStackReserve", "SizeOfStackCommit",
         "SizeOfHeapReserve", "SizeOfHeapCommit")
# What pefile says of the real build of every flavour, and so no refusal:
# the library has no entry point, and its padding is zeros.
WARNINGS = ("Byte 0x00 makes up ", "SizeOfHeaders is smaller than AddressOfEntryPoint: ",
            "AddressOfEntryPoint lies outside the sections' boundaries. AddressOfEntryPoint: 0x0")
REPRO = 16


def resources_of_res(res):
    """The resources of a .res file as (type, name, language, data), the
    compiler's empty first entry left out."""
    found, at = [], 0
    while at < len(res):
        size, header = struct.unpack_from("<II", res, at)
        kind, name = struct.unpack_from("<I", res, at + 8)[0], struct.unpack_from("<I", res, at + 12)[0]
        language = struct.unpack_from("<H", res, at + header - 10)[0]
        if size:
            found.append((kind >> 16, name >> 16, language, res[at + header:at + header + size]))
        at = (at + header + size + 3) & ~3
    return found


def align(value, alignment):
    return -(-value // alignment) * alignment


def unpack(image, rva, form, what):
    """The fields `form` of `what` at `rva` in the image, refused if they
    do not lie inside it."""
    if not 0 <= rva <= len(image) - struct.calcsize("<" + form):
        raise Refused(f"{what} at {rva:#x} lies outside the image")
    return struct.unpack_from("<" + form, image, rva)


def name_at(image, rva, what):
    """The name at `rva`, refused unless a valid C identifier ends there."""
    end = image.find(b"\0", rva, rva + 256) if 0 <= rva < len(image) else -1
    name = image[rva:end] if end >= 0 else image[max(rva, 0):max(rva, 0) + 32]
    if end < 0 or not re.fullmatch(rb"[A-Za-z_][A-Za-z0-9_]*", name):
        raise Refused(f"{what} at {rva:#x} under no valid name: {bytes(name)!r}")
    return name.decode()


def check_headers(pe, policy):
    header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    held = {
        "machine": (header.Machine, policy["machine"]),
        "file characteristics": (header.Characteristics, policy["characteristics"]),
        "DllCharacteristics": (optional.DllCharacteristics, policy["dll"]),
        "subsystem and its version": ((optional.Subsystem, optional.MajorSubsystemVersion,
                                       optional.MinorSubsystemVersion), policy["subsystem"]),
        "entry point": (optional.AddressOfEntryPoint, 0),
        "symbol table": ((header.PointerToSymbolTable, header.NumberOfSymbols), (0, 0)),
        "optional header's size": (header.SizeOfOptionalHeader, 0xE0 if policy["machine"] == 0x14C else 0xF0),
        "Win32VersionValue and LoaderFlags": ((optional.Reserved1, optional.LoaderFlags), (0, 0)),
        "image version": ((optional.MajorImageVersion, optional.MinorImageVersion), (0, 0)),
        "data directories": (optional.NumberOfRvaAndSizes, 16),
    }
    held.update({field: (getattr(optional, field), policy[field]) for field in FIXED})
    for what, (got, wanted) in held.items():
        if got != wanted:
            raise Refused(f"its {what}: {got:#x}, not {wanted:#x}" if isinstance(got, int)
                          else f"its {what}: {got}, not {wanted}")


def check_layout(pe, policy, data):
    """The sections exactly where the flavour's linker puts them, and every
    byte of the file outside them accounted for; the image as the loader
    maps it."""
    lfanew = pe.DOS_HEADER.e_lfanew
    if hashlib.sha256(data[:lfanew]).hexdigest() != policy["stub"]:
        raise Refused(f"its DOS header and stub, {lfanew} bytes, are not those {policy['stub'][:8]} of its linker")
    names = [s.Name.rstrip(b"\0").decode("latin-1") for s in pe.sections]
    if len(names) != pe.FILE_HEADER.NumberOfSections:
        raise Refused(f"pefile reads {len(names)} of its {pe.FILE_HEADER.NumberOfSections} sections")
    expect("its sections", names, policy["sections"], ordered=True)
    optional = pe.OPTIONAL_HEADER
    table_end = lfanew + 24 + pe.FILE_HEADER.SizeOfOptionalHeader + 40 * len(names)
    if table_end > optional.SizeOfHeaders or any(data[table_end:optional.SizeOfHeaders]):
        raise Refused(f"its header slack, bytes {table_end} to {optional.SizeOfHeaders}, is not all zero")
    pieces = [(0, 0, optional.SizeOfHeaders)]  # (address, offset, size) of what the loader maps
    raw, virtual = optional.SizeOfHeaders, align(optional.SizeOfHeaders, optional.SectionAlignment)
    for s, name in zip(pe.sections, names):
        if s.Characteristics != policy["sections"][name]:
            raise Refused(f"its section {name} has the characteristics {s.Characteristics:#x}, "
                          f"not {policy['sections'][name]:#x}")
        got = (s.VirtualAddress, s.PointerToRawData, s.SizeOfRawData)
        wanted = (virtual, raw, align(s.Misc_VirtualSize, optional.FileAlignment))
        if got != wanted:
            raise Refused(f"its section {name} lies at {got} (address, offset, raw size), not {wanted}")
        if s.PointerToRelocations or s.PointerToLinenumbers or s.NumberOfRelocations or s.NumberOfLinenumbers:
            raise Refused(f"its section {name} has relocations or line numbers")
        fill = policy["fill"] if s.Characteristics == CODE else 0
        if data[raw + s.Misc_VirtualSize:raw + s.SizeOfRawData].strip(bytes([fill])):
            raise Refused(f"its section {name}'s padding, after its {s.Misc_VirtualSize} bytes, "
                          f"is not all the linker's {fill:#x}")
        pieces.append((virtual, raw, s.Misc_VirtualSize))
        raw, virtual = raw + s.SizeOfRawData, align(virtual + s.Misc_VirtualSize, optional.SectionAlignment)
    if raw != len(data):
        raise Refused(f"its last section ends at byte {raw}, not where the file does ({len(data)} bytes)")
    code = (pe.sections[0].VirtualAddress, pe.sections[0].SizeOfRawData)
    if (optional.BaseOfCode, optional.SizeOfCode) != code:
        raise Refused(f"its BaseOfCode and SizeOfCode are {optional.BaseOfCode:#x} and {optional.SizeOfCode:#x}, "
                      f"not .text's {code[0]:#x} and {code[1]:#x}")
    if virtual != optional.SizeOfImage:
        raise Refused(f"its SizeOfImage is {optional.SizeOfImage:#x}, not {virtual:#x}, where its last section ends")
    image = bytearray(virtual)
    for address, offset, size in pieces:
        image[address:address + size] = data[offset:offset + size]
    return bytes(image)


def check_directories(pe, policy):
    """Exactly the flavour's data directories, each inside one section; the
    present ones by name as (address, size)."""
    present = {d.name.removeprefix("IMAGE_DIRECTORY_ENTRY_"): (d.VirtualAddress, d.Size)
               for d in pe.OPTIONAL_HEADER.DATA_DIRECTORY if d.VirtualAddress or d.Size}
    expect("its data directories", present, policy["directories"])
    for name, (rva, size) in present.items():
        if not any(s.VirtualAddress <= rva and rva + size <= s.VirtualAddress + s.Misc_VirtualSize
                   for s in pe.sections):
            raise Refused(f"its {name} directory, {size} bytes at {rva:#x}, does not lie inside one section")
    if "DEBUG" in present:
        expect("its debug entries", [d.struct.Type for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])], [REPRO])
    return present


def section_of(pe, rva, size=1):
    return next((s.Name.rstrip(b"\0").decode("latin-1") for s in pe.sections
                 if s.VirtualAddress <= rva and rva + size <= s.VirtualAddress + s.Misc_VirtualSize), None)


def check_exports(pe, image, directories):
    """The raw export directory as the loader reads it: its counts, its
    names in the order of its binary search, each function in .text."""
    start, size = directories["EXPORT"]
    (flags, stamp, major, minor, _, base, count, named, functions_at, names_at,
     ordinals_at) = unpack(image, start, "IIHHIIIIIII", "the export directory")
    if (flags, stamp, major, minor) != (0, 0, 0, 0):
        raise Refused(f"its export directory's flags, time stamp and version are {(flags, stamp, major, minor)}, "
                      "not zeros")
    slots = unpack(image, functions_at, f"{count}I", "the export address table")
    ordinals = unpack(image, ordinals_at, f"{named}H", "the export ordinal table")
    names = [name_at(image, rva, f"its exports: the export {i + 1}")
             for i, rva in enumerate(unpack(image, names_at, f"{named}I", "the export name table"))]
    named_slots = set(ordinals)
    for slot, address in enumerate(slots):
        if address and slot not in named_slots:  # a slot at address 0 exports nothing
            raise Refused(f"exports the ordinal {base + slot}, at {address:#x}, under no valid name")
    expect("its exports", names, ["OnInit"] + [name for name, _ in functions()])
    if names != sorted(names, key=str.encode):
        raise Refused(f"its export names are not in ascending order, as the loader's search needs: {names}")
    for name, ordinal in zip(names, ordinals):
        address = slots[ordinal] if ordinal < count else None
        if address is None or start <= address < start + size or section_of(pe, address) != ".text":
            raise Refused(f"exports {name!r} at {address or 0:#x}, forwarded or outside .text")


def check_imports(image, directories, width):
    """The raw import directory: one descriptor, of tools.dll, not bound,
    its lookup table equal to its address table on disk, each entry a name
    (no ordinal)."""
    start = directories["IMPORT"][0]
    descriptors = []
    while (descriptor := unpack(image, start + 20 * len(descriptors), "IIIII", "an import descriptor")) != (0,) * 5:
        descriptors.append(descriptor)
    dlls = [image[d[3]:d[3] + 64].split(b"\0")[0].decode("latin-1") for d in descriptors]
    expect("the DLLs it imports from", dlls, ["tools.dll"])
    lookup, stamp, chain, _, thunks = descriptors[0]
    if (stamp, chain) != (0, 0):
        raise Refused(f"its imports from tools.dll are bound: time stamp {stamp:#x}, forwarder chain {chain:#x}")
    form, ordinal = ("I", 1 << 31) if width == 4 else ("Q", 1 << 63)
    names, at = [], 0
    while True:
        entry = unpack(image, lookup + at, form, "the import lookup table")[0]
        slot = unpack(image, thunks + at, form, "the import address table")[0]
        if entry != slot:
            raise Refused(f"its import lookup table holds {entry:#x} where its address table holds {slot:#x}, "
                          f"at entry {at // width + 1}")
        if not entry:
            break
        if entry & ordinal:
            raise Refused(f"its imports from tools.dll: {entry:#x} at entry {at // width + 1} imports by ordinal")
        names.append(name_at(image, entry + 2, "its imports from tools.dll: an import"))
        at += width
    # Both linkers lay the table out in the names' order, which the code's
    # calls through its slots were linked to.
    expect("its imports from tools.dll", names, sorted(operations(), key=str.encode), ordered=True)


def check_relocations(pe, image, directories, fixup, width):
    """Every base relocation of the flavour's type, in blocks read to their
    ends, one zero entry at most to end a block on 4 bytes, and each
    patching a slot of its own inside a section that holds an address in
    the image."""
    start, size = directories["BASERELOC"]
    base, end = pe.OPTIONAL_HEADER.ImageBase, pe.OPTIONAL_HEADER.ImageBase + len(image)
    form, at, seen = "I" if width == 4 else "Q", start, set()
    while at < start + size:
        page, block = unpack(image, at, "II", "a relocation block")
        if page % 0x1000 or block < 8 or block % 4 or at + block > start + size:
            raise Refused(f"its relocation block at {at:#x} for page {page:#x} is {block} bytes, "
                          f"with {start + size - at} of the directory left")
        entries = unpack(image, at + 8, f"{(block - 8) // 2}H", "a relocation block")
        for i, entry in enumerate(entries):
            kind, slot = entry >> 12, page + (entry & 0xFFF)
            if kind == 0 and entry == 0 and i == len(entries) - 1 and i % 2:
                continue
            if kind != fixup or slot in seen:
                raise Refused(f"its base relocation {entry:#06x} in the block for page {page:#x} is "
                              + ("a repeated one" if kind == fixup else f"of the type {kind}, not {fixup}"))
            seen.add(slot)
            if section_of(pe, slot, width) is None:
                raise Refused(f"its base relocation at {slot:#x} patches no slot inside a section")
            value = unpack(image, slot, form, "a relocated slot")[0]
            if not base <= value < end:
                raise Refused(f"its base relocation at {slot:#x} patches {value:#x}, "
                              f"not an address inside the image at {base:#x}")
        at += block
    # Overlapping slots each hold an address, but the loader patches one
    # over the other.
    slots = sorted(seen)
    for first, second in zip(slots, slots[1:]):
        if second - first < width:
            raise Refused(f"its base relocations at {first:#x} and {second:#x} patch overlapping slots")


def check_resources(image, directories, res):
    """The resource tree walked from its root: one numbered entry at each
    level, each leading forward, the type's and the name's to directories,
    the language's to the data; exactly the resources of `res`."""
    start, size = directories["RESOURCE"]
    offset, path = 0, []
    for level in "type", "name", "language":
        *head, named, numbered = unpack(image, start + offset, "IIHHHH", f"the resource directory of {level}s")
        if any(head):
            raise Refused(f"its resource directory of {level}s has the flags, time stamp and version {head}, "
                          "not zeros")
        if (named, numbered) != (0, 1):
            raise Refused(f"its resource directory of {level}s holds {named} named and {numbered} numbered "
                          "entries, not one numbered")
        ident, target = unpack(image, start + offset + 16, "II", f"the resource entry of a {level}")
        if bool(target >> 31) != (level != "language"):
            raise Refused(f"its resource entry of the {level} {ident} leads to "
                          + ("a directory, not data" if target >> 31 else "data, not a directory"))
        target &= 0x7FFFFFFF
        if not offset < target <= size - 16:
            raise Refused(f"its resource entry of the {level} {ident} leads back, or out, to {target:#x}")
        path.append(ident)
        offset = target
    rva, length, page, reserved = unpack(image, start + offset, "IIII", "the resource data entry")
    if (page, reserved) != (0, 0):
        raise Refused(f"its resource data entry has the code page {page} and {reserved} in its reserved field")
    held = [(*path, image[rva:rva + length])]
    if held != resources_of_res(res):
        raise Refused("its resources are not exactly the version resource of version.rc, byte for byte: "
                      + ", ".join(f"type {k} name {n} language {l}, {len(d)} bytes" for k, n, l, d in held))


def check_version(pe, version):
    numbers = [int(n) for n in version.split(".")]
    binary = (numbers[0] << 16 | numbers[1], numbers[2] << 16)
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        raise Refused("pefile reads no version resource in it")
    fixed = pe.VS_FIXEDFILEINFO[0]
    for what in "File", "Product":
        got = (getattr(fixed, what + "VersionMS"), getattr(fixed, what + "VersionLS"))
        if got != binary:
            raise Refused(f"its binary {what}Version is {got}, not the project's {version}")
        texts = [t.entries.get(f"{what}Version".encode()) for info in getattr(pe, "FileInfo", [[]])[0]
                 for t in getattr(info, "StringTable", [])]
        if texts != [version.encode()]:
            raise Refused(f"its {what}Version texts are {texts}, not the project's {version}")


def check(data, flavour, version, res):
    """Refused unless the DLL `data` holds to the policy of `flavour`."""
    try:
        pe = pefile.PE(data=data)
    except Exception as why:  # pefile's reading fails in more ways than it declares
        raise Refused(f"not a readable PE file: {type(why).__name__}: {why}")
    policy = FLAVOURS[flavour]
    width = 4 if policy["machine"] == 0x14C else 8
    check_headers(pe, policy)
    image = check_layout(pe, policy, data)
    directories = check_directories(pe, policy)
    check_exports(pe, image, directories)
    check_imports(image, directories, width)
    check_relocations(pe, image, directories, policy["fixup"], width)
    check_resources(image, directories, res)
    check_version(pe, version)
    checksum = pe.generate_checksum() if policy["checksum"] else 0
    if pe.OPTIONAL_HEADER.CheckSum != checksum:
        raise Refused(f"its CheckSum is {pe.OPTIONAL_HEADER.CheckSum:#x}, not {checksum:#x}")
    unheard = [w for w in pe.get_warnings() if not w.startswith(WARNINGS)]
    if unheard:
        raise Refused("pefile warns: " + "; ".join(unheard))


def main():
    parser = argparse.ArgumentParser(description="The DLL check.")
    parser.add_argument("dll")
    parser.add_argument("--flavour", required=True, choices=FLAVOURS)
    parser.add_argument("--version", required=True)
    parser.add_argument("--res", required=True)
    args = parser.parse_args()
    try:
        check(read(args.dll, BOUND), args.flavour, args.version, read(args.res, BOUND))
    except Refused as why:
        raise Refused(f"{args.dll}: {why}") from None
    return f"{args.dll}: the library's code alone, as {args.flavour} links it"


if __name__ == "__main__":
    run(main)
