#!/usr/bin/env python3
"""Draws the program's icons (simple flat artwork of our own) as PNG files and
writes the resource list Torkwin.qrc into a staging folder, beside copies of
the style sheets, the about page and the other text resources.

    make_artwork.py <source folder> <staging folder>
"""
import math
import os
import shutil
import struct
import sys
import zlib

# (resource prefix, file path below the prefix, size)
TOOLBAR = "Icons/"
GLYPH = "Icons/GlyphwellToolbars/"
TB2 = "Icons/Toolbars2/"

ICONS = []


def add(prefix, path, size):
    ICONS.append((prefix, path, size))


for name in ["Clipboard Copy", "Clipboard Cut", "Clipboard Paste", "Folder Open", "Folder",
             "Home", "User", "Zoom", "Document", "Floppy", "Web", "Help"]:
    add("/Toolbar", GLYPH + name + ".png", 32)
for name in ["DataTable", "ToolPencil", "Update"]:
    add("/Toolbar", TB2 + name + ".png", 32)
for name in ["32x32_Remove", "build_project_32x32", "busScan_32x32", "create_plot_32x32",
             "deleteFromEditor_32x32", "addToEditor_32x32", "edit_32x32", "editObject_32x32",
             "player_32x32_FastFwd", "player_32x32_FastRev", "player_32x32_Pause",
             "player_32x32_Play", "player_32x32_Record", "player_32x32_Stop",
             "player_32x32_Listen", "player_32x32_NextLine", "scope_live_mode_32x32",
             "stop_32x32", "uicontrol_changeId_32x32", "uicontrol_clone_32x32",
             "save_as_32x32", "generateRuntime_32x32", "quit_32x32", "compile_script_32x32",
             "defaultValues_32x32", "drive_download_32x32", "drive_upload_32x32",
             "drive_parameters_reset_32x32", "drive_parameters_store_32x32",
             "drive_parameters_synch_32x32", "drive_parameters_verify_32x32",
             "drive_scriptStatus_32x32", "save_xdc_32x32"]:
    add("/Toolbar", TOOLBAR + "toolbar_" + name + ".png", 32)
for name in ["status_green_16x16", "status_red_16x16", "status_yellow_16x16", "status_scaled_16x16"]:
    add("/Icons", "Icons/" + name + ".png", 16)
for name in ["home", "nodemgr", "network", "can_interface", "quendal", "player", "stethoscope",
             "hmz", "drive_t9", "drive", "tool", "objects", "download", "test_cycle",
             "automation", "wizard", "can_node", "scope", "trigger", "uipanel",
             "remotecontrol", "script", "joystick", "xenax", "background", "overlay_green",
             "overlay_yellow", "overlay_red"]:
    add("/Icons", "Icons/button_" + name + ".png", 64)
add("/Pics", "Icons/graphics_node_shadow_48x48.png", 48)
add("/", "AppIcon.png", 64)
add("/", "ToolbarLogo.png", (128, 32))

TEXT_FILES = [("/Styles", "TorkwinStylesheet.css"), ("/Styles", "TorkwinStylesheetTouch.css"),
              ("/", "about.html"), ("/", "torkwin_runtime_sfxconfig.txt")]

PALETTE = [(0x2e, 0x6d, 0xb4), (0x3b, 0x8e, 0x5a), (0x8a, 0x4f, 0xb0), (0xc0, 0x6b, 0x1e),
           (0x1f, 0x8a, 0x8a), (0x60, 0x6a, 0x78)]
WHITE = (255, 255, 255)
GREEN = (0x5e, 0xbe, 0x37)
YELLOW = (0xfe, 0xe6, 0x00)
RED = (0xff, 0x60, 0x52)


def png(width, height, pixels):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# Shapes work in unit coordinates (0..1 both ways) and answer "inside?".
def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d1, d2, d3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))
    return inside


