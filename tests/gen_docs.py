#!/usr/bin/env python3
"""Generates CRMset documents, the same ones for the same seed.

Well-formed documents use everything the converter is built for: a prologue,
entity blocks with one class element or several (the further ones are type
statements), references, literal properties whose texts hold Greek letters
(bytes above 0x7F in ISO-8859-7) and line ends, and entities described in
place inside a property, with a class element or without one (a reference
followed by property elements: an rdf:Description), nested to some depth;
line ends are CR LF or LF, with or without indentation.

Most of them are written the way collection systems export: identifiers that
are URLs with query strings, spaces, quotes, characters no IRI holds, percent
signs, brackets, '#'s after the first, references to characters IRIs leave
out, and Greek letters; texts with bare ampersands, valid and invalid
references, "]]>" and lone CRs among the line ends; class labels spelled with
spaces, tabs and line ends; trailing blanks after identifiers, labels and tag names;
empty-element tags; empty identifiers (a blank node for an entity, nothing
stated for a reference); property names with Greek letters.

Malformed documents are of three sorts: well-formed ones with one planted
fault whose message is known (a zero byte, a control byte, a byte
ISO-8859-7 leaves undefined or a C1 byte in a text, an identifier whose
authority no encoding mends, a class label or a property name that
is not an XML name, a mismatched, missing or stray end tag, a tag out of
place, a truncation inside the root or before it); well-formed ones with a
few random mutations (truncation, deleted or repeated spans, stray tags,
bytes, bad names); and random sequences of tags and texts.

    gen_docs.py [--seed S] [--count N] [--malformed] OUTDIR

writes OUTDIR/doc-0000.crm ... For a well-formed document it also writes
doc-0000.triples, the number of RDF statements the output must hold (as a
module, well_formed_in_full() also gives the values of its literals and the
IRI references of its identifiers, as RDF readers must find them); for a
malformed one with a known outcome, doc-0000.message, the message the run
must end with ({IN} stands for the input path).
Document i depends only on the seed, the kind and i.
"""
import argparse
import os
import random
import re


def greek(text):
    return text.encode("iso8859_7")


LITERAL_PROPS = ["P3_has_note", "P57_has_number_of_parts", "P81a_begins_at_qualify",
                 "P81b_ends_at_qualify", "P90_has_value", "P82_at_some_time_within",
                 "P81_ongoing_throughout", "P3_has_note"]
REFERENCE_PROPS = ["P1_is_identified_by", "P2_has_type", "P14_carried_out_by",
                   "P7_took_place_at", "P46_is_composed_of", "P4_links_to",
                   "P108B_was_produced_by", "P52_has_current_owner", "P106_is_composed_of"]
# Names an export may use besides: Greek letters, a middle dot (0xB7, a
# name character but not a first one), digits and dots after the '_'.
EXPORT_LITERAL_PROPS = [greek("P3_has_note_σημείωση"), b"P3_has_note_x\xb7y", b"P90_has_value.1"]
EXPORT_REFERENCE_PROPS = [greek("P130_σχετίζεται_με"), b"P1_is\xb7identified_by", b"P7-2_took_place_at"]
CLASS_LABELS = ["Widget", "Gadget", "Man-Made_Object", "Actor", "Place", "Event",
                "Production", "Type", "Appellation", "Part", "Time-Span", "Group"]
# Labels as the CRM spells them, with spaces.
EXPORT_CLASSES = [(22, "Man-Made Object"), (21, "Person"), (12, "Production"), (53, "Place"),
                  (55, "Type"), (41, "Appellation"), (52, "Time-Span"), (74, "Group"),
                  (33, "Linguistic Object"), (36, "Visual Item"), (24, "Physical Man-Made Thing"),
                  (28, "Conceptual Object"), (42, "Identifier"), (22, "Ανθρώπινο Αντικείμενο"),
                  (53, "Τόπος"), (12, "x y")]

# Greek letters of ISO-8859-7: capitals 0xC1-0xD9 (0xD2 is unassigned), small
# letters 0xDC-0xFE.
GREEK = bytes(b for b in range(0xC1, 0xFF) if b != 0xD2 and not 0xDA <= b <= 0xDB)
WORDS = [b"note", b"museum", b"vase", b"circa", b"1890", b"12", b"red-figure",
         b"\"quoted\"", b"a > b", b"x'y", b"(attic)", b"3.5", b"n/a", b"#7"]
