#!/usr/bin/python3
"""Decodes a dye list file on its own: the new-class tag, the schema, the
class name, the count and every name with its length prefix. Prints one
name a line after a header line "class <name> schema <n> count <n>"; exits
1 on anything it cannot take."""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise ValueError("the file ends early")
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    tag, schema, length = struct.unpack("<HHH", take(6))
    if tag != 0xFFFF:
        raise ValueError("no new-class tag")
    name = take(length).decode("ascii")
    (count,) = struct.unpack("<H", take(2))
    if count == 0xFFFF:
        (count,) = struct.unpack("<I", take(4))
    names = []
    for _ in range(count):
        (n,) = struct.unpack("<B", take(1))
        if n == 0xFF:
            (n,) = struct.unpack("<H", take(2))
            if n == 0xFFFF:
                (n,) = struct.unpack("<I", take(4))
        names.append(take(n).decode("latin-1"))
    print("class %s schema %d count %d" % (name, schema, count))
    for n in names:
        print(n)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as e:  # a damaged file is the answer, not a crash
        print("error: %s" % e)
        sys.exit(1)
