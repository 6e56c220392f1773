#!/usr/bin/env python3
"""Generates CRMset documents, the same ones for the same seed.

Well-formed documents use everything the converter is built for: a prologue,
entity blocks with one class element or several (the further ones are type
statements), references, literal properties whose texts hold Greek letters
(bytes above 0x7F in ISO-8859-7) and line ends, and entities described in
place inside a property, nested to some depth; line ends are CR LF or LF, with
or without indentation. A reference property is always followed by its own
end tag or by a class element: a property element right after it would put
the new element inside a reference, which is not RDF.

Malformed documents are well-formed ones with a few random mutations
(truncation, deleted or repeated spans, stray tags, bytes, bad names), or
a random sequence of tags and texts.

    gen_docs.py [--seed S] [--count N] [--malformed] OUTDIR

writes OUTDIR/doc-0000.crm ... For a well-formed document it also writes
doc-0000.triples, the number of RDF statements the output must hold.
Document i depends only on the seed, the kind and i.
"""
import argparse
import os
import random

LITERAL_PROPS = ["P3_has_note", "P57_has_number_of_parts", "P81a_begins_at_qualify",
                 "P81b_ends_at_qualify", "P90_has_value", "P82_at_some_time_within",
                 "P81_ongoing_throughout", "P3_has_note"]
REFERENCE_PROPS = ["P1_is_identified_by", "P2_has_type", "P14_carried_out_by",
                   "P7_took_place_at", "P46_is_composed_of", "P4_links_to",
                   "P108B_was_produced_by", "P52_has_current_owner", "P106_is_composed_of"]
CLASS_LABELS = ["Widget", "Gadget", "Man-Made_Object", "Actor", "Place", "Event",
                "Production", "Type", "Appellation", "Part", "Time-Span", "Group"]

# Greek letters of ISO-8859-7: capitals 0xC1-0xD9 (0xD2 is unassigned), small
# letters 0xDC-0xFE.
GREEK = bytes(b for b in range(0xC1, 0xFF) if b != 0xD2 and not 0xDA <= b <= 0xDB)
WORDS = [b"note", b"museum", b"vase", b"circa", b"1890", b"12", b"red-figure",
         b"\"quoted\"", b"a > b", b"x'y", b"(attic)", b"3.5", b"n/a", b"#7"]


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.eol = b"\r\n" if rng.random() < 0.7 else b"\n"
        self.unit = rng.choice([b"", b"  ", b"    ", b"\t"])
        self.inline = rng.random() < 0.15   # everything on one line
        self.out = bytearray()
        self.triples = 0
        self.ids = 0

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

    def ident(self):
        self.ids += 1
        form = self.rng.randrange(4)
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
            else:
                parts.append(rng.choice(WORDS))
        text = bytearray(parts[0])
        for p in parts[1:]:
            text += self.eol if rng.random() < 0.15 else b" "
            text += p
        return bytes(text)

    def class_text(self):
        rng = self.rng
        number = b"%d" % rng.randint(1, 99)
        e = b"E" if rng.random() < 0.85 else b"e"
        sep = rng.choice([b" ", b" ", b"   ", b"\t", b"."])
        if rng.random() < 0.05:
            return e + number                     # no label: "E7."
        return e + number + sep + rng.choice(CLASS_LABELS).encode()

    def class_elements(self, depth):
        count = 1 if self.rng.random() < 0.7 else self.rng.randint(2, 3)
        for _ in range(count):
            self.out += self.brk(depth) + b"<in_class>" + self.class_text()
            self.out += self.brk(depth + 1) + b"</in_class>"
            self.triples += 1                     # the entity's type, or a further type

    def properties(self, depth, nest):
        for _ in range(self.rng.randint(0, 5)):
            kind = self.rng.random()
            if kind < 0.4:
                name = self.rng.choice(LITERAL_PROPS).encode()
                self.out += self.gap(depth) + b"<" + name + b">" + self.literal_text()
                self.out += self.brk(depth + 1) + b"</" + name + b">"
                self.triples += 1
            else:
                name = self.rng.choice(REFERENCE_PROPS).encode()
                self.out += self.gap(depth) + b"<" + name + b">" + self.ident()
                self.triples += 1
                if nest > 0 and self.rng.random() < 0.4:
                    # The entity it points to, described in place.
                    self.class_elements(depth + 1)
                    self.properties(depth + 1, nest - 1)
                    self.out += self.gap(depth) + b"</" + name + b">"
                else:
                    self.out += self.brk(depth + 1) + b"</" + name + b">"

    def document(self):
        rng = self.rng
        if rng.random() < 0.3:
            self.out += b'<?xml version="1.0" encoding="ISO-8859-7"?>' + self.eol
        if rng.random() < 0.2:
            self.out += b'<!DOCTYPE CRMset SYSTEM "crmset.dtd">' + self.eol
        self.out += b"<CRMset>"
        for _ in range(rng.randint(0, 6)):
            self.out += self.gap(1) + b"<CRM_Entity>" + self.ident()
            self.class_elements(2)
            self.properties(2, rng.randint(0, 3))
            self.out += self.gap(1) + b"</CRM_Entity>"
        self.out += self.gap(0) + b"</CRMset>"
        if rng.random() < 0.5:
            self.out += self.eol
        return bytes(self.out)


def well_formed(seed, i):
    """Document i of the seed and the number of statements its RDF holds."""
    w = Writer(random.Random("%s/well-formed/%d" % (seed, i)))
    doc = w.document()
    return doc, w.triples


STRAY = [b"<", b">", b"</", b"\x00", b"\r", b"\n", b"\r\n", b"_", b" ", b"<CRMset>",
         b"</CRMset>", b"<CRM_Entity>", b"</CRM_Entity>", b"<in_class>", b"</in_class>",
         b"<in_class>E Widget</in_class>", b"<in_class>Widget</in_class>", b"<Pfoo>",
         b"</P4_links_to>", b"<P4_links_to>", b"<P3_has_note>", b"\xff\xfe", b"E7", b"\t"]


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
    rng = random.Random("%s/malformed/%d" % (seed, i))
    if rng.random() < 0.15:
        return token_soup(rng)
    return mutate(rng, well_formed("%s/m" % seed, i)[0])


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
            doc = malformed(args.seed, i)
        else:
            doc, triples = well_formed(args.seed, i)
            with open(base + ".triples", "w") as f:
                f.write("%d\n" % triples)
        with open(base + ".crm", "wb") as f:
            f.write(doc)


if __name__ == "__main__":
    main()