# Texts of exports: bare ampersands, references XML has and ones it has not,
# the end of a CDATA section, symbols of ISO-8859-7.
EXPORT_WORDS = [b"Smith & Sons", b'"quoted"', b"it's", b"AT&T", b"a ]]> b", b"]]>", b"]]",
                b"&amp;", b"&lt;b&gt;bold&lt;/b&gt;", b"&#233;", b"&#x41;", b"&#X41;", b"&nbsp;",
                b"& ", b"&", b"&#", b"&#x;", b"&#;",
                b"&#x110000;", b"&#x10FFFF;", b"&#xFFFD;", b"&#65;", b"&#9;", b"&#13;", b"&#10;",
                b"&lt", b"&copy;", b"&AMP;", b"&quot;", b"&apos;", b"x > y", b"100%", b"\xa3 5",
                b"\xa9 museum", b"&&", b"&amp;amp;", b"&#x20AC;", b"&#38;", b"&#x26;",
                b"&#xE000;", b"&#55295;", b"&#65536;", b"&#x0041;", b"&#99999999999;",
                b"\xa0\xb6\xb7\xbd", b"a\x7fb",
                # Lone CRs among the line ends, as editors on three systems leave them.
                b"a\rb", b"a\r\rb", b"line\r\r\nnext", b"x\n\ry", b"p\r\r\r\nq", b"r\r\n\r\r\ns"]
# Pieces of identifiers: what no IRI holds, percent signs (with and without
# two hex digits after them), references to those characters and to others,
# brackets and '#'s, characters IRIs leave out, Greek letters.
ID_PIECES = [b"?a=1&b=2", b"?q=x&amp;y=1", b"a b", b"x\ty", b'id"1', b"a>b", b"back\\slash",
             b"a^b", b"a`b", b"{x}", b"a|b", b"100%", b"%41", b"%4", b"%zz", b"%", b"%C3%A9",
             b"&lt;x&gt;", b"&quot;", b"&apos;", b"&#32;", b"&#x20;", b"&#60;", b"&#x3C;", b"&#62;",
             b"&#34;", b"&#92;", b"&#37;", b"&#x25;", b"&#9;", b"&#10;", b"&#13;", b"&#233;",
             b"&#x41;", b"&#x3B1;", b"&#128;", b"&#x9F;", b"&nbsp;", b"& x", b"&",
             b"'q'", b"[1]", b"?filter[type]=vase", b"#a#b", b"&#35;x", b"&#91;&#93;", b"&#xE000;",
             b"&#xFDD0;", b"&#x10FFFD;", b"&#x1F600;", greek("αβγ"), greek("Αθήνα"), b"a\nb", b"#frag",
             b"]]>", b"&#x5C;", b"&#x7B;&#x7D;", b"&#96;&#94;&#124;", b"\x7f"]
ID_STARTS = [b"http://example.org/obj/", b"http://collection.example/item?id=",
             b"https://museum.example/record.php?lang=el&id=", b"urn:x-museum:", b"obj", b"#"]

INPUT = b"{IN}"   # the input path in an expected message

REFERENCE = re.compile(rb"&(?:(lt|gt|amp|quot|apos)|#([0-9]+)|#x([0-9A-Fa-f]+));")
NAMED = {b"lt": "<", b"gt": ">", b"amp": "&", b"quot": '"', b"apos": "'"}


def xml_char(code):
    return code in (0x9, 0xA, 0xD) or 0x20 <= code <= 0xD7FF or 0xE000 <= code <= 0xFFFD \
        or 0x10000 <= code <= 0x10FFFF


# What an identifier cannot hold as it stands: its percent-encoding.
PERCENT = {c: "%%%02X" % ord(c) for c in " \t\n\r\"<>\\^`{|}%\x7f"}
PERCENT.update({chr(c): "%%C2%%%02X" % c for c in range(0x80, 0xA0)})
PERCENT.update({"[": "%5B", "]": "%5D"})


