"""The breakages check: each check of the release still refuses what it
guards against, for its own reason. From the build's DLL, README.txt and
licence it makes a good DLL and a good package in WORK, which must pass,
then one breakage a row: a DLL whose structure pefile changed, or whose
bytes were written over, its CheckSum made right as a forger would, or a
zip written record by record as the packer writes it, with one thing
changed. The check that guards against it, run as CTest and CPack run it,
must refuse each with a message that holds the row's words, and never with
a traceback; and check.run must refuse a reader's error and a check past
its time limit, saying so.

    python3 tests/breakages.py --dll DLL --readme README.txt --license LICENSE --work WORK
        --flavour FLAVOUR --version VERSION --res RES
"""
import argparse
import concurrent.futures
import hashlib
import os
import pathlib
import struct
import subprocess
import sys
import zipfile
import zlib

import pefile

import dll
import package
from check import Refused, functions, operations, run
from package import pack

HERE = pathlib.Path(__file__).resolve().parent
FOLDER = "zelextensions-breakages"  # the packages' one folder, and their name


def patched(good, change, summed=True):
    """The DLL `good` after `change` has changed its parsed structure and
    then written the list of bytes (offset, bytes) it returns, if any, which
    pefile would write over with the structures it parsed there; its
    CheckSum made right, as a forger would, where the linker sums the file,
    unless not `summed`."""
    pe = pefile.PE(data=good)
    late = change(pe)
    data = bytearray(pe.write())
    for offset, written in late if isinstance(late, list) else []:
        data[offset:offset + len(written)] = written
    return checksummed(bytes(data)) if summed else bytes(data)


def checksummed(data):
    """`data` with its CheckSum, where it has one, made right."""
    pe = pefile.PE(data=data, fast_load=True)
    if pe.OPTIONAL_HEADER.CheckSum:
        pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    return bytes(pe.write())


def section(pe, name):
    return next(s for s in pe.sections if s.Name.rstrip(b"\0") == name.encode())


def slack(pe, size, name=None):
    """The address of `size` bytes after the end of the section `name`, or
    the one with the most room left in its raw data, which grows to hold
    them."""
    roomy = section(pe, name) if name else max(pe.sections, key=lambda s: s.SizeOfRawData - s.Misc_VirtualSize)
    rva = roomy.VirtualAddress + (roomy.Misc_VirtualSize + 3 & ~3)
    roomy.Misc_VirtualSize = rva + size - roomy.VirtualAddress
    assert roomy.Misc_VirtualSize <= roomy.SizeOfRawData, "no room for the breakage"
    return rva


def second_import(pe):
    """Imports from evil.dll too: a descriptor of it after that of tools.dll,
    over the head of the lookup table, which moves to the room after the
    import directory, the directory grown over it."""
    imports, tools = pe.OPTIONAL_HEADER.DATA_DIRECTORY[1], pe.DIRECTORY_ENTRY_IMPORT[0].struct
    table = (len(operations()) + 1) * width(pe)
    at = slack(pe, table + 9, pe.get_section_by_rva(imports.VirtualAddress).Name.rstrip(b"\0").decode())
    pe.set_bytes_at_rva(at, pe.get_data(tools.OriginalFirstThunk, table) + b"evil.dll\0")
    tools.OriginalFirstThunk, imports.Size = at, at + table + 9 - imports.VirtualAddress
    evil = tools.__pack__()[:12] + struct.pack("<I", at + table) + tools.__pack__()[16:]
    return [(pe.get_offset_from_rva(imports.VirtualAddress + 20), evil + bytes(20))]


def version(pe):
    """The version resource's data entry."""
    return pe.DIRECTORY_ENTRY_RESOURCE.entries[0].directory.entries[0].directory.entries[0].data.struct


def set_version(pe, change):
    """`change` of the version resource's bytes, to be written in its place,
    which may grow into the room left in .rsrc, the resource directory and
    its section grown alike."""
    entry, resources = version(pe), pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    blob = change(pe.get_data(entry.OffsetToData, entry.Size))
    entry.Size = len(blob)
    resources.Size = max(resources.Size, entry.OffsetToData + len(blob) - resources.VirtualAddress)
    rsrc = section(pe, ".rsrc")
    rsrc.Misc_VirtualSize = max(rsrc.Misc_VirtualSize, resources.VirtualAddress + resources.Size - rsrc.VirtualAddress)
    assert rsrc.Misc_VirtualSize <= rsrc.SizeOfRawData, "no room for the breakage"
    return [(pe.get_offset_from_rva(entry.OffsetToData), blob)]


def text(old, new, count=-1):
    """A change of the version resource: the UTF-16 text `old` made `new`."""
    return lambda blob: blob.replace(old.encode("utf-16-le"), new.encode("utf-16-le"), count)


def second_string_table(blob):
    """An empty string table after the first, the blocks that hold it grown."""
    table = struct.pack("<HHH", 24, 0, 1) + "040704b0\0".encode("utf-16-le")
    start = blob.index("StringFileInfo".encode("utf-16-le")) - 6
    end = start + struct.unpack_from("<H", blob, start)[0]
    grown = blob[:end] + table + blob[end:]
    for block in 0, start:
        grown = grown[:block] + struct.pack("<H", struct.unpack_from("<H", grown, block)[0] + 24) + grown[block + 2:]
    return grown


