#!/usr/bin/env python3
"""Writes the resource list Torkwin.qrc into a staging folder, beside copies of
the style sheets, the about page and the other text resources. The images it
lists (app/resources/icons.map) were rasterised into <staging>/art by the
torkwin_icons tool before.

    make_artwork.py <source folder> <staging folder>
"""
import os
import shutil
import sys

TEXT_FILES = [("/Styles", "TorkwinStylesheet.css"), ("/Styles", "TorkwinStylesheetTouch.css"),
              ("/", "about.html"), ("/", "torkwin_runtime_sfxconfig.txt")]


def icon_entries(source):
    """(prefix, path) of every line of icons.map."""
    entries = []
    with open(os.path.join(source, "icons.map"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            prefix, path, _size, _src = [part.strip() for part in line.split("|")]
            entries.append((prefix, path))
    return entries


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
    for prefix, path in icon_entries(source):
        art = "art/" + (prefix.strip("/") + "/" if prefix != "/" else "") + path
        if not os.path.isfile(os.path.join(stage, art)):
            sys.exit("make_artwork.py: %s was not rasterised" % art)
        by_prefix.setdefault(prefix, []).append((art, path))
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