def iri_char(c):
    """Whether RFC 3987 lets an IRI hold the character beyond ASCII (ucschar)."""
    code = ord(c)
    if code < 0x10000:
        return 0xA0 <= code <= 0xD7FF or 0xF900 <= code <= 0xFDCF or 0xFDF0 <= code <= 0xFFEF
    return (code & 0xFFFF) <= 0xFFFD and (code < 0xE0000 or 0xE1000 <= code < 0xF0000)


def iri_encoded(c, hashes):
    """A character of an identifier as its IRI holds it; `hashes` counts the
    '#'s before it."""
    if c == "#":
        return "#" if hashes == 0 else "%23"
    if ord(c) >= 0x80 and not iri_char(c):
        return "".join("%%%02X" % b for b in c.encode("utf-8"))
    return PERCENT.get(c, c)
HEX = b"0123456789abcdefABCDEF"


def iri_value(text):
    """The IRI reference an RDF reader finds in an identifier written from
    `text` (as read, not empty): trailing blanks dropped, what no IRI holds
    percent-encoded, also when a reference stands for it."""
    text = text.rstrip(b" \t")
    value, pos = [], 0
    hashes = 0
    while pos < len(text):
        m = REFERENCE.match(text, pos)
        if m and literal_value(m.group(0)) != m.group(0):
            c = literal_value(m.group(0))
            value.append(iri_encoded(c, hashes) if len(c) == 1 and c not in "%" else PERCENT.get(c, c))
            hashes += c == "#"
            pos = m.end()
            continue
        c = text[pos:pos + 1].decode("iso8859_7")
        if c == "%" and len(text) >= pos + 3 and text[pos + 1] in HEX and text[pos + 2] in HEX:
            value.append(c)
        else:
            value.append(iri_encoded(c, hashes))
        hashes += c == "#"
        pos += 1
    return "".join(value)


def literal_value(text):
    """The text an RDF reader finds in a literal written from `text` (as
    read): references XML has are decoded, everything else is the text's own
    ISO-8859-7 characters."""
    value, pos = [], 0
    for m in REFERENCE.finditer(text):
        name, decimal, hexadecimal = m.groups()
        code = int(decimal) if decimal else int(hexadecimal, 16) if hexadecimal else None
        if code is not None and not xml_char(code):
            continue                               # not a reference: written as it stands
        value.append(text[pos:m.start()].decode("iso8859_7"))
        value.append(NAMED[name] if name else chr(code))
        pos = m.end()
    value.append(text[pos:].decode("iso8859_7"))
    return "".join(value)


def text_bytes(text, eol):
    """A text as written: its line ends in the document's form."""
    return text.replace(b"\n", eol)