def bar(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def thick_line(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2) ** 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def glyph_for(name):
    n = name.lower()
    if "fastfwd" in n:
        return union(triangle(.22, .3, .22, .7, .5, .5), triangle(.5, .3, .5, .7, .78, .5))
    if "fastrev" in n:
        return union(triangle(.78, .3, .78, .7, .5, .5), triangle(.5, .3, .5, .7, .22, .5))
    if "play" in n or "nextline" in n:
        return triangle(.34, .25, .34, .75, .76, .5)
    if "pause" in n:
        return union(bar(.3, .27, .43, .73), bar(.57, .27, .7, .73))
    if "record" in n or "listen" in n:
        return circle(.5, .5, .22)
    if "stop" in n or "quit" in n:
        return bar(.3, .3, .7, .7)
    if "remove" in n or "delete" in n or "cut" in n:
        return union(thick_line(.3, .3, .7, .7, .12), thick_line(.7, .3, .3, .7, .12))
    if "add" in n or "clone" in n or "build" in n:
        return union(bar(.45, .25, .55, .75), bar(.25, .45, .75, .55))
    if "folder" in n:
        return union(bar(.22, .35, .78, .72), bar(.22, .28, .45, .36))
    if "document" in n or "copy" in n or "paste" in n or "datatable" in n or "objects" in n:
        return union(bar(.3, .22, .7, .78))
    if "floppy" in n or "save" in n or "store" in n:
        return union(bar(.25, .25, .75, .75))
    if "home" in n:
        return union(triangle(.2, .5, .8, .5, .5, .22), bar(.3, .5, .7, .78))
    if "user" in n:
        return union(circle(.5, .36, .13), rounded_rect(.28, .55, .72, .8, .1))
    if "zoom" in n or "scan" in n or "stethoscope" in n:
        return union(ring(.45, .45, .2, .07), thick_line(.58, .58, .76, .76, .1))
    if "web" in n or "network" in n or "update" in n or "synch" in n:
        return ring(.5, .5, .25, .07)
    if "help" in n:
        return union(ring(.5, .4, .15, .07), bar(.46, .6, .54, .68))
    if "download" in n or "upload" in n or "generate" in n:
        return union(bar(.45, .22, .55, .55), triangle(.3, .52, .7, .52, .5, .76))
    if "edit" in n or "pencil" in n or "changeid" in n:
        return thick_line(.28, .72, .72, .28, .13)
    if "scope" in n or "plot" in n or "trigger" in n:
        return union(thick_line(.22, .6, .4, .35, .08), thick_line(.4, .35, .6, .65, .08),
                     thick_line(.6, .65, .78, .4, .08))
    return circle(.5, .5, .18)


def colour_for(name):
    return PALETTE[zlib.crc32(name.encode()) % len(PALETTE)]


def render(path, size):
    w, h = size if isinstance(size, tuple) else (size, size)
    name = os.path.basename(path)
    layers = []  # (shape, colour) painted in order
    if name.startswith("status_"):
        colour = {"green": GREEN, "red": RED, "yellow": YELLOW}.get(name.split("_")[1], (0x2e, 0x6d, 0xb4))
        layers.append((circle(.5, .5, .42), colour))
    elif name.startswith("button_overlay_"):
        colour = {"green": GREEN, "red": RED, "yellow": YELLOW}[name.split("_")[2].split(".")[0]]
        layers.append((ring(.5, .5, .48, .06), colour))
    elif name == "button_background.png":
        layers.append((rounded_rect(.02, .02, .98, .98, .18), (0xe8, 0xec, 0xf1)))
    elif name == "graphics_node_shadow_48x48.png":
        layers.append((circle(.5, .55, .4), (0x40, 0x40, 0x40)))
    elif name == "ToolbarLogo.png":
        layers.append((rounded_rect(.01, .05, .99, .95, .08), (0x2e, 0x6d, 0xb4)))
        for i, x in enumerate((.12, .27, .42, .57, .72, .87)):
            layers.append((circle(x, .5, .12 if i % 2 else .08), WHITE))
    else:
        layers.append((rounded_rect(.06, .06, .94, .94, .2), colour_for(name)))
        layers.append((glyph_for(name), WHITE))
    rows = []
    for py in range(h):
        row = []
        for px in range(w):
            rgba = [0, 0, 0, 0]
            for shape, colour in layers:
                hits = sum(shape((px + sx) / w, (py + sy) / h) for sx in (.25, .75) for sy in (.25, .75))
                if hits:
                    a = hits / 4
                    for k in range(3):
                        rgba[k] = round(colour[k] * a + rgba[k] * (1 - a)) if rgba[3] else colour[k]
                    rgba[3] = max(rgba[3], round(255 * a))
            row.append(tuple(rgba))
        rows.append(row)
    return png(w, h, rows)


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    source, stage = sys.argv[1], sys.argv[2]
    by_prefix = {}
    for prefix, path, size in ICONS:
        write_if_changed(os.path.join(stage, "art", prefix.strip("/"), path), render(path, size))
        by_prefix.setdefault(prefix, []).append(("art/" + (prefix.strip("/") + "/" if prefix != "/" else "") + path, path))
    for prefix, name in TEXT_FILES:
        shutil.copyfile(os.path.join(source, name), os.path.join(stage, name))
        by_prefix.setdefault(prefix, []).append((name, name))
    by_prefix.setdefault("/", []).append(("Torkwin.config.enc", "Torkwin.config.enc"))
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">']
    for prefix in sorted(by_prefix):
        lines.append('  <qresource prefix="%s">' % prefix)
        for file, alias in by_prefix[prefix]:
            lines.append('    <file alias="%s">%s</file>' % (alias, file))
        lines.append("  </qresource>")
    lines.append("</RCC>")
    write_if_changed(os.path.join(stage, "Torkwin.qrc"), ("\n".join(lines) + "\n").encode())


if __name__ == "__main__":
    main()