def fixed_version(blob):
    """The fixed info's binary FileVersion one minor version on."""
    at = blob.index(struct.pack("<I", 0xFEEF04BD)) + 8
    return blob[:at] + struct.pack("<I", struct.unpack_from("<I", blob, at)[0] + 1) + blob[at + 4:]


def fixed_flags(blob):
    at = blob.index(struct.pack("<I", 0xFEEF04BD)) + 0x1C
    return blob[:at] + struct.pack("<I", 0x7) + blob[at + 4:]


def export(pe, change):
    """`change(symbol, slot RVA)` of the first named export."""
    table = pe.DIRECTORY_ENTRY_EXPORT.struct
    symbol = pe.DIRECTORY_ENTRY_EXPORT.symbols[0]
    change(symbol, table.AddressOfFunctions + 4 * (symbol.ordinal - table.Base))


def directory(index, rva, size):
    def change(pe):
        pe.OPTIONAL_HEADER.DATA_DIRECTORY[index].VirtualAddress = rva(pe)
        pe.OPTIONAL_HEADER.DATA_DIRECTORY[index].Size = size
    return change


def width(pe):
    """The bytes of an address in the DLL `pe`."""
    return 4 if pe.FILE_HEADER.Machine == 0x14C else 8


def imports(pe, change, tables=("OriginalFirstThunk",)):
    """`change(entries, ordinal bit)` of the import lookup table's entries,
    written over the tables named."""
    descriptor, size = pe.DIRECTORY_ENTRY_IMPORT[0].struct, width(pe)
    form = f"<{len(operations())}{'I' if size == 4 else 'Q'}"
    entries = list(struct.unpack(form, pe.get_data(descriptor.OriginalFirstThunk, struct.calcsize(form))))
    written = struct.pack(form, *change(entries, 1 << (8 * size - 1)))
    return [(pe.get_offset_from_rva(getattr(descriptor, table)), written) for table in tables]


def swapped(entries, _):
    return [entries[1], entries[0]] + entries[2:]


def constant_86400(pe):
    """The address of the double 86400.0, DateDiff's divisor."""
    return pe.get_rva_from_offset(pe.__data__.find(struct.pack("<d", 86400.0)))


def relocations(pe, slots):
    """A relocation block after the last, of the entries `slots` (address,
    type or None for the flavour's), all on one page."""
    fixup = 3 if width(pe) == 4 else 10
    entries = [(fixup if kind is None else kind) << 12 | rva & 0xFFF for rva, kind in slots]
    entries += [0] * (len(entries) % 2)
    block = struct.pack(f"<II{len(entries)}H", slots[0][0] & ~0xFFF, 8 + 2 * len(entries), *entries)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    reloc = section(pe, ".reloc")
    at = directory.VirtualAddress + directory.Size
    reloc.Misc_VirtualSize = at + len(block) - reloc.VirtualAddress
    directory.Size += len(block)
    return [(pe.get_offset_from_rva(at), block)]


def overlapping(pe):
    """Two relocations whose slots overlap, in .rdata's room: each holds an
    address in the image, the second read across the first's high bytes."""
    size, base = width(pe), pe.OPTIONAL_HEADER.ImageBase
    at = slack(pe, 2 * size, ".rdata")
    pe.set_bytes_at_rva(at, struct.pack("<II" if size == 4 else "<QQ", base + 0x1000, base >> 16))
    return relocations(pe, [(at, None), (at + size - 2, None)])


def resource_entry(pe, level, change):
    """`change(id, target)` of the one entry of the resource directory at
    `level` (0 the root, 1 the names', 2 the languages'), written over it."""
    start = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    offset = 0
    for _ in range(level):
        offset = struct.unpack("<I", pe.get_data(start + offset + 20, 4))[0] & 0x7FFFFFFF
    entry = change(*struct.unpack("<II", pe.get_data(start + offset + 16, 8)))
    return [(pe.get_offset_from_rva(start + offset + 16), struct.pack("<II", *entry))]


def hidden_manifest(pe):
    """A second entry in the resource root, for manifests, that leads back to
    the root; it lies over the head of the names' directory, which the
    loader does not read."""
    start = pe.get_offset_from_rva(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress)
    return [(start + 14, struct.pack("<H", 2)), (start + 24, struct.pack("<II", 24, 1 << 31))]


def export_tables(pe):
    """The export directory, its names' addresses and its ordinals."""
    table = pe.DIRECTORY_ENTRY_EXPORT.struct
    names = list(struct.unpack(f"<{table.NumberOfNames}I", pe.get_data(table.AddressOfNames, 4 * table.NumberOfNames)))
    ordinals = list(struct.unpack(f"<{table.NumberOfNames}H",
                                  pe.get_data(table.AddressOfNameOrdinals, 2 * table.NumberOfNames)))
    return table, names, ordinals


def names_out_of_order(pe):
    table, names, ordinals = export_tables(pe)
    return [(pe.get_offset_from_rva(table.AddressOfNames), struct.pack("<II", names[1], names[0])),
            (pe.get_offset_from_rva(table.AddressOfNameOrdinals), struct.pack("<HH", ordinals[1], ordinals[0]))]