class Writer:
    """Writes one well-formed document, counts the statements its RDF must
    hold, and notes the places where a fault can be planted."""

    def __init__(self, rng, export, min_entities=0):
        self.rng = rng
        self.export = export
        self.min_entities = min_entities
        self.eol = b"\r\n" if rng.random() < 0.7 else b"\n"
        self.unit = rng.choice([b"", b"  ", b"    ", b"\t"])
        self.inline = rng.random() < 0.15   # everything on one line
        self.out = bytearray()
        self.triples = 0
        self.read = []         # ("literal" or "identifier", where its text starts; None: empty)
        self.ids = 0
        # Places for planted faults, offsets into out.
        self.texts = []        # (start, end): identifiers and literal texts as written
        self.id_texts = []     # (start, end): identifiers as written
        self.labels = []       # (offset of the label's end, class text as read before it, after it)
        self.class_elements = []  # (start, end) of a whole class element
        self.ref_ends = []     # (start, end, enclosing end tag, own end tag; as read): a reference's end tag
        self.prop_starts = []  # (start, end): the text of a property start tag
        self.after_literals = []  # offsets right after a literal property, inside an entity
        self.entity_ends = []  # (start, end, message when it is missing)
        self.root_gaps = []    # offsets between entity blocks
        self.root_content = None  # (start, end) of what stands inside the root

    def brk(self, depth):
        """Blanks between two tags, or between a text and the next tag: a line
        end and indentation, so that trimming takes it all, or nothing."""
        if self.inline or self.rng.random() < 0.1:
            return b""
        return self.eol + self.unit * depth

    def gap(self, depth):
        """Blanks between two tags: any spaces, tabs and line ends."""
        if self.rng.random() < 0.8:
            return self.brk(depth)
        return bytes(self.rng.choice(b" \t\n") for _ in range(self.rng.randint(1, 4))) + \
            self.eol + self.unit * depth

    def trailing(self):
        """Blanks after a text or a tag name that the converter drops."""
        if not self.export or self.rng.random() < 0.75:
            return b""
        return self.rng.choice([b" ", b"  ", b"\t", b" \t"])

    def ident(self):
        self.ids += 1
        rng = self.rng
        if self.export and rng.random() < 0.6:
            if rng.random() < 0.12:
                return rng.choice([b"", b"", b"  "])          # no identifier
            text = bytearray(rng.choice(ID_STARTS) + b"%d" % self.ids)
            for _ in range(rng.randint(1, 3)):
                text += rng.choice(ID_PIECES)
            return bytes(text) + self.trailing()
        form = rng.randrange(4)
        if form == 0:
            return b"obj%d" % self.ids
        if form == 1:
            return b"http://example.org/thing/%d" % self.ids
        if form == 2:
            return b"urn:x-crm:item-%d" % self.ids
        return b"#n%d" % self.ids

    def literal_text(self):
        rng = self.rng
        parts = []
        for _ in range(rng.randint(1, 6)):
            if rng.random() < 0.4:
                parts.append(bytes(rng.choice(GREEK) for _ in range(rng.randint(1, 8))))
            elif self.export and rng.random() < 0.5:
                parts.append(rng.choice(EXPORT_WORDS))
            else:
                parts.append(rng.choice(WORDS))
        text = bytearray(parts[0])
        for p in parts[1:]:
            text += b"\n" if rng.random() < 0.15 else b" "
            text += p
        if self.export and rng.random() < 0.05:
            return b""                                   # an empty literal
        return bytes(text) + self.trailing()

    def class_text(self):
        """A class text as read, split where a planted byte keeps it a class
        text: (before, after)."""
        rng = self.rng
        if self.export and rng.random() < 0.7:
            number, label = rng.choice(EXPORT_CLASSES)
            e = b"E" if rng.random() < 0.9 else b"e"
            sep = rng.choice([b" ", b" ", b"  ", b"\t", b".", b" \t"])
            words = greek(label).split(b" ")
            text = words[0]
            for w in words[1:]:
                text += rng.choice([b" ", b" ", b"  ", b"\t", b"\n", b" \n "]) + w
            return e + b"%d" % number + sep + text, self.trailing()
        number = b"%d" % rng.randint(1, 99)
        e = b"E" if rng.random() < 0.85 else b"e"
        sep = rng.choice([b" ", b" ", b"   ", b"\t", b"."])
        if rng.random() < 0.05:
            return e + number, None                  # no label: "E7."
        return e + number + sep + rng.choice(CLASS_LABELS).encode(), b""

    def write_class_elements(self, depth):
        count = 1 if self.rng.random() < 0.7 else self.rng.randint(2, 3)
        for _ in range(count):
            self.out += self.brk(depth)
            start = len(self.out)
            before, after = self.class_text()
            self.out += b"<in_class>" + text_bytes(before, self.eol)
            if after is not None:
                self.labels.append((len(self.out), before, after))
                self.out += after
            self.out += self.brk(depth + 1) + b"</in_class>"
            self.class_elements.append((start, len(self.out)))
            self.triples += 1                     # the entity's type, or a further type

    def start_tag(self, name):
        start = len(self.out) + 1
        self.out += b"<" + name + self.trailing() + b">"
        self.prop_starts.append((start, len(self.out) - 1))

    def identifier(self):
        self.read.append(("identifier", len(self.out)))
        value = self.ident()
        self.text(value)
        self.id_texts.append(self.texts[-1])
        return value

    def text(self, value):
        start = len(self.out)
        self.out += text_bytes(value, self.eol)
        self.texts.append((start, len(self.out)))

    def literal(self, depth):
        rng = self.rng
        names = LITERAL_PROPS + ([n.decode("latin-1") for n in EXPORT_LITERAL_PROPS] if self.export else [])
        name = rng.choice(names).encode("latin-1")
        self.out += self.gap(depth)
        if self.export and rng.random() < 0.06:
            self.out += b"<" + name + rng.choice([b"/", b" /", b"  /"]) + b">"   # empty literal
            self.read.append(("literal", None))
        else:
            self.start_tag(name)
            self.read.append(("literal", len(self.out)))
            self.text(self.literal_text())
            self.out += self.brk(depth + 1) + b"</" + name + b">"
        self.after_literals.append(len(self.out))
        self.triples += 1

    def reference(self, depth, nest, enclosing):
        rng = self.rng
        names = REFERENCE_PROPS + ([n.decode("latin-1") for n in EXPORT_REFERENCE_PROPS] if self.export else [])
        name = rng.choice(names).encode("latin-1")
        self.out += self.gap(depth)
        if self.export and rng.random() < 0.04:
            self.out += b"<" + name + rng.choice([b"/", b" /"]) + b">"   # empty: states nothing
            return
        end_tag = b"/" + name + self.trailing()
        self.start_tag(name)
        ident = self.identifier()
        described = nest > 0 and rng.random() < 0.45
        if described and (not self.export or rng.random() < 0.5):
            # The entity it points to, described in place.
            self.write_class_elements(depth + 1)
            self.properties(depth + 1, nest - 1, end_tag)
            self.out += self.gap(depth)
            self.triples += 1
        elif described:
            # Described without a class: an rdf:Description.
            self.properties(depth + 1, nest - 1, end_tag, at_least=1)
            self.out += self.gap(depth)
            self.triples += 1
        else:
            self.out += self.brk(depth + 1)
            if ident.strip(b" \t"):
                self.triples += 1
        start = len(self.out)
        self.out += b"<" + end_tag + b">"
        self.ref_ends.append((start, len(self.out), enclosing, end_tag))

    def properties(self, depth, nest, enclosing, at_least=0):
        """Property elements inside an entity; `enclosing` is the end tag that
        follows them, as read."""
        for _ in range(max(at_least, self.rng.randint(0, 5))):
            if self.rng.random() < 0.4:
                self.literal(depth)
            else:
                self.reference(depth, nest, enclosing)

    def document(self):
        rng = self.rng
        if rng.random() < 0.3:
            self.out += b'<?xml version="1.0" encoding="ISO-8859-7"?>' + self.eol
        if rng.random() < 0.2:
            self.out += b'<!DOCTYPE CRMset SYSTEM "crmset.dtd">' + self.eol
        if self.export and rng.random() < 0.1:
            self.out += b"<!-- exported & checked -->" + self.eol
        entities = max(self.min_entities, rng.randint(0, 6))
        if not entities and self.export and rng.random() < 0.3:
            self.out += b"<CRMset" + rng.choice([b"/", b" /"]) + b">"   # an empty root
            return bytes(self.out)
        self.out += b"<CRMset>"
        content = len(self.out)
        for k in range(entities):
            self.root_gaps.append(len(self.out))
            self.out += self.gap(1) + b"<CRM_Entity>"
            self.identifier()
            self.write_class_elements(2)
            self.properties(2, rng.randint(0, 3), b"/CRM_Entity")
            self.out += self.gap(1)
            start = len(self.out)
            self.out += b"</CRM_Entity>"
            following = b"Unexpected tag CRM_Entity" if k + 1 < entities else b"Unexpected end tag /CRMset"
            self.entity_ends.append((start, len(self.out), following))
        self.root_gaps.append(len(self.out))
        self.out += self.gap(0)
        self.root_content = (content, len(self.out) + len(b"</CRMset"))
        self.out += b"</CRMset>"
        if rng.random() < 0.5:
            self.out += self.eol
        if self.export and rng.random() < 0.1:
            self.out += b"nothing after the root is read: & <x" + self.eol
        return bytes(self.out)


