#!/usr/bin/python3
"""Prints the elements and attributes of a DTD as libxml2 (through lxml)
reads them, one line per element ("E name") and per attribute
("A element name type presence default"), leaving out the attributes that
object information keeps in its header (id, name, region, viewcontext,
screentip) and ID-typed ones. Usage: dtd_lists.py file.dtd"""
import sys
from lxml import etree

HEADER = {"id", "name", "region", "viewcontext", "screentip"}
dtd = etree.DTD(sys.argv[1])
for el in dtd.iterelements():
    print("E", el.name)
    for a in el.iterattributes():
        if a.name.lower() in HEADER or a.type == "id":
            continue
        default = a.default_value if a.default_value is not None else "-"
        print("A", el.name, a.name, a.type, a.default, default)