def skipped_name(pe):
    """A last export name that pefile takes for no name and stops at, for
    OnInit's code: tables of names and ordinals one longer, in the room of
    the export directory's section, the directory grown over them."""
    table, names, ordinals = export_tables(pe)
    room = 8 * len(names) + 16
    at = slack(pe, room, pe.get_section_by_rva(table.AddressOfNames).Name.rstrip(b"\0").decode())
    name_rva = at + 6 * (len(names) + 1)
    names.append(name_rva)
    ordinals.append(ordinals[names.index(next(n for n in names if pe.get_string_at_rva(n) == b"OnInit"))])
    pe.set_bytes_at_rva(at, struct.pack(f"<{len(names)}I{len(names)}H", *names, *ordinals) + b"\xffhidden\0")
    exports = pe.OPTIONAL_HEADER.DATA_DIRECTORY[0]
    exports.Size = max(exports.Size, at + room - exports.VirtualAddress)
    table.AddressOfNames, table.AddressOfNameOrdinals = at, at + 4 * len(names)
    table.NumberOfNames += 1


def name_moved(pe):
    """The export name OnInit moved to .rdata's room, as a forger would to
    free its bytes in the export directory, and a payload in its place."""
    table, names, _ = export_tables(pe)
    old = next(n for n in names if pe.get_string_at_rva(n) == b"OnInit")
    at = slack(pe, 7, ".rdata")
    moved = [at if n == old else n for n in names]
    return [(pe.get_offset_from_rva(at), b"OnInit\0"), (pe.get_offset_from_rva(old), b"EVIL!\0"),
            (pe.get_offset_from_rva(table.AddressOfNames), struct.pack(f"<{len(moved)}I", *moved))]


def gap(good, size):
    """`size` bytes of a payload between the second and third sections, the
    sections after them moved along."""
    pe = pefile.PE(data=good)
    at = pe.sections[2].PointerToRawData
    for later in pe.sections[2:]:
        later.PointerToRawData += size
    data = pe.write()
    return checksummed(bytes(data[:at]) + b"\x90" * size + bytes(data[at:]))


def in_reloc_tail(pe, blob):
    """`blob` in .reloc's raw data, past its virtual size."""
    reloc = section(pe, ".reloc")
    assert reloc.Misc_VirtualSize + len(blob) <= reloc.SizeOfRawData, "no room for the breakage"
    return [(reloc.PointerToRawData + reloc.Misc_VirtualSize, blob)]


def grown_over(pe, name, blob):
    """`blob` in the raw data of the section `name`, past its virtual size,
    which grows over it."""
    grown = section(pe, name)
    at = grown.PointerToRawData + grown.Misc_VirtualSize
    grown.Misc_VirtualSize += len(blob)
    assert grown.Misc_VirtualSize <= grown.SizeOfRawData, "no room for the breakage"
    return [(at, blob)]


def in_resource_padding(pe):
    """4 bytes in the last of the resource directory, after the version data."""
    resources = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    return [(pe.get_offset_from_rva(resources.VirtualAddress + resources.Size - 4), b"EVIL")]


def one_import_table(pe):
    """The lookup table the address table itself, as old linkers made it."""
    descriptor = pe.DIRECTORY_ENTRY_IMPORT[0].struct
    descriptor.OriginalFirstThunk = descriptor.FirstThunk


def debug_data(pe):
    """The reproducible build's debug entry pointing at .rdata's first 16
    bytes, as if they were its data."""
    entry, rdata = pe.DIRECTORY_ENTRY_DEBUG[0].struct, section(pe, ".rdata")
    entry.SizeOfData, entry.AddressOfRawData, entry.PointerToRawData = 16, rdata.VirtualAddress, rdata.PointerToRawData


def in_header_slack(pe, size):
    """Up to `size` bytes after the section table, as many as there is room
    for."""
    end = pe.sections[-1].get_file_offset() + 40
    return [(end, b"\x90" * min(size, pe.OPTIONAL_HEADER.SizeOfHeaders - end))]