# The document of a user's report: a URL with a query string, a label with
# spaces, a bare '&' and quotes, a production described without a class.
REPORTED = (b"<CRMset>\n<CRM_Entity>http://x/o1?a=1&b=2\n<in_class>E22 Man-Made Object</in_class>\n"
            b"<P3_has_note>Smith & Sons \"quoted\"</P3_has_note>\n<P108B_was_produced_by>http://x/p1\n"
            b"<P14_carried_out_by>http://x/a1</P14_carried_out_by>\n</P108B_was_produced_by>\n"
            b"<P1_is_identified_by>id\"1</P1_is_identified_by>\n</CRM_Entity>\n</CRMset>\n", 5)


def writer(seed, kind, i, min_entities=0):
    rng = random.Random("%s/%s/%d" % (seed, kind, i))
    return Writer(rng, export=rng.random() < 0.6, min_entities=min_entities)


def as_read(doc, start):
    """The text that starts at `start` as the converter reads it: a CR LF
    pair is one line end, leading blanks are skipped, and a trailing line end
    goes with the blanks after it."""
    if start is None:
        return b""
    text = doc[start:doc.index(b"<", start)].replace(b"\r\n", b"\n").lstrip(b" \t\n")
    i = len(text) - 1
    while i > 0 and text[i] in b" \t":
        i -= 1
    return text[:i] if i > 0 and text[i] == ord("\n") else text


