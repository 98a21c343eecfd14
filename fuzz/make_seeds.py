#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/. Run from anywhere: python3 fuzz/make_seeds.py

The seeds are small, valid inputs (and a few known-bad ones) from which a fuzzer starts; the
replay tests run the targets over them. Archives are made with the zip and 7z tools.
"""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
RULES_TEXT = os.path.join(HERE, "..", "rules", "default-rules.txt")


def target(name):
    folder = os.path.join(CORPUS, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return lambda seed, data: open(os.path.join(folder, seed), "wb").write(data)


def text(b):
    return struct.pack("<H", len(b)) + b


def rules_image(rules, count=None):
    out = struct.pack("<i", len(rules) if count is None else count)
    for r in rules:
        out += b"".join(text(t) for t in r)
    return out


def default_rules():
    rules = []
    for line in open(RULES_TEXT, "rb").read().decode("utf-8").splitlines():
        if not line.strip() or line.startswith(";"):
            continue
        parts = line.replace("\\\\", "\\").split("|")
        rules.append(tuple(p.encode("cp1252") for p in parts))
    return rules


def scrub_rules():
    put = target("scrub_rules_fuzzer")
    rules = default_rules()
    put("default", rules_image(rules))
    put("one_rule", rules_image([(b"CUST", b"", b"Name", b"Customer #")]))
    put("empty_texts", rules_image([(b"", b"", b"", b"")] * 2))
    put("count_zero_with_records", rules_image([(b"CUST", b"", b"Name", b"x")], count=0))
    put("negative_count", rules_image([(b"CUST", b"", b"Name", b"x")], count=-1))
    put("count_too_large", rules_image([(b"CUST", b"", b"Name", b"x")], count=0x7FFFFFFF))
    put("ends_inside_rule", rules_image([(b"CUST", b"", b"Name", b"Customer #")])[:-3])
    put("ends_inside_count", b"\x01\x00")
    put("trailing_bytes", rules_image([(b"ORDER", b"s", b"Phone", b"555-#")]) + b"\xff" * 7)
    put("empty", b"")
    put("awkward_bytes", rules_image([(b";x", b"\r\n", b" lead", b"trail  "),
                                      (b"", b"\x00\xa0\xad\x81\xff", b"|\\", b"\t#"),
                                      (b" ", b"", b"", b"")]))


def rules_text():
    put = target("rules_text_fuzzer")
    put("default", open(RULES_TEXT, "rb").read())
    put("escapes", "CUST|\\x01\\|x|Na\\tme|\\\\#\\x20\r\n\\x3B;|||\n".encode("utf-8"))
    put("cp1252_letters", "VENDOR||Name|Müller & Søn €#\n".encode("utf-8"))
    put("bad_escape", b"CUST||Name|\\q\n")
    put("too_few_texts", b"CUST|Name\n")
    put("comments_and_blanks", b"; comment\n\n \t \nCUST||Name|N #\n")
    put("cut_escapes", b"CUST||Name|N \\x4\nCUST||Name|\\")


# Record scrub inputs: layout, order base name, rules, file length, file bytes.
LAYOUT_RECORDS = [914, 1437, 14683, 693, 82, 260, 12485, 46, 22, 23, 89, 1283, 448, 266,
                  1901, 542]


def scrub_input(layout, rules, length, content, base=0):
    out = bytes([layout, base, len(rules)])
    for pick, case_bits, file_name, replacement in rules:
        out += bytes([pick, case_bits, file_name, len(replacement)]) + replacement
    return out + struct.pack("<H", length % 65536) + content


def record_scrub():
    put = target("record_scrub_fuzzer")
    some_rules = [(0, 0, 0, b"Name #"), (1, 0x55, 1, b"#-#"), (2, 0, 0, b""),
                  (3, 0xFF, 0, b"Fixed text that is longer than most fields are wide")]
    for layout, length in enumerate(LAYOUT_RECORDS):
        record = (b"0000012345" + b"ACME Supply Co" + b" " * 16 + b"\x00\x01") * 8
        put("layout%02d_two_records" % layout, scrub_input(layout, some_rules, 2 * length, record))
        put("layout%02d_odd_size" % layout, scrub_input(layout, some_rules[:2], length + 5,
                                                        b"  12 " + b"x" * 40))
    put("order_filtered_by_name", scrub_input(11, [(5, 0, 0, b"A#"), (5, 0, 1, b"B#")], 1283 * 2,
                                              b"   123 Jones Building Supply ", base=1))
    put("blank_records", scrub_input(4, some_rules, 82 * 3, b" "))
    put("nul_records", scrub_input(6, some_rules, 12485, b"\x00"))
    put("unknown_field_name", scrub_input(3, [(0xF5, 5, 0, b"X")], 693, b"CUSTNO Name") + b"")
    put("empty_file", scrub_input(0, some_rules, 0, b""))
    # The top bit of the length asks for a file of about a megabyte (see the target).
    megabyte = 0x8000
    put("custnote_megabyte_odd", scrub_input(4, some_rules, megabyte | 3 << 8 | 5,
                                             b"0000012345ACME"))
    put("empl_megabyte", scrub_input(6, some_rules, megabyte | 4 << 8, record))
    put("stot_megabyte_less", scrub_input(8, [(0, 0, 0, b"ID #")], megabyte | 1 << 8 | 7,
                                          b"  EMP-00017 X"))


def company_record(name, ext_dates=b"123199"):
    rec = bytearray(b" " * 14683)
    rec[0:len(name)] = name
    rec[1793:1799] = ext_dates
    rec[11783:11783 + 24] = b"Accounts Receivable Desk"
    return bytes(rec)


def part(name_index, data, length=0):
    return bytes([name_index]) + struct.pack("<HH", length, len(data)) + data


NAMES = ["KXCLISTW.DIR", "COMPANY.ABC", "COMPANY2.ABC", "COMPANY.XYZ", "COMPANY2.XYZ",
         "Company.abc", "COMPANY", "COMPANY.ABCD", "COMPANY2.ABCD", "COMPANY.", "KXACTABC.CMP",
         "KXACTXYZ.CMP", "KXACTDEF.C01", "spandir.DEF", "AB.C01", "spandir.", "KX.CMP",
         "COMPANY.A B ", "COMPANY2.A B", "kxactq.cmp"]


def zip_of(files):
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in files.items():
            open(os.path.join(tmp, name), "wb").write(data)
        archive = os.path.join(tmp, "out.zip")
        subprocess.run(["zip", "-q", "-j", "-P", "brindle", archive] +
                       [os.path.join(tmp, n) for n in files], check=True)
        return open(archive, "rb").read()


def company_list():
    put = target("company_list_fuzzer")
    n = NAMES.index
    company = company_record(b"Acme Supply")
    second = b"010204" * 50 + b"\x00" * 400
    put("data_two_companies", b"\x00" + part(n("COMPANY.ABC"), company) +
        part(n("COMPANY2.ABC"), second) + part(n("COMPANY.XYZ"), company_record(b"Zenith")) +
        part(n("COMPANY2.XYZ"), second))
    put("data_random_list_file", b"\x00" + part(n("KXCLISTW.DIR"), b"\x9c\x01\xff", 1000) +
        part(n("COMPANY.ABC"), b"short") + part(n("COMPANY"), b""))
    put("data_odd_names", b"\x00" + part(n("Company.abc"), company) +
        part(n("COMPANY.ABCD"), company) + part(n("COMPANY2.ABCD"), b"1231") +
        part(n("COMPANY."), b"") + part(n("COMPANY.A B "), b"x", 20000))
    archive = zip_of({"COMPANY.ABC": company, "COMPANY2.ABC": second, "CUST.ABC": b"x" * 693})
    put("backup_archive_and_span", b"\x01" + part(n("KXACTABC.CMP"), archive) +
        part(n("KXACTDEF.C01"), b"volume") + part(n("spandir.DEF"), company_record(b"Spanned")) +
        part(n("AB.C01"), b"") + part(n("KXACTXYZ.CMP"), b"PK\x03\x04 not really"))
    put("backup_list_file_trusted", b"\x01" + part(n("KXACTDEF.C01"), b"") +
        part(n("KXCLISTW.DIR"), b"\x01\x00Old name", 670))


def mhzip_unpack():
    put = target("mhzip_unpack_fuzzer")
    files = {"COMPANY.001": company_record(b"Acme"), "a.txt": b"alpha\n", "B.TXT": b"beta\n"}
    put("zipcrypto", b"\x00" + zip_of(files))
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in files.items():
            open(os.path.join(tmp, name), "wb").write(data)
        archive = os.path.join(tmp, "aes.zip")
        subprocess.run(["7z", "a", "-bso0", "-tzip", "-mem=AES256", "-pbrindle", archive] +
                       [os.path.join(tmp, n) for n in files], check=True)
        put("aes_company_pattern", b"\x01" + open(archive, "rb").read())
    hostile = os.path.join(tempfile.mkdtemp(), "hostile.zip")
    with zipfile.ZipFile(hostile, "w", zipfile.ZIP_DEFLATED) as z:
        for name in ["../evil.txt", "/abs.txt", "sub/x.txt", "sub\\y.txt", "C:z.txt", "..",
                     "", "ok.txt", "a.txt", "A.TXT", "con<.txt"]:
            z.writestr(zipfile.ZipInfo(name), b"hostile " + name.encode())
    data = open(hostile, "rb").read()
    put("hostile_names", b"\x00" + data)
    put("quoted_pattern", b"\x03" + data)
    put("truncated", b"\x00" + zip_of(files)[:200])
    put("not_an_archive", b"\x00This is not a ZIP archive.")
    put("empty", b"\x00")
    put("stored_wrong_password", b"\x00" + zipfile_with_password())
    put("unsupported_encryption_method", b"\x00" + strong_encryption_flag())
    # The bounds of unpacking: the choice byte's bits 2-3 set the limit (1: 1 MiB), bits 4-5
    # the free space reported (2: 256 KiB above the reserve).
    bomb = deflated_zip("COMPANY.001", bytes(4 << 20))
    put("bomb_past_limit_setting", b"\x04" + bomb)
    put("bomb_past_free_space", b"\x21" + bomb)
    put("size_declared_too_small", b"\x00" + deflated_zip("a.txt", bytes(300000), 1000))
    put("more_entries_than_a_company", b"\x00" + many_entries(4097))


def deflated_zip(name, data, declared=None):
    """One deflated entry; with `declared`, both headers claim that uncompressed size."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo(name, date_time=(2026, 12, 22, 16, 20, 2)), data,
                   compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    out = bytearray(buffer.getvalue())
    if declared is not None:
        out[22:26] = struct.pack("<I", declared)
        central = out.find(b"PK\x01\x02")
        out[central + 24:central + 28] = struct.pack("<I", declared)
    return bytes(out)


def many_entries(count):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(zipfile.ZipInfo("F%d.001" % i, date_time=(2026, 12, 22, 16, 20, 2)), b"x")
    return buffer.getvalue()


def strong_encryption_flag():
    """One stored entry whose flags claim strong encryption, a method no reader here has."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        info = zipfile.ZipInfo("a.txt", date_time=(2026, 12, 22, 16, 20, 2))
        z.writestr(info, b"x")
    data = bytearray(buffer.getvalue())
    data[6:8] = struct.pack("<H", 0x41)
    central = data.find(b"PK\x01\x02")
    data[central + 8:central + 10] = struct.pack("<H", 0x41)
    return bytes(data)


def zipfile_with_password():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "f.txt")
        open(path, "wb").write(b"secret\n")
        archive = os.path.join(tmp, "w.zip")
        subprocess.run(["zip", "-q", "-j", "-P", "another", archive, path], check=True)
        return open(archive, "rb").read()


if __name__ == "__main__":
    scrub_rules()
    rules_text()
    record_scrub()
    company_list()
    mhzip_unpack()