def dll_rows(good, license, version_text):
    """Each row: what the DLL has, the words of its refusal, the DLL; some
    rows for the structures of one linker alone."""
    def field(setter):
        return patched(good, setter)
    # The import and debug directories, whose last rows hold for one linker alone.
    import_table, debug_table = pefile.PE(data=good).OPTIONAL_HEADER.DATA_DIRECTORY[1:7:5]
    return [
        ("a } in a section's name", "its sections",
         field(lambda pe: setattr(section(pe, ".rdata"), "Name", b".rd}ta\0\0"))),
        ("a } in an export's name", "its exports",
         field(lambda pe: export(pe, lambda s, _: pe.set_bytes_at_offset(s.name_offset, b"}")))),
        ("a newline in an export's name", "under no valid name",
         field(lambda pe: export(pe, lambda s, _: pe.set_bytes_at_offset(s.name_offset + 2, b"\n")))),
        ("a } in the imported DLL's name", "the DLLs it imports from",
         field(lambda pe: pe.set_bytes_at_rva(pe.DIRECTORY_ENTRY_IMPORT[0].struct.Name + 3, b"}"))),
        ("a } in an imported name", "its imports from tools.dll",
         field(lambda pe: pe.set_bytes_at_offset(pe.DIRECTORY_ENTRY_IMPORT[0].imports[0].name_offset + 3, b"}"))),
        ("a second imported DLL", "the DLLs it imports from", field(second_import)),
        ("a quote in a version text", "version resource",
         field(lambda pe: set_version(pe, text("host's", 'host"s')))),
        ("the version texts of a forger", "version resource",
         field(lambda pe: set_version(pe, text(version_text, "6.6.6")))),
        ("a second string table", "version resource", field(lambda pe: set_version(pe, second_string_table))),
        ("the fixed info's flags debug, prerelease and patched", "version resource",
         field(lambda pe: set_version(pe, fixed_flags))),
        ("a Translation of another language", "version resource",
         field(lambda pe: set_version(pe, lambda b: b[:-4] + b"\x07" + b[-3:]))),
        ("a manifest in the place of the version resource", "version resource",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_RESOURCE.entries[0].struct, "Name", 24))),
        ("the resource directory entry zeroed", "its data directories", field(directory(2, lambda pe: 0, 0))),
        ("a load-config directory", "its data directories",
         field(directory(10, lambda pe: section(pe, ".rdata").VirtualAddress, 64))),
        ("a load-config directory of an address alone", "its data directories",
         field(directory(10, lambda pe: section(pe, ".rdata").VirtualAddress, 0))),
        ("a load-config directory of a size alone", "its data directories", field(directory(10, lambda pe: 0, 64))),
        ("no base relocations", "its data directories", field(directory(5, lambda pe: 0, 0))),
        ("4 KiB after its last section", "where the file does", good + bytes(4096)),
        ("its last 256 bytes cut", "where the file does", good[:-256]),
        ("two sections' raw data overlapping", "lies at",
         field(lambda pe: setattr(pe.sections[2], "PointerToRawData", pe.sections[1].PointerToRawData))),
        ("an executable .rdata", "section .rdata",
         field(lambda pe: setattr(section(pe, ".rdata"), "Characteristics", 0x60000040))),
        (".text twice", "its sections", field(lambda pe: setattr(section(pe, ".rdata"), "Name", b".text\0\0\0"))),
        ("FORCE_INTEGRITY and GUARD_CF", "DllCharacteristics",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "DllCharacteristics",
                                  pe.OPTIONAL_HEADER.DllCharacteristics | 0x4080))),
        ("the NATIVE subsystem", "subsystem", field(lambda pe: setattr(pe.OPTIONAL_HEADER, "Subsystem", 1))),
        ("subsystem version 99", "subsystem",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "MajorSubsystemVersion", 99))),
        ("an export by ordinal alone", "under no valid name",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_EXPORT.struct, "NumberOfNames",
                                  pe.DIRECTORY_ENTRY_EXPORT.struct.NumberOfNames - 1))),
        ("an export forwarded", "forwarded",
         field(lambda pe: export(pe, lambda _, slot: pe.set_dword_at_rva(
             slot, pe.OPTIONAL_HEADER.DATA_DIRECTORY[0].VirtualAddress)))),
        ("an export whose code is in .rdata", "outside .text",
         field(lambda pe: export(pe, lambda _, slot: pe.set_dword_at_rva(
             slot, section(pe, ".rdata").VirtualAddress)))),
        # An ordinal over 16 bits: pefile reads the address table instead,
        # the loader takes the ordinal's low 16 bits.
        ("an import lookup table of ordinals, which pefile reads as corrupt", "import lookup table",
         field(lambda pe: imports(pe, lambda e, bit: [bit | 0x10000 | n for n in range(1, len(e) + 1)]))),
        ("imports by ordinal", "by ordinal",
         field(lambda pe: imports(pe, lambda e, bit: [bit | n for n in range(1, len(e) + 1)],
                                  ("OriginalFirstThunk", "FirstThunk")))),
        ("two imports swapped in its lookup table", "import lookup table", field(lambda pe: imports(pe, swapped))),
        ("two imports swapped in both tables", "its imports from tools.dll",
         field(lambda pe: imports(pe, swapped, ("OriginalFirstThunk", "FirstThunk")))),
        ("a relocation on the high half of the constant 86400.0", "not an address inside the image",
         field(lambda pe: relocations(pe, [(constant_86400(pe) + 8 - width(pe), None)]))),
        ("a repeated relocation hiding one of another type", "a repeated one",
         field(lambda pe: relocations(pe, [(pe.DIRECTORY_ENTRY_BASERELOC[0].entries[0].rva, None)] * 2
                                      + [(pe.DIRECTORY_ENTRY_BASERELOC[0].entries[1].rva, 1)]))),
        ("two relocations of overlapping slots", "overlapping slots", field(overlapping)),
        ("a relocation of another type", "of the type 1",
         field(lambda pe: relocations(pe, [(pe.DIRECTORY_ENTRY_BASERELOC[0].entries[0].rva, 1)]))),
        ("a resource entry that leads back to the root", "not to what follows its directory",
         field(lambda pe: resource_entry(pe, 1, lambda ident, _: (ident, 1 << 31)))),
        ("a manifest entry in the resource root that leads back to it", "2 numbered entries", field(hidden_manifest)),
        ("a resource whose language entry is a directory", "a directory, not data",
         field(lambda pe: resource_entry(pe, 2, lambda ident, target: (ident, target | 1 << 31)))),
        ("SectionAlignment = FileAlignment = 0x200", "SectionAlignment",
         field(lambda pe: (setattr(pe.OPTIONAL_HEADER, "SectionAlignment", 0x200),
                           setattr(pe.OPTIONAL_HEADER, "FileAlignment", 0x200)))),
        ("a zip in the tail of .reloc's raw data", ".reloc's padding",
         field(lambda pe: in_reloc_tail(pe, zip_of([entry("install-me.bat", b"echo\r\n")])))),
        ("4 KiB in a gap between sections", "lies at", gap(good, 4096)),
        ("up to 400 bytes in the header slack", "header slack", field(lambda pe: in_header_slack(pe, 400))),
        ("its export names out of order", "ascending order", field(names_out_of_order)),
        ("an export name that pefile skips", "under no valid name", field(skipped_name)),
        ("an export name moved out of its directory, a payload in its place", "that none of its tables or names",
         field(name_moved)),
        ("its export directory outside the image", "EXPORT directory",
         field(directory(0, lambda pe: pe.OPTIONAL_HEADER.SizeOfImage + 0x1000, 40))),
        ("a payload in its DOS stub", "DOS header and stub",
         field(lambda pe: [(pe.__data__.find(b"This program"), b"Hidden thing")])),
        ("a SizeOfImage a page larger", "SizeOfImage",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "SizeOfImage", pe.OPTIONAL_HEADER.SizeOfImage + 0x1000))),
        ("its last section's raw data grown over 4 KiB appended", "lies at",
         checksummed(field(lambda pe: setattr(pe.sections[-1], "SizeOfRawData", pe.sections[-1].SizeOfRawData + 4096))
                     + b"\x90" * 4096)),
        ("line numbers in .text", "line numbers",
         field(lambda pe: setattr(section(pe, ".text"), "NumberOfLinenumbers", 1))),
        ("a payload in its stack sizes", "SizeOfStackReserve",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "SizeOfStackReserve", 0x41414141))),
        ("a CheckSum of 1", "CheckSum", patched(good, lambda pe: setattr(pe.OPTIONAL_HEADER, "CheckSum", 1), False)),
        ("a SizeOfCode a page larger", "SizeOfCode",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "SizeOfCode", pe.OPTIONAL_HEADER.SizeOfCode + 0x1000))),
        ("a time stamp in its export directory", "export directory's flags, time stamp",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_EXPORT.struct, "TimeDateStamp", 0x41414141))),
        ("a time stamp in its resource root", "flags, time stamp and version",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_RESOURCE.struct, "TimeDateStamp", 0x41414141))),
        ("a code page in its resource data entry", "code page",
         field(lambda pe: setattr(version(pe), "CodePage", 1252))),
        ("a Win32VersionValue", "Win32VersionValue", field(lambda pe: setattr(pe.OPTIONAL_HEADER, "Reserved1", 0xA00))),
        ("its imports marked bound", "are bound",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_IMPORT[0].struct, "TimeDateStamp", 0xFFFFFFFF))),
        ("a relocation of the header's ImageBase field", "no slot inside a section",
         field(lambda pe: relocations(pe, [(pe.DOS_HEADER.e_lfanew + 24 + (28 if width(pe) == 4 else 24), None)]))),
        ("a relocation block that runs past the directory", "of the directory left",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_BASERELOC[-1].struct, "SizeOfBlock",
                                  pe.DIRECTORY_ENTRY_BASERELOC[-1].struct.SizeOfBlock + 4))),
        ("a zero relocation entry before one of another type", "of the type 0",
         field(lambda pe: relocations(pe, [(pe.DIRECTORY_ENTRY_BASERELOC[0].struct.VirtualAddress, 0),
                                           (pe.DIRECTORY_ENTRY_BASERELOC[0].entries[0].rva, 1)]))),
        ("a resource entry that leads out of the resource directory", "not to what follows its directory",
         field(lambda pe: resource_entry(pe, 0, lambda ident, _: (ident, 1 << 31 | 0x4000)))),
        ("a zip in .reloc's tail, its virtual size grown over it", "not the whole of its section .reloc",
         field(lambda pe: grown_over(pe, ".reloc", zip_of([entry("install-me.bat", b"echo\r\n")])))),
        ("4 bytes in its resource directory's padding", "more than zeros around", field(in_resource_padding)),
        ("its export directory naming tools.dll", "names the DLL b'tools.dll'",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_EXPORT.struct, "Name", pe.DIRECTORY_ENTRY_IMPORT[0].struct.Name))),
        ("its exports' first ordinal moved", "first ordinal",
         field(lambda pe: setattr(pe.DIRECTORY_ENTRY_EXPORT.struct, "Base", 100))),
        ("one table for its import lookup and addresses", "overlaps its address table", field(one_import_table)),
        ("its IAT directory a slot off", "is not its import address table",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER.DATA_DIRECTORY[12], "VirtualAddress",
                                  pe.OPTIONAL_HEADER.DATA_DIRECTORY[12].VirtualAddress + width(pe)))),
        ("an import's hint changed", "has the hint 16705",
         field(lambda pe: pe.set_word_at_rva(pe.DIRECTORY_ENTRY_IMPORT[0].imports[0].hint_name_table_rva, 0x4141))),
        ("a time stamp in its file header", "its time stamp is 0x41414141",
         field(lambda pe: setattr(pe.FILE_HEADER, "TimeDateStamp", 0x41414141))),
        ("a payload in SizeOfUninitializedData", "SizeOfUninitializedData",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "SizeOfUninitializedData", 0x41414141))),
        ("a payload in SizeOfInitializedData", "SizeOfInitializedData is 0x41414141",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER, "SizeOfInitializedData", 0x41414141))),
        ("the text of a file", "not a readable PE file", license),
        ("a size over the bound", "over the bound", good + bytes(dll.BOUND)),
    ] + ([  # lld-link's: a debug directory
        ("a debug entry that points at data", "its debug entries", field(debug_data)),
        ("a debug directory a byte longer than its entry", "not 28 for each of its entries",
         field(lambda pe: setattr(pe.OPTIONAL_HEADER.DATA_DIRECTORY[6], "Size", 29))),
    ] if debug_table.Size else []) + ([  # GNU ld's: the import tables and names inside the directory
        ("a byte in its import directory after the DLL's name", "that none of its tables or names reads",
         field(lambda pe: pe.set_bytes_at_rva(import_table.VirtualAddress + import_table.Size - 1, b"E"))),
    ] if import_table.Size > 40 else [])