def well_formed_in_full(seed, i):
    """Document i of the seed, the number of statements its RDF holds, the
    values of its literals and its identifiers that are not empty (as IRI
    references)."""
    if i == 0:
        doc, triples = REPORTED
        return doc, triples, ['Smith & Sons "quoted"'], ["http://x/o1?a=1&b=2", "http://x/p1", "http://x/a1", "id%221"]
    w = writer(seed, "well-formed", i)
    doc = w.document()
    texts = [(kind, as_read(doc, start)) for kind, start in w.read]
    # What the RDF/XML output writes of a lone CR, an XML reader reads as LF.
    return (doc, w.triples, [literal_value(t.replace(b"\r", b"\n")) for kind, t in texts if kind == "literal"],
            [iri_value(t) for kind, t in texts if kind == "identifier" and t.rstrip(b" \t")])


def well_formed(seed, i):
    """Document i of the seed and the number of statements its RDF holds."""
    return well_formed_in_full(seed, i)[:2]


def text_message(byte):
    return b"Error in text: byte 0x%02X cannot be written in XML" % byte


CONTROL = [b for b in range(1, 0x20) if b not in (0x09, 0x0A, 0x0D)]
UNWRITABLE = CONTROL + [0xAE, 0xD2, 0xFF]
# 0xA4, 0xA5, 0xAA, 0xB4 and 0xB5 are name characters of XML 1.0 Fifth Edition
# only: readers on the earlier rules (expat, rdflib's) refuse them.
NOT_IN_NAMES = UNWRITABLE + [ord(c) for c in "(:&/#\"=;,"] + [0xA3, 0xBB, 0xA0, 0xAB] + \
    [0xA4, 0xA5, 0xAA, 0xB4, 0xB5]
BAD_PROPERTY_NAMES = [b"1P_x", b"P1_a(b)", b"P1_a b", b"P1_a:b", b"P3_has:note", b"P1_x\xae",
                      b"P1_x\xa3", b"P1_\x80x", b"-P1_x", b".P1_x", b"P1_x\x01", b"P1_x&y",
                      b'P1_x"y', b"P1_x=y", b"P1_\xbbx", b"P1_a\xd2", b"P1_a\xff", b"P1_a\nb",
                      b"\xb7P1_x", b"P1_x/y", b"P3_has_note b", b"P1_x\xa4", b"P1_\xa5x", b"P3_has_note\xaa",
                      b"P1_\xb4", b"P1_a\xb5b"]


def shown(text):
    """A text of the input as a message quotes it: a control byte (below
    0x20, DEL, 0x80 to 0x9F) as \\xNN in lowercase hex, the first 1023 bytes,
    then "..." when there were more (texts of single-byte characters)."""
    quoted = b"".join(b"\\x%02x" % c if c < 0x20 or 0x7F <= c <= 0x9F else bytes([c]) for c in text[:1023])
    return quoted + (b"..." if len(text) > 1023 else b"")


