#!/usr/bin/python3
"""Reads the version resource and the manifest back out of the built Windows
executable and compares every field; also that it carries no icon, and that
it and the VST3 need no DLL beyond those Windows itself provides (the VST3
also exports the entry points hosts look for).
    check_resources.py <Orvantel.exe> <Orvantel.vst3 binary>
"""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

EXPECTED_STRINGS = {
    "CompanyName": "Teskel Studios",
    "FileDescription": "Orvantel",
    "FileVersion": "1.0.0",
    "ProductName": "Orvantel",
    "ProductVersion": "1.0.0",
}

# What the framework reaches on Windows, all part of Windows itself. A MinGW
# runtime (libstdc++, libgcc, winpthread) or an image library here would be a
# DLL the user does not have.
SYSTEM_DLLS = {"advapi32.dll", "comdlg32.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
               "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "version.dll", "wininet.dll",
               "winmm.dll", "ws2_32.dll", "wsock32.dll"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resource(exe, kind):
    result = subprocess.run(["wrestool", "-x", "--raw", "--type=%d" % kind, exe], capture_output=True)
    return result.stdout


def parse_block(data, offset):
    """One VS_VERSIONINFO-style block: (key, value type, value, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    position = offset + 6
    key_end = position
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    size = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + size]
    position = (position + size + 3) & ~3
    children = []
    while position < end:
        child = parse_block(data, position)
        children.append(child)
        position = (child[4] + 3) & ~3
    return key, value_type, value, children, end


def check_version(exe):
    data = resource(exe, RT_VERSION)
    check(len(data) > 0, "no version resource")
    if not data:
        return
    key, _, fixed, children, _ = parse_block(data, 0)
    check(key == "VS_VERSION_INFO", "root block is %r" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "fixed block signature %#x" % signature)
    check((file_ms, file_ls) == (0x00010000, 0), "fixed file version %#x %#x" % (file_ms, file_ls))
    check((product_ms, product_ls) == (0x00010000, 0), "fixed product version %#x %#x" % (product_ms, product_ls))

    blocks = {child[0]: child for child in children}
    check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"], "top blocks %s" % sorted(blocks))
    tables = blocks.get("StringFileInfo", (None, None, None, []))[3]
    check([table[0] for table in tables] == ["040904E4"], "string tables %s" % [table[0] for table in tables])
    for table in tables[:1]:
        strings = {}
        for entry in table[3]:
            text = entry[2].decode("utf-16-le")
            check(text.endswith("\0") and not text.endswith("\0\0"), "%s is not one terminated text: %r" % (entry[0], text))
            strings[entry[0]] = text.rstrip("\0")
        check(strings == EXPECTED_STRINGS, "strings %s" % strings)
    variables = blocks.get("VarFileInfo", (None, None, None, []))[3]
    translations = [(var[0], var[2]) for var in variables]
    check(translations == [("Translation", struct.pack("<HH", 0x409, 1252))], "translations %s" % translations)


def check_manifest(exe):
    data = resource(exe, RT_MANIFEST)
    check(len(data) > 0, "no manifest")
    if not data:
        return
    root = ElementTree.fromstring(data)
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
    levels = root.findall(".//v3:requestedExecutionLevel", ns)
    check([(level.get("level"), level.get("uiAccess")) for level in levels] == [("asInvoker", "false")],
          "execution levels %s" % [level.attrib for level in levels])
    identities = root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    check([(i.get("name"), i.get("version")) for i in identities] == [("Microsoft.Windows.Common-Controls", "6.0.0.0")],
          "dependencies %s" % [i.attrib for i in identities])
    listing = subprocess.run(["wrestool", "--list", "--type=%d" % RT_MANIFEST, exe], capture_output=True, text=True).stdout
    check(len(listing.strip().splitlines()) == 1, "manifests: %s" % listing)


def check_no_icon(exe):
    for kind in (RT_ICON, RT_GROUP_ICON):
        check(resource(exe, kind) == b"", "carries an icon resource (type %d)" % kind)


def check_imports(binary):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", binary], capture_output=True, text=True, check=True).stdout
    dlls = sorted({line.split("DLL Name:")[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line})
    check("kernel32.dll" in dlls, "%s: no imports found" % binary)
    others = [dll for dll in dlls if dll not in SYSTEM_DLLS]
    check(others == [], "%s needs DLLs Windows does not have: %s" % (binary, others))
    print("imports of %s:" % binary.split("/")[-1], " ".join(dlls))
    return dump


def check_plugin_exports(vst3):
    dump = check_imports(vst3)
    for entry in ("GetPluginFactory", "InitDll", "ExitDll"):
        check(any(line.strip().endswith("] " + entry) for line in dump.splitlines()), "the VST3 does not export " + entry)


def main():
    exe, vst3 = sys.argv[1], sys.argv[2]
    check_version(exe)
    check_manifest(exe)
    check_no_icon(exe)
    check_imports(exe)
    check_plugin_exports(vst3)
    for failure in failures:
        print("FAIL:", failure)
    print("resources:", "ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