def entry(name, data, **change):
    """The entry of the file `name` holding `data` as the packer writes it
    (release/pack.py), with the fields `change` names changed: name, data
    (as stored), needed, flags, method, crc, size, extra, mode, comment;
    local_flags, local_name and local_extra (before `extra`) in the local
    header alone, central_name in the central record alone."""
    return dict(dict(name=name.encode(), data=pack.deflated(data), needed=pack.NEEDED, flags=0,
                     method=pack.DEFLATE, crc=zlib.crc32(data), size=len(data), extra=b"", local_extra=pack.XL,
                     mode=pack.MODE, comment=b""), **change)


def local(e):
    name, extra = e.get("local_name", e["name"]), e["local_extra"] + e["extra"]
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, e["needed"], e.get("local_flags", e["flags"]), e["method"], 0,
                       pack.DATE, e["crc"], len(e["data"]), e["size"], len(name), len(extra)) + name + extra + e["data"]


def central(e, at):
    name = e.get("central_name", e["name"])
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, pack.MADE_BY, e["needed"], e["flags"], e["method"], 0,
                       pack.DATE, e["crc"], len(e["data"]), e["size"], len(name), len(e["extra"]),
                       len(e["comment"]), 0, 0, e["mode"] << 16, at) + name + e["extra"] + e["comment"]