def plant(rng, w, doc):
    """One fault in a well-formed document: (document, the message the run
    ends with)."""
    doc = bytearray(doc)
    while True:
        what = rng.randrange(15)
        if what == 0 and w.texts:                 # a zero byte in any text
            start, end = rng.choice(w.texts + [(s, s) for s, _, _ in w.labels])
            at = rng.randint(start, end)
            doc[at:at] = b"\x00"
            return doc, text_message(0)
        if what == 1 and w.texts:                 # a byte XML cannot carry in a text
            start, end = rng.choice(w.texts)
            byte = rng.choice(UNWRITABLE)
            at = rng.randint(start, end)
            doc[at:at] = bytes([byte])
            return doc, text_message(byte)
        if what == 2 and w.labels:                # a class label that is not a name
            at, before, after = rng.choice(w.labels)
            byte = bytes([rng.choice(NOT_IN_NAMES)])
            doc[at:at] = byte
            return doc, b"Error in entity name " + shown(before + byte + after)
        if what == 3 and w.prop_starts:           # a property name that is not a name
            start, end = rng.choice(w.prop_starts)
            name = rng.choice(BAD_PROPERTY_NAMES)
            doc[start:end] = text_bytes(name, w.eol)
            return doc, b"Error in property name " + shown(name)
        if what == 4 and w.ref_ends:              # a mismatched end tag
            start, end, _, _ = rng.choice(w.ref_ends)
            doc[start:end] = b"</P999_other>"
            return doc, b"Unexpected end tag /P999_other"
        # A missing end tag: the end tag that encloses it comes first (unless
        # it has the same name, and ends the wrong element).
        missing = [r for r in w.ref_ends if r[2].rstrip(b" \t") != r[3].rstrip(b" \t")]
        if what == 5 and missing:
            start, end, enclosing, _ = rng.choice(missing)
            del doc[start:end]
            return doc, b"Unexpected end tag " + shown(enclosing)
        if what == 6 and w.entity_ends:           # a missing entity end
            start, end, message = rng.choice(w.entity_ends)
            del doc[start:end]
            return doc, message
        if what == 7 and w.class_elements:        # an empty-element class
            start, end = rng.choice(w.class_elements)
            doc[start:end] = b"<in_class/>"
            return doc, b"Error in entity name "
        if what == 8 and w.root_gaps:             # a property outside every entity
            at = rng.choice(w.root_gaps)
            name = rng.choice([b"P3_has_note", b"P4_links_to", b"P2_has_type"])
            doc[at:at] = b"<" + name + b">x</" + name + b">"
            return doc, b"Unexpected tag " + shown(name)
        if what == 9 and w.after_literals:        # a tag out of place inside an entity
            at = rng.choice(w.after_literals)
            tag, message = rng.choice([
                (b"<in_class>E7 Widget</in_class>", b"Unexpected tag in_class"),
                (b"<CRM_Entity>id9", b"Unexpected tag CRM_Entity"),
                (b"</P999_stray>", b"Unexpected end tag /P999_stray"),
                (b"</CRMset>", b"Unexpected end tag /CRMset")])
            doc[at:at] = tag
            return doc, message
        if what == 10 and w.root_gaps:            # an entity end outside every entity
            at = rng.choice(w.root_gaps)
            doc[at:at] = b"</CRM_Entity>"
            return doc, b"Accessing Entity Stack without elements"
        if what == 11 and w.root_content:         # the input ends inside the root
            start, end = w.root_content
            del doc[rng.randint(start, end - 1):]
            return doc, b"Unexpected end of input file " + INPUT
        if what == 13 and w.texts:                # a C1 byte in a text: a UTF-8 or windows-1253 export
            start, end = rng.choice(w.texts + [(s, s) for s, _, _ in w.labels])
            byte = rng.choice([0x80, 0x85, 0x93, 0x94, 0x9F])
            at = rng.randint(start, end)
            doc[at:at] = bytes([byte])
            return doc, b"Error in text: byte 0x%02X is not a character of iso-8859-7" % byte
        if what == 14 and w.id_texts:             # an identifier no encoding mends
            start, end = rng.choice(w.id_texts)
            ident, why = rng.choice([(b"http://example.org:badport/x", b"port is not a number"),
                                     (b"http://a@b@example.org/", b"the host holds a character no host holds"),
                                     (b"http://[::1/x", b"the host's IP literal has no closing ']'")])
            doc[start:end] = ident
            # The message holds the identifier as read, with the blanks after it.
            return doc, b"Error in identifier " + shown(as_read(bytes(doc), start)) + b": " + why
        if what == 12:                            # the input ends before the root
            del doc[rng.randint(0, doc.index(b"<CRMset>") + len(b"<CRMset")):]
            return doc, b"No <CRMset> root in input file " + INPUT


