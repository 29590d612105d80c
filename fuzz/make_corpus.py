#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, a folder for each fuzzer, in the input layouts their
sources describe: the settings reader's test files, each with the section and key it is asked
for (settings_fuzzer.cpp); host bytes and text whose neighbours matter to the conversion
(text_fuzzer.cpp); argv vectors, arguments and command lines of the quoting rules
(command_line_fuzzer.cpp).

    fuzz/make_corpus.py [folder]     (default: fuzz/corpus beside this script)
"""
import pathlib
import sys

BOM = b"\xff\xfe"


def utf16(text, bom=True):
    """UTF-16LE with a byte-order mark; lone surrogates are kept as they are."""
    return (BOM if bom else b"") + text.encode("utf-16-le", "surrogatepass")


def seed(file_bytes, section="common", key="RUN", wide=False, read_only=False, failing_alloc=0):
    def name(text):
        return text.encode("utf-16-le", "surrogatepass") if wide else text.encode("latin-1")

    assert len(section) < 64 and len(key) < 64 and failing_alloc < 256
    flags = len(section) | (0x40 if wide else 0) | (0x80 if read_only else 0)
    return bytes([flags, len(key), failing_alloc]) + name(section) + name(key) + file_bytes


CRLF = "[common]\r\nRUN=Viewer.exe\r\nMODE=0\r\n"
LF = CRLF.replace("\r\n", "\n")

CASES = {
    # Sizes and encodings.
    "empty": seed(b""),
    "one_byte": seed(b"\xff"),
    "only_bom": seed(BOM),
    "utf8_no_bom": seed(CRLF.encode("utf-8")),
    "utf16_no_bom": seed(utf16(CRLF, bom=False)),
    "utf16_big_endian": seed(b"\xfe\xff" + CRLF.encode("utf-16-be")),
    "odd_size": seed(utf16("[common]\r\nRUN=ab") + b"c"),
    "zero_unit": seed(utf16("[common]\r\nRUN=a\x00b\r\n[doc]\r\nMODE=3\r\n"), "doc", "MODE"),
    "unpaired_surrogates": seed(utf16("[common]\r\nRUN=\ud800x\udc00.exe\r\n")),
    # Line ends and headers.
    "crlf_run": seed(utf16(CRLF)),
    "crlf_mode": seed(utf16(CRLF), key="MODE"),
    "lf_run": seed(utf16(LF)),
    "lf_mode": seed(utf16(LF), key="MODE"),
    "read_only": seed(utf16(CRLF), read_only=True),
    "header_last": seed(utf16("X=1\r\n[common]")),
    "header_cr_then_text": seed(utf16("[common]\rRUN=a\r\n")),
    "space_in_brackets": seed(utf16("[ common]\r\nRUN=a\r\n[common ]\r\nRUN=b\r\n")),
    "space_after_bracket": seed(utf16("[common] \r\nRUN=a\r\n")),
    "text_before_bracket": seed(utf16("x[common]\r\nRUN=a\r\n")),
    "capital_section": seed(utf16("[Common]\r\nRUN=a\r\nrun=b\r\n")),
    "section_in_value": seed(utf16("X=common\r\n[common]\r\nRUN=a\r\n")),
    "two_headers": seed(utf16("[common]\r\nA=1\r\n[common]\r\nRUN=a\r\n")),
    "bracket_ends_body": seed(utf16("[common]\r\n[not a header\r\nRUN=a\r\n")),
    "bracket_inside_line": seed(utf16("[common]\r\nX=[y]\r\nRUN=a\r\n")),
    # Keys and values.
    "space_before_equals": seed(utf16("[common]\r\nRUN =a.exe\r\nRUN=b.exe\r\n")),
    "key_tail": seed(utf16("[common]\r\nXRUN=a.exe\r\n")),
    "key_after_semicolon": seed(utf16("[common]\r\n;RUN=a.exe\r\n")),
    "key_in_value": seed(utf16("[common]\r\nOTHER=RUN=a.exe\r\n")),
    "empty_value": seed(utf16("[common]\r\nRUN=\r\n")),
    "two_carriage_returns": seed(utf16("[common]\r\nRUN=a\r\r\n")),
    "last_line_no_end": seed(utf16("[common]\r\nRUN=a")),
    "last_line_lone_cr": seed(utf16("[common]\r\nRUN=a\r")),
    "spaces_in_value": seed(utf16("[common]\r\nRUN=  a b  \r\n")),
    "non_ascii_names": seed(utf16("[设置]\r\n名=文档.exe\r\n"), "设置", "名", wide=True),
    "empty_section_name": seed(utf16(CRLF), section=""),
    "empty_key": seed(utf16(CRLF), key=""),
    # Numbers.
    "mode_plain": seed(utf16("[common]\r\nMODE=2\r\n"), key="MODE"),
    "mode_spaces": seed(utf16("[common]\r\nMODE=  3\r\n"), key="MODE"),
    "mode_plus": seed(utf16("[common]\r\nMODE=+2\r\n"), key="MODE"),
    "mode_trailing_text": seed(utf16("[common]\r\nMODE=2abc\r\n"), key="MODE"),
    "mode_negative": seed(utf16("[common]\r\nMODE=-1\r\n"), key="MODE"),
    "mode_no_digits": seed(utf16("[common]\r\nMODE=abc\r\n"), key="MODE"),
    "mode_empty": seed(utf16("[common]\r\nMODE=\r\n"), key="MODE"),
    "mode_eleven_nines": seed(utf16("[common]\r\nMODE=99999999999\r\n"), key="MODE"),
    "mode_min": seed(utf16("[common]\r\nMODE=-2147483649\r\n"), key="MODE"),
    "all_sections": seed(utf16(CRLF + "[doc]\r\nMODE=1\r\n[ppt]\r\nMODE=3\r\n[xls]\r\nMODE=7\r\n")),
    # Failing allocations: the file buffer, then the value's copy.
    "alloc_fails_buffer": seed(utf16(CRLF), failing_alloc=1),
    "alloc_fails_value": seed(utf16(CRLF), failing_alloc=3),
}


def units(text):
    """UTF-16LE units of the text, or of a list of unit numbers; lone surrogates are kept."""
    if isinstance(text, str):
        return text.encode("utf-16-le", "surrogatepass")
    return b"".join(u.to_bytes(2, "little") for u in text)


# Text fuzzer: byte 0 even, host bytes; odd, UTF-16LE text.
HOST_BYTES = {
    "bytes_empty": b"",
    "bytes_plain": b"report.doc",
    "bytes_non_ascii": "Résumé 退出 😀".encode("utf-8"),
    "bytes_invalid": b"\xff\xfe bad \xe2\x82 cut \xc0\xaf overlong \xf4\x90\x80\x80 high",
    "bytes_high_form": b"\xed\xa0\x80",
    "bytes_high_form_then_escaped": b"\xed\xa0\x80\x80",
    "bytes_high_form_then_low_form": b"\xed\xa0\x80\xed\xb0\x80",
    "bytes_high_forms_then_escaped": b"\xed\xa0\x80\xed\xaf\xbf\xff",
    "bytes_high_form_then_pair": b"\xed\xa0\x80\xf0\x9f\x98\x80",
    "bytes_escaped_byte_form": b"\xed\xb2\x80",
    "bytes_path": b"/tmp/a\\b/\xef\x81\x9c/launch.exe",
}
TEXT = {
    "text_plain": "report.doc",
    "text_unpaired": [0xD800, 0x61, 0xDC00, 0xDBFF],
    "text_pair": [0xD800, 0xDC00, 0xD800, 0xDC80],
    "text_escaped_apart": [0xDCC3, 0x61, 0xDCA9],
    "text_escaped_spelling": [0xDCC3, 0xDCA9],
    "text_escaped_high_form": [0xDCED, 0xDCA0, 0xDC80, 0x78],
    "text_escaped_high_form_then_low": [0xDCED, 0xDCA0, 0xDC80, 0xDC00],
    "text_path": "\\tmp\\a\uf05cb\\launch.exe",
}

# Command-line fuzzer: byte 0 (mod 3) 0, a host argv; 1, length-counted UTF-16 arguments; 2, a
# UTF-16 command line.
ARGV = {
    "argv_none": [],
    "argv_plain": [b"report.doc", b"\\Apps\\a.xls"],
    "argv_spaces_quotes": [b"My Report.doc", b'a"b', b"", "退".encode("utf-8")],
    "argv_backslashes": [b'a\\"b', b"dir\\", b"My Docs\\", b"\\\\server\\share", b'\\\\\\" x'],
    "argv_white_space": [b"a\tb", b"\t", b"line 1\nline 2", b"   "],
    "argv_bad_bytes": [b"\xed\xa0\x80\x80", b"\xed\xa0\x80\xed\xb0\x80", b"\xff", b"\xe2\x82"],
}
ARGUMENTS = {
    "args_quotes": ['"', 'say "hi"', '""', '\\"'],
    "args_empty": ["", "x", "", ""],
    "args_backslashes_at_end": ["\\", "C:\\a b\\\\"],
    "args_zero_and_surrogates": ["a\x00b", "\ud800", "\udc80 \ud800"],
}
LINES = {
    "line_empty": "",
    "line_white_space": "  \t ",
    "line_quotes": '"My Report.doc" x a"b c"d "" "a b',
    "line_backslashes": 'a\\\\"b c" d a\\\\\\"b c \\Apps\\\\x\\',
    "line_doubled_quotes": '"a""b" c "a""" x""y',
}


def argument_units(arguments):
    out = b""
    for a in arguments:
        encoded = units(a)
        assert len(encoded) // 2 < 64
        out += units([len(encoded) // 2]) + encoded
    return out


def corpora():
    return {
        "settings": CASES,
        "text": {**{name: b"\x00" + data for name, data in HOST_BYTES.items()},
                 **{name: b"\x01" + units(text) for name, text in TEXT.items()}},
        "command_line": {**{name: b"\x00" + b"".join(a + b"\x00" for a in argv)
                            for name, argv in ARGV.items()},
                         **{name: b"\x01" + argument_units(a) for name, a in ARGUMENTS.items()},
                         **{name: b"\x02" + units(line) for name, line in LINES.items()}},
    }


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "corpus"
    for fuzzer, cases in corpora().items():
        folder = root / fuzzer
        folder.mkdir(parents=True, exist_ok=True)
        for stale in folder.glob("*"):
            stale.unlink()
        for name, data in cases.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