def end(count, size, at, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, at, len(comment)) + comment


def zip_of(entries, listed=None, comment=b""):
    """The zip of `entries`, their local headers and data one after
    another, then the central records of those `listed` (indexes; all by
    default) and the end record. Of the packer's entries, the packer's zip."""
    body, offsets = b"", []
    for e in entries:
        offsets.append(len(body))
        body += local(e)
    listed = range(len(entries)) if listed is None else listed
    directory = b"".join(central(entries[i], offsets[i]) for i in listed)
    return body + directory + end(len(listed), len(directory), len(body), comment)


def behind_zip64(entries, hidden):
    """The zip whose zip64 end record names the central directory of
    `entries`, and whose end record that of `hidden`, a second one after."""
    body = zip_of(entries + hidden)[:sum(len(local(e)) for e in entries + hidden)]
    first = b"".join(central(e, body.index(local(e))) for e in entries)
    second = b"".join(central(e, body.index(local(e))) for e in hidden)
    zip64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, pack.MADE_BY, 45, 0, 0, len(entries), len(entries),
                        len(first), len(body))
    locator = struct.pack("<IIQI", 0x07064B50, 0, len(body) + len(first) + len(second), 1)
    return body + first + second + zip64 + locator + end(len(hidden), len(second), len(body) + len(first))


def unicode_path(name, header_name):
    """An Info-ZIP Unicode Path extra field: `name` for the header's."""
    return struct.pack("<HHBI", 0x7075, 5 + len(name), 1, zlib.crc32(header_name)) + name