STRAY = [b"<", b">", b"</", b"\x00", b"\r", b"\n", b"\r\n", b"_", b" ", b"<CRMset>",
         b"</CRMset>", b"<CRM_Entity>", b"</CRM_Entity>", b"<in_class>", b"</in_class>",
         b"<in_class>E Widget</in_class>", b"<in_class>Widget</in_class>", b"<Pfoo>",
         b"</P4_links_to>", b"<P4_links_to>", b"<P3_has_note>", b"\xff\xfe", b"E7", b"\t",
         b"\x01", b"\x1f", b"\x7f", b"\xae", b"\xd2", b"\xff", b"\x85", b"&", b"&#0;", b"]]>",
         b"<in_class/>", b"<CRM_Entity/>", b"<CRMset/>", b"<P3_has_note/>", b"<P2_has_type />",
         b"</P14_carried_out_by >", b"<P1_a b>", b"<1P_x>", b"<P1_a:b>", b"</P999_other>",
         b"<in_class>E7 A B</in_class>", b"<P4_links_to>\x00x</P4_links_to>",
         # Names of XML 1.0 Fifth Edition that some XML readers do not take
         # (0xA4 the euro sign, 0xA5, 0xAA, 0xB4, 0xB5): a status-0 output
         # holding one must still load everywhere.
         b"<P1_x\xa4>", b"<P1_\xa5x>", b"<P3_has_note\xaa>", b"<P1_\xb4>", b"<P1_a\xb5b>",
         b"<in_class>E7 A\xa4</in_class>", b"<in_class>E7 \xb4A</in_class>", b"<in_class>E7 \xaa</in_class>"]


def mutate(rng, doc):
    doc = bytearray(doc)
    for _ in range(rng.randint(1, 4)):
        what = rng.randrange(6)
        at = rng.randint(0, len(doc))
        if what == 0:
            del doc[at:]                                   # truncated
        elif what == 1:
            del doc[at:at + rng.randint(1, 40)]
        elif what == 2:
            span = doc[at:at + rng.randint(1, 60)]
            doc[at:at] = span * rng.randint(1, 3)
        elif what == 3:
            doc[at:at] = rng.choice(STRAY)
        elif what == 4 and doc:
            doc[min(at, len(doc) - 1)] = rng.randrange(256)
        else:
            doc[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
    return bytes(doc)


def token_soup(rng):
    out = bytearray(b"<CRMset>" if rng.random() < 0.9 else b"")
    for _ in range(rng.randint(0, 40)):
        out += rng.choice(STRAY + [b"obj1", b"E7 Widget", b"text"])
    if rng.random() < 0.5:
        out += b"</CRMset>"
    return bytes(out)


def malformed(seed, i):
    """Malformed document i of the seed and the message its run must end with
    (INPUT standing for the input path), or None when any clean end will do."""
    rng = random.Random("%s/malformed/%d" % (seed, i))
    sort = rng.random()
    if sort < 0.15:
        return token_soup(rng), None
    if sort < 0.55:
        w = writer(seed, "m", i)
        return mutate(rng, w.document()), None
    w = writer(seed, "planted", i, min_entities=1)
    doc, message = plant(rng, w, w.document())
    return bytes(doc), message + b"\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", default="1")
    ap.add_argument("--count", type=int, default=20)
    ap.add_argument("--malformed", action="store_true")
    ap.add_argument("outdir")
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for i in range(args.count):
        base = os.path.join(args.outdir, "doc-%04d" % i)
        if args.malformed:
            doc, message = malformed(args.seed, i)
            if message is not None:
                with open(base + ".message", "wb") as f:
                    f.write(message)
        else:
            doc, triples = well_formed(args.seed, i)
            with open(base + ".triples", "w") as f:
                f.write("%d\n" % triples)
        with open(base + ".crm", "wb") as f:
            f.write(doc)


if __name__ == "__main__":
    main()
