# Drive-script image creator of Torkwin.
#
# Takes drive scripts in their drive form (Python 2 dialect, "import
# targetlib"), checks them against the Python 2 grammar and writes one
# image file that holds them. The image format is Torkwin's own:
#
#   4 bytes   magic b"TWPI"
#   1 byte    format version (1)
#   1 byte    PyMite version (8 or 9)
#   2 bytes   number of modules (little endian)
#   per module: 2 bytes name length, the name (UTF-8), 4 bytes source
#             length, the source (UTF-8)
#   4 bytes   CRC-32 of everything before it (little endian)
#
# The image is deterministic: the same sources give the same bytes. It is
# not PyMite byte code, so these images do not run on real drives; they let
# the whole drive-script path (compile, download, debug) work end to end.
#
# Failures are exceptions: SyntaxError with the file and the line of the
# drive form for a script that is no Python 2, IOError (OSError) for files
# that cannot be read or written, ValueError for options this creator does
# not support. Nothing is printed when it succeeds.

import os
import struct
import warnings
import zlib

MAGIC = b"TWPI"
FORMAT_VERSION = 1

_driver = None


def _python2_driver():
    """The lib2to3 parser with the Python 2 grammar (print statement)."""
    global _driver
    if _driver is None:
        with warnings.catch_warnings():
            # lib2to3 announces its own removal on import; the creator's
            # standard error must stay empty when it succeeds.
            warnings.simplefilter("ignore")
            from lib2to3 import pygram, pytree
            from lib2to3.pgen2 import driver
        _driver = (driver.Driver(pygram.python_grammar, convert=pytree.convert), driver)
    return _driver


def _read_source(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def _line_text(source, lineno):
    lines = source.split("\n")
    if 1 <= lineno <= len(lines):
        return lines[lineno - 1]
    return None


def check_python2(source, filename):
    """Raises SyntaxError (file, line) when the source is no Python 2."""
    drv, driver_module = _python2_driver()
    from lib2to3.pgen2 import parse, tokenize
    text = source.replace("\r\n", "\n")
    if not text.endswith("\n"):
        text += "\n"
    try:
        drv.parse_string(text)
    except parse.ParseError as e:
        lineno, column = e.context[1]
        raise SyntaxError("invalid syntax (%s)" % e.msg,
                          (filename, lineno, column + 1, _line_text(text, lineno))) from None
    except tokenize.TokenError as e:
        lineno = e.args[1][0] if len(e.args) > 1 else 0
        raise SyntaxError(str(e.args[0]), (filename, lineno, 0, _line_text(text, lineno))) from None
    except IndentationError as e:
        lineno = e.lineno or 0
        raise SyntaxError(e.msg, (filename, lineno, e.offset or 0, _line_text(text, lineno))) from None


class PmImgCreator(object):
    """Image creator. PyMite 08 takes no argument, 09 the feature file."""

    def __init__(self, pmfeatures_filename=None):
        self.pymite_version = 8
        self.features = {}
        if pmfeatures_filename is not None:
            self.pymite_version = 9
            namespace = {}
            with open(pmfeatures_filename, "r") as f:
                exec(compile(f.read(), pmfeatures_filename, "exec"), namespace)
            self.features = dict(namespace.get("PM_FEATURES", {}))
        self.outfn = None
        self.imgtyp = ".bin"
        self.imgtarget = "std"
        self.memspace = "flash"
        self.natfn = None
        self.fns = []
        self.modules = []

    def set_options(self, outfn, imgtyp, imgtarget, memspace, natfn, fns):
        self.outfn = outfn
        self.imgtyp = imgtyp
        self.imgtarget = imgtarget
        self.memspace = memspace
        self.natfn = natfn
        self.fns = list(fns)

    def convert_files(self):
        if self.imgtyp != ".bin":
            raise ValueError("unsupported image type: %r" % (self.imgtyp,))
        if self.imgtarget != "std":
            raise ValueError("unsupported image target: %r" % (self.imgtarget,))
        if self.memspace not in ("flash", "ram"):
            raise ValueError("unsupported memory space: %r" % (self.memspace,))
        if self.natfn is not None:
            raise ValueError("native functions are not supported")
        self.modules = []
        for fn in self.fns:
            source = _read_source(fn)
            check_python2(source, fn)
            name = os.path.splitext(os.path.basename(fn))[0]
            self.modules.append((name, source))

    def image_bytes(self):
        parts = [MAGIC, struct.pack("<BBH", FORMAT_VERSION, self.pymite_version, len(self.modules))]
        for name, source in self.modules:
            n = name.encode("utf-8")
            s = source.encode("utf-8")
            parts.append(struct.pack("<H", len(n)))
            parts.append(n)
            parts.append(struct.pack("<I", len(s)))
            parts.append(s)
        body = b"".join(parts)
        return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)

    def write_image_file(self):
        if self.outfn is None:
            raise ValueError("no output file set")
        data = self.image_bytes()
        with open(self.outfn, "wb") as f:
            f.write(data)


def read_image(data):
    """(pymite version, [(name, source)]) of an image; ValueError if broken."""
    if len(data) < 12 or data[:4] != MAGIC:
        raise ValueError("not a Torkwin drive-script image")
    body, crc = data[:-4], struct.unpack("<I", data[-4:])[0]
    if zlib.crc32(body) & 0xFFFFFFFF != crc:
        raise ValueError("checksum mismatch")
    fmt, version, count = struct.unpack("<BBH", body[4:8])
    if fmt != FORMAT_VERSION:
        raise ValueError("unknown format version %d" % fmt)
    pos = 8
    modules = []
    for _ in range(count):
        (n,) = struct.unpack("<H", body[pos:pos + 2])
        pos += 2
        name = body[pos:pos + n].decode("utf-8")
        pos += n
        (s,) = struct.unpack("<I", body[pos:pos + 4])
        pos += 4
        modules.append((name, body[pos:pos + s].decode("utf-8")))
        pos += s
    if pos != len(body):
        raise ValueError("trailing bytes")
    return version, modules