def package_rows(good, readme, license):
    """Each row: what the package has, the words of its refusal, and how it
    is made: its files changed, its README.txt's text, the DLL its record
    names, a `writer` of the zip from the packer's entries, bytes `before`
    and `after` it."""
    declaration = functions()[0][1]
    names = {n: f"{FOLDER}/{n}".encode() for n in pack.NAMES}
    dll_name, readme_name = names["zelextensions.dll"], names["README.txt"]
    evil = entry(f"{FOLDER}/zelextensions.dll", license)
    rogue = zip_of([entry("zelextensions.dll", license), entry("install-me.bat", b"echo\r\n")], comment=bytes(20000))
    lzma = zipfile.LZMACompressor()

    def changed(name, **fields):
        """The writer of the zip with the fields of the entry `name` changed."""
        return lambda entries: zip_of([dict(e, **fields) if e["name"] == names[name] else e for e in entries])

    def modes(mode, dll_mode):
        return lambda entries: zip_of([dict(e, mode=dll_mode if e["name"] == dll_name else mode) for e in entries])

    sums = "the local header of SHA256SUMS: CRC-32"
    return [
        ("a byte-order mark before SHA256SUMS", sums, dict(prefix=b"\xef\xbb\xbf")),
        ("a control byte before SHA256SUMS' first line", sums, dict(prefix=b"\x01\n")),
        ("SHA256SUMS' lines ending in CRLF", sums, dict(eol=b"\r\n")),
        ("a DLL that no test passed with", "records as tested", dict(tested=license)),
        ("a DLL that no test has a record of", "no record", dict(recorded=False)),
        ("a DLL that fails the DLL check, with its record and its size in README.txt", "its DLL fails the DLL check",
         dict(dll=good + bytes(4096), readme=readme.replace(f" {len(good)} bytes", f" {len(good) + 4096} bytes"))),
        ("a wrong size in README.txt", "the DLL's size",
         dict(readme=readme.replace(f" {len(good)} bytes", f" {len(good) - 1} bytes"))),
        ("README.txt without a declaration", "names the declarations",
         dict(readme=readme.replace(declaration, "String Other(Numeric V)"))),
        ("an entry that leaves its folder", "the local header of zelextensions.dll: CRC-32",
         dict(writer=lambda entries: zip_of([entry(f"{FOLDER}/../../outside.txt", b"x")] + entries))),
        ("a central name that leaves its folder", "the central record of LICENSE.txt: name's length",
         dict(writer=changed("LICENSE.txt", central_name=b"../../../../../../tmp/x.txt"))),
        ("a central name that leaves its folder by backslashes", "the central record of LICENSE.txt: name's length",
         dict(writer=changed("LICENSE.txt", central_name=b"..\\..\\..\\..\\..\\..\\tmp\\x.txt"))),
        ("the DLL's and the licence's names swapped in the central directory",
         "the central record of zelextensions.dll: name's length",
         dict(writer=lambda entries: zip_of([dict(e, central_name=names["LICENSE.txt"]) if e["name"] == dll_name else
                                             dict(e, central_name=dll_name) if e["name"] == names["LICENSE.txt"] else e
                                             for e in entries]))),
        ("the DLL a symbolic link", "(its mode) 0o120777, not 0o100644",
         dict(writer=changed("zelextensions.dll", mode=0o120777))),
        ("a bogus DLL before the real one", "the local header of zelextensions.dll: CRC-32",
         dict(writer=lambda entries: zip_of([evil] + entries))),
        ("a second zip after it, with a comment", "bytes after the end record", dict(after=rogue)),
        ("a program stub before it", "the local header of zelextensions.dll: signature",
         dict(before=b"MZ" + bytes(510))),
        ("a size over the bound", "over the bound", dict(after=bytes(package.BOUND))),
        ("a second central directory behind a zip64 end record", "the central record of zelextensions.dll: signature",
         dict(writer=lambda entries: behind_zip64(entries, [evil]))),
        ("Info-ZIP Unicode Path fields swapping the DLL's and README.txt's names",
         "the local header of zelextensions.dll: extra field's length",
         dict(writer=lambda entries: zip_of([dict(e, extra=unicode_path(readme_name, dll_name)) if e["name"] == dll_name
                                             else dict(e, extra=unicode_path(dll_name, readme_name))
                                             if e["name"] == readme_name else e for e in entries]))),
        ("a second local DLL that only a streaming reader meets", "the local header of README.txt: CRC-32",
         dict(writer=lambda entries: zip_of(entries[:1] + [evil] + entries[1:], listed=[0, 2, 3, 4]))),
        ("a DLL compressed with LZMA", "version needed 0x3f, not 0x14; method 0xe, not 0x8",
         dict(writer=changed("zelextensions.dll", method=14, needed=63,
                             data=lzma.compress(good) + lzma.flush()))),
        ("a DLL compressed with deflate64", "version needed 0x15, not 0x14; method 0x9, not 0x8",
         dict(writer=changed("zelextensions.dll", method=9, needed=21))),
        ('"version needed" 6.3', "version needed 0x3f, not 0x14", dict(writer=changed("zelextensions.dll", needed=63))),
        ("world-writable modes", "(its mode) 0o100777, not 0o100644", dict(writer=modes(0o100666, 0o100777))),
        ("a setuid and setgid DLL", "(its mode) 0o106755, not 0o100644",
         dict(writer=changed("zelextensions.dll", mode=0o106755))),
        ("the encrypted flag in a local header alone", "the local header of zelextensions.dll: flags 0x1, not 0x0",
         dict(writer=changed("zelextensions.dll", local_flags=1))),
        ("an encrypted entry", "flags 0x1, not 0x0",
         dict(writer=changed("zelextensions.dll", flags=1, data=bytes(12) + pack.deflated(good)))),
        ("60 KB in an extra field", "extra field's length 0xea6f, not 0xb",
         dict(writer=changed("zelextensions.dll", extra=struct.pack("<HH", 0xCAFE, 60000) + bytes(60000)))),
        ("a file comment of 60 KB", "comment's length 0xea60, not 0x0",
         dict(writer=changed("zelextensions.dll", comment=bytes(60000)))),
        ("a local name that is not valid UTF-8", "the local header of zelextensions.dll: flags 0x800, not 0x0",
         dict(writer=changed("zelextensions.dll", local_flags=0x800, local_name=dll_name.replace(b"z", b"\xff", 1)))),
        ("a deflate stream that ends before its compressed size", "compressed size",
         dict(writer=changed("zelextensions.dll", data=pack.deflated(good) + bytes(4)))),
    ]


