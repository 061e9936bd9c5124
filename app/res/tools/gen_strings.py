#!/usr/bin/env python3
"""Builds the string table resource from app/res/strings.txt.

Usage: gen_strings.py <strings.txt> <resource.h> <out.rc> <out.inc>

Fails (exit 1, one line per problem) when an IDS_ id of resource.h lacks a
text in one of the nine languages, when the table names an id that the header
does not define, when a line is malformed or repeated, or when a translation
differs from the English text in its printf directives or line breaks.
Writes the .rc (UTF-8, one STRINGTABLE per language) and a C++ table of every
(id, language, text) for the resource tests.
"""
import re
import sys

LANGUAGES = [  # tag, LANGID, LANGUAGE statement
    ("en", 1033, "LANG_ENGLISH, SUBLANG_ENGLISH_US"),
    ("de", 1031, "LANG_GERMAN, SUBLANG_GERMAN"),
    ("fr", 1036, "LANG_FRENCH, SUBLANG_FRENCH"),
    ("it", 1040, "LANG_ITALIAN, SUBLANG_ITALIAN"),
    ("es", 3082, "LANG_SPANISH, SUBLANG_SPANISH_MODERN"),
    ("pt", 1046, "LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN"),
    ("ja", 1041, "LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN"),
    ("zh-CN", 2052, "LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED"),
    ("zh-TW", 1028, "LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL"),
]
TAGS = [t for t, _, _ in LANGUAGES]
DIRECTIVE = re.compile(r"%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:I64|l|h)?[dsuxXcif])")


def unescape(text, where, errors):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = text[i + 1:i + 2]
        if n in ("r", "n", "t", "\\"):
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}[n])
            i += 2
        elif n == "u" and re.fullmatch(r"[0-9A-Fa-f]{4}", text[i + 2:i + 6]):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            errors.append(f"{where}: unknown escape '\\{n}'")
            i += 2
    return "".join(out)


def read_header(path):
    ids = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"\s*#define\s+(IDS_\w+)\s+(\d+)\s*$", line)
        if m:
            ids[int(m.group(2))] = m.group(1)
    return ids


def read_table(path, errors):
    table = {}  # id -> {tag: text}
    for no, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.rstrip("\r\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        m = re.match(r"(\d+) (\S+) (.*)$", line)
        where = f"{path}:{no}"
        if not m:
            errors.append(f"{where}: expected '<id> <language> <text>'")
            continue
        sid, tag, text = int(m.group(1)), m.group(2), m.group(3)
        if tag != "*" and tag not in TAGS:
            errors.append(f"{where}: unknown language '{tag}'")
            continue
        entry = table.setdefault(sid, {})
        if tag in entry or (tag == "*" and entry) or "*" in entry:
            errors.append(f"{where}: id {sid} given twice for '{tag}'")
            continue
        entry[tag] = unescape(text, where, errors)
    return table


def check(table, header, errors):
    for sid, name in sorted(header.items()):
        entry = table.get(sid)
        if entry is None:
            errors.append(f"id {sid} ({name}) has no text")
            continue
        if "*" in entry:
            continue
        for tag in TAGS:
            if tag not in entry:
                errors.append(f"id {sid} ({name}) has no '{tag}' translation")
        en = entry.get("en")
        if en is None:
            continue
        for tag, text in entry.items():
            if DIRECTIVE.findall(text) != DIRECTIVE.findall(en):
                errors.append(f"id {sid} ({name}) '{tag}': format directives differ from English")
            if text.count("\r\n") != en.count("\r\n"):
                errors.append(f"id {sid} ({name}) '{tag}': line breaks differ from English")
    for sid in sorted(set(table) - set(header)):
        errors.append(f"id {sid} is in the table but not defined as IDS_... in the header")


def text_of(entry, tag):
    return entry["*"] if "*" in entry else entry[tag]


def rc_literal(text):
    s = text.replace("\\", "\\\\").replace('"', '""')
    s = s.replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")
    return '"' + s + '"'


def cpp_literal(text):
    out = []
    for c in text:
        o = ord(c)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif 0x20 <= o < 0x7F:
            out.append(c)
        else:
            out.append(f"\\u{o:04X}")
    return 'L"' + "".join(out) + '"'


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    src, header_path, out_rc, out_inc = argv[1:]
    errors = []
    header = read_header(header_path)
    table = read_table(src, errors)
    if not header:
        errors.append(f"{header_path}: no IDS_ ids found")
    check(table, header, errors)
    if errors:
        for e in errors:
            print(f"gen_strings: {e}", file=sys.stderr)
        return 1

    rc = ["// Generated by gen_strings.py from strings.txt: do not edit.",
          "#pragma code_page(65001)", "#include <winresrc.h>", ""]
    inc = ["// Generated by gen_strings.py from strings.txt: do not edit.",
           "// { string id, LANGID, text } for every entry of the string table."]
    for tag, langid, statement in LANGUAGES:
        rc += [f"// {statement}", f"LANGUAGE {langid & 0x3FF:#04x}, {langid >> 10:#04x}", "STRINGTABLE", "BEGIN"]
        for sid in sorted(header):
            text = text_of(table[sid], tag)
            rc.append(f"    {sid}, {rc_literal(text)}")
            inc.append(f"{{{sid}, {langid}, {cpp_literal(text)}}},")
        rc += ["END", ""]
    rc.append("#pragma code_page(default)")
    with open(out_rc, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(rc) + "\n")
    with open(out_inc, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(inc) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
