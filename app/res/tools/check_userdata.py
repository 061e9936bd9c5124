#!/usr/bin/env python3
"""Checks that the customisation document, the dialog templates, the string
table and the header of symbolic names agree.

Usage: check_userdata.py <UserData.xml> <dialogs.rc> <resource.h> <stamp file>

Fails (exit 1, one line per problem) when a dialog template or one of its
controls has no node (templates 201 and 202 and the hidden Cancel button of
208 have none by design), when a node names a control its template lacks,
when a control id repeats inside one node, when a TxtID names no string or an
ImageID, bitmap or icon id names no resource. Touches the stamp file on
success.
"""
import re
import sys
import xml.etree.ElementTree as ET

NO_NODE = {201, 202}
NOT_IN_DOCUMENT = {(208, 2)}
MESSAGE_BOX = 7000
MESSAGE_BOX_CONTROLS = {1001, 1002, 1003, 1004}
BITMAP_KEYS = ("ImgUpID", "ImgDnID", "ImgOvID", "ImgDsID", "ImgDfID", "MaskID")


def read_defines(path):
    names = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"\s*#define\s+(\w+)\s+(\d+)\s*$", line)
        if m:
            names[m.group(1)] = int(m.group(2))
    return names


def read_templates(path, names):
    templates, current = {}, None
    for line in open(path, encoding="utf-8"):
        m = re.match(r"(IDD_\w+)\s+DIALOGEX\b", line)
        if m:
            current = names[m.group(1)]
            templates[current] = set()
            continue
        if line.strip() == "END":
            current = None
            continue
        if current is None:
            continue
        for sym in re.findall(r"\b(IDC_\w+|IDOK|IDCANCEL)\b", line):
            templates[current].add(names[sym])
    return templates


def ints(node, key):
    return [e.text.strip() for e in node.findall(key) if e.text and e.text.strip()]


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    xml_path, rc_path, header, stamp = argv[1:]
    names = read_defines(header)
    strings = {v for k, v in names.items() if k.startswith("IDS_")}
    gifs = {v for k, v in names.items() if k.startswith("IDR_GIF_")}
    bitmaps = {v for k, v in names.items() if k.startswith("IDB_")}
    icons = {v for k, v in names.items() if k.startswith("IDI_")}
    templates = read_templates(rc_path, names)
    errors = []
    root = ET.parse(xml_path).getroot()
    if root.tag != "UserData":
        errors.append("root element is not UserData")
    nodes = {}
    for win in root.find("Controls"):
        wid = int(win.findtext("ID"))
        if wid in nodes:
            errors.append(f"window node {wid} occurs twice")
        nodes[wid] = win
    for tid in sorted(templates):
        if tid not in NO_NODE and tid not in nodes:
            errors.append(f"dialog template {tid} has no node")
    if MESSAGE_BOX not in nodes:
        errors.append(f"message box node {MESSAGE_BOX} is missing")
    for wid, win in sorted(nodes.items()):
        expected = MESSAGE_BOX_CONTROLS if wid == MESSAGE_BOX else templates.get(wid)
        if expected is None:
            errors.append(f"node {wid} names no dialog template")
            continue
        seen = set()
        for ctl in win:
            idtext = ctl.findtext("ID")
            if ctl.tag == "ID" or idtext is None:
                continue
            cid = int(idtext)
            if cid in seen:
                errors.append(f"node {wid}: control {cid} occurs twice")
            seen.add(cid)
            if cid not in expected:
                errors.append(f"node {wid}: control {cid} is not in the template")
        for cid in sorted(expected - seen):
            if (wid, cid) not in NOT_IN_DOCUMENT:
                errors.append(f"node {wid}: template control {cid} has no node")
    for elem in root.iter():
        for key, allowed, what in (("TxtID", strings, "string"), ("ImageID", gifs, "GIF picture"),
                                   ("IconID", icons, "icon")):
            for v in ints(elem, key):
                if not v.isdigit() or int(v) not in allowed:
                    errors.append(f"{elem.tag} {elem.findtext('ID')}: {key} {v} names no {what}")
        for key in BITMAP_KEYS:
            for v in ints(elem, key):
                if not v.isdigit() or int(v) not in bitmaps:
                    errors.append(f"{elem.tag} {elem.findtext('ID')}: {key} {v} names no bitmap")
    if errors:
        for e in errors:
            print(f"check_userdata: {e}", file=sys.stderr)
        return 1
    open(stamp, "w").close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