def make_package(work, good, readme, license, prefix=b"", eol=b"\n", tested=None, writer=zip_of, before=b"",
                 after=b"", dll=None, recorded=True):
    """The package of the DLL `good` (or `dll`), README.txt `readme` and
    `license`, the record of a test that passed with `tested`, if
    `recorded`, in the folder `work`; its paths, as the package check takes
    them."""
    good = dll or good
    files = {"zelextensions.dll": good, "README.txt": readme.encode(), "LICENSE.txt": license}
    files["SHA256SUMS"] = prefix + b"".join(hashlib.sha256(d).hexdigest().encode() + b"  " + n.encode() + eol
                                            for n, d in files.items())
    paths = {n: work / n for n in ("good.dll", "README.txt", "LICENSE.txt", "record.sha256")}
    paths["good.dll"].write_bytes(good)
    paths["README.txt"].write_bytes(files["README.txt"])
    paths["LICENSE.txt"].write_bytes(license)
    paths["record.sha256"].unlink(missing_ok=True)
    if recorded:
        paths["record.sha256"].write_text(hashlib.sha256(tested or good).hexdigest() + "\n")
    (work / f"{FOLDER}.zip").write_bytes(before + writer([entry(f"{FOLDER}/{n}", d) for n, d in files.items()]) + after)
    return [str(work / f"{FOLDER}.zip"), "--dll", str(paths["good.dll"]), "--readme", str(paths["README.txt"]),
            "--license", str(paths["LICENSE.txt"]), "--records", str(paths["record.sha256"])]


def refusal(script, arguments):
    """The check's refusal of its arguments, or None if it passes them; the
    check `script`, or with none the Python of the arguments."""
    done = subprocess.run([sys.executable] + ([str(HERE / script)] if script else []) + arguments,
                          capture_output=True, text=True, cwd=HERE)
    return done.stderr.strip() if done.returncode else None


def verdict(what, why, said):
    """Refused unless the check refused `what` for `why`, or passed it if
    `why` is None; says which."""
    if why is None and said:
        raise Refused(f"{what} fails its check, so no breakage can be made of it: {said}")
    if why and not said:
        raise Refused(f"the check passes {what}")
    if why and (why not in said or "Traceback" in said):
        raise Refused(f'the check refuses {what}, but not for "{why}": {said}')
    print(f"refused, {what}: {said}" if why else f"passed, {what}")


def main():
    parser = argparse.ArgumentParser(description="The breakages check.")
    for option in "--dll", "--readme", "--license", "--work", "--flavour", "--version", "--res":
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    good, license = pathlib.Path(args.dll).read_bytes(), pathlib.Path(args.license).read_bytes()
    readme = pathlib.Path(args.readme).read_text()
    policy = ["--flavour", args.flavour, "--version", args.version]
    res = ["--res", args.res]
    broken, broken_res = work / "broken.dll", work / "broken.res"

    rows = [(f"a DLL with {what}", why, "dll.py", data, res) for what, why, data in dll_rows(good, license, args.version)]
    # A build whose template gives FileVersion a text other than the
    # project's version: its DLL and its version.rc agree, and are refused.
    template = text(args.version, args.version[:-1] + "9", 1)
    res_data = pathlib.Path(args.res).read_bytes()
    entry_blob = dll.resources_of_res(res_data)[0][3]
    broken_res.write_bytes(res_data.replace(entry_blob, template(entry_blob)))
    rows.append(("a DLL built from a template whose FileVersion is not the project's", "FileVersion",
                 "dll.py", patched(good, lambda pe: set_version(pe, template)), ["--res", str(broken_res)]))
    # The same of the binary FileVersion.
    fixed_res = work / "fixed.res"
    fixed_res.write_bytes(res_data.replace(entry_blob, fixed_version(entry_blob)))
    rows.append(("a DLL built from a template whose binary FileVersion is not the project's", "binary FileVersion",
                 "dll.py", patched(good, lambda pe: set_version(pe, fixed_version)), ["--res", str(fixed_res)]))
    if args.flavour == "msvc-i686":  # clang-cl's debug directory: its one entry, the reproducible build's
        rows.append(("a DLL whose debug entry is a CodeView one", "its debug entries", "dll.py",
                     patched(good, lambda pe: setattr(pe.DIRECTORY_ENTRY_DEBUG[0].struct, "Type", 2)), res))
    for what, why, script, data, extra in [("the build's DLL", None, "dll.py", good, res)] + rows:
        broken.write_bytes(data)
        verdict(what, why, refusal(script, [str(broken)] + policy + extra))
    # Any reader's error, and the time limit, refused as such by check.run.
    for what, why, call in [
            ("a reader's error", "unreadable, a reader failed on it: struct.error",
             "check.run(lambda: struct.unpack('<I', b''))"),
            ("a check past its time limit", "took longer than 0.1 s", "check.run(lambda: time.sleep(3), seconds=0.1)")]:
        verdict(what, why, refusal(None, ["-c", f"import check, struct, time; {call}"]))
    packages = [("a package of the build's files", None, {})] + package_rows(good, readme, license)

    def package_refusal(index, changes):
        where = work / f"package{index}"
        where.mkdir(exist_ok=True)
        package_arguments = make_package(where, good, **{"readme": readme, "license": license, **changes})
        return refusal("package.py", package_arguments + policy + res)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:  # as many at once as there are cores
        said = list(pool.map(package_refusal, range(len(packages)), [changes for _, _, changes in packages]))
    for (what, why, _), refused in zip(packages, said):
        verdict(what if why is None else f"a package with {what}", why, refused)
    return "every breakage refused, for its own reason"


if __name__ == "__main__":
    run(main, seconds=300)
