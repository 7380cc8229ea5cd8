#!/usr/bin/python3
"""Prints the values of a file as pydicom reads them, one per line: the path of
the element (sequence tag/item number/tag, down to items of items), a kind and
the value. Texts are the stored bytes without surrounding blanks and NULs, in
hex ('-' when empty); US, UL, SS and SL are numbers joined with backslashes;
sequences give their item count.
Usage: pydicom_values.py FILE
"""
import binascii
import sys

import pydicom

TEXT = {'AE', 'AS', 'CS', 'DA', 'DS', 'DT', 'IS', 'LO', 'LT', 'PN', 'SH', 'ST', 'TM', 'UI', 'UT', 'UC', 'UR'}
NUMBERS = {'US': 'U2', 'UL': 'U4', 'SS': 'S2', 'SL': 'S4'}


def walk(ds, prefix, depth):
    # the stored bytes, taken before pydicom converts an element
    raws = {tag: ds.get_item(tag) for tag in ds.keys()}
    for tag, raw in raws.items():
        elem = ds[tag]
        key = prefix + '%08x' % tag
        if elem.VR == 'SQ':
            print(key, 'N', len(elem.value))
            if depth < 2:
                for i, item in enumerate(elem.value, 1):
                    walk(item, '%s/%d/' % (key, i), depth + 1)
        elif elem.VR in TEXT and isinstance(raw.value, bytes):
            print(key, 'T', binascii.hexlify(raw.value.strip(b' \0')).decode() or '-')
        elif elem.VR in NUMBERS and elem.value is not None and elem.value != '':
            values = elem.value if isinstance(elem.value, (list, pydicom.multival.MultiValue)) else [elem.value]
            print(key, NUMBERS[elem.VR], '\\'.join(str(int(v)) for v in values) or '-')


walk(pydicom.dcmread(sys.argv[1]), '', 0)
