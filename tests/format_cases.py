"""The formats group of the table of cases: --to, --base, --from, --lang and
--blank-prefix.

Imported by cases.py at its end, so that the runner sees these cases with
the others, one worker and four workers with tiny pieces included.
"""
import os

from cases import (ANY, CRM, DESC_END, END, HEAD, blank, case, cls, doc, end, entity, lines, lit, prop, ref,
                   root, start, typ)

BASE = "http://b.example/d/doc"
RDF_TYPE = b"<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
TTL_HEAD = (b"@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
            b"@prefix crm: <" + CRM + b"> .\n")


def nt(s, p, o):
    """One N-Triples line; a predicate or class is a CRM name."""
    return s + b" " + p + b" " + o + b" .\n"


def c(name):
    return b"<" + CRM + name + b">"


def iri(s):
    return b"<" + s + b">"


def utf8(iso):
    return iso.decode("iso-8859-7").encode("utf-8")


def args(*options):
    return list(options) + ["{IN}", "{OUT}"]


# A document with what every format must carry alike: a query string and a
# bare '&', a note with quotes, Greek letters and a CR LF, a nested entity with
# a relative identifier, a fragment-only reference, an empty reference, a
# description without a class or identifier, an entity without an identifier
# and two classes, and a reference escaped as '&amp;'.
DOC = (b'<?xml version="1.0" encoding="ISO-8859-7"?>\r\n<CRMset>\r\n'
       b'<CRM_Entity>http://x/o1?a=1&b=2\r\n<in_class>E22 Man-Made Object</in_class>\r\n'
       b'<P3_has_note>Smith & Sons "q" \xe1\xe2\r\nline 2</P3_has_note>\r\n'
       b'<P108B_was_produced_by>p1\r\n<in_class>E12 Production</in_class>\r\n'
       b'<P14_carried_out_by>../a1</P14_carried_out_by>\r\n</P108B_was_produced_by>\r\n'
       b'<P2_has_type>#t1</P2_has_type>\r\n<P4_a></P4_a>\r\n'
       b'<P47_c>\r\n<P3_has_note>in a blank</P3_has_note>\r\n</P47_c>\r\n</CRM_Entity>\r\n'
       b'<CRM_Entity>\r\n<in_class>E7 W</in_class><in_class>E9 G</in_class>\r\n'
       b'<P1_is_identified_by/>\r\n<P5_x>o1?a=1&amp;b=2</P5_x>\r\n</CRM_Entity>\r\n</CRMset>\r\n')
# Blank nodes are labelled by a prefix, here the one given, "b" and the input
# offset of their empty text, which starts at the next tag.
PREFIX = "t"
B1 = b"_:tb%d" % DOC.index(b"<P3_has_note>in a blank")
B2 = b"_:tb%d" % DOC.index(b"<in_class>E7 W")
O1 = iri(b"http://x/o1?a=1&b=2")

DOC_RDF = doc(start(b"E22.Man-Made_Object", b"http://x/o1?a=1&amp;b=2"),
              b'<crm:P3.has_note>Smith &amp; Sons "q" \xe1\xe2', b"line 2</crm:P3.has_note>",
              b"<crm:P108B.was_produced_by>", start(b"E12.Production", b"p1"),
              ref(b"P14.carried_out_by", b"../a1"), end(b"E12.Production"), end(b"P108B.was_produced_by"),
              ref(b"P2.has_type", b"#t1"),
              b"<crm:P47.c>", b"<rdf:Description>", lit(b"P3.has_note", b"in a blank"), DESC_END, end(b"P47.c"),
              end(b"E22.Man-Made_Object"),
              blank(b"E7.W"), typ(b"E9.G"), ref(b"P5.x", b"o1?a=1&amp;b=2"), end(b"E7.W"))

P1 = iri(b"http://b.example/d/p1")
DOC_NT = b"".join([
    nt(O1, RDF_TYPE, c(b"E22.Man-Made_Object")),
    nt(O1, c(b"P3.has_note"), b'"Smith & Sons \\"q\\" \xce\xb1\xce\xb2\\nline 2"@en'),
    nt(P1, RDF_TYPE, c(b"E12.Production")),
    nt(P1, c(b"P14.carried_out_by"), iri(b"http://b.example/a1")),
    nt(O1, c(b"P108B.was_produced_by"), P1),
    nt(O1, c(b"P2.has_type"), iri(b"http://b.example/d/doc#t1")),
    nt(B1, c(b"P3.has_note"), b'"in a blank"@en'),
    nt(O1, c(b"P47.c"), B1),
    nt(B2, RDF_TYPE, c(b"E7.W")),
    nt(B2, RDF_TYPE, c(b"E9.G")),
    nt(B2, c(b"P5.x"), iri(b"http://b.example/d/o1?a=1&b=2")),
])

DOC_TTL = (b"\n" + O1 + b" a crm:E22.Man-Made_Object ;\n"
           b'    crm:P3.has_note "Smith & Sons \\"q\\" \xce\xb1\xce\xb2\\nline 2"@en .\n'
           b"<p1> a crm:E12.Production ;\n"
           b"    crm:P14.carried_out_by <../a1> .\n" +
           O1 + b" crm:P108B.was_produced_by <p1> ;\n"
           b"    crm:P2.has_type <#t1> .\n" +
           B1 + b' crm:P3.has_note "in a blank"@en .\n' +
           O1 + b" crm:P47.c " + B1 + b" .\n\n" +
           B2 + b" a crm:E7.W ;\n"
           b"    a crm:E9.G ;\n"
           b"    crm:P5.x <o1?a=1&b=2> .\n\n")


def rdfxml_utf8(iso_doc):
    """The iconv recipe: the document in UTF-8, its declaration saying so."""
    return utf8(iso_doc).replace(b'encoding="ISO-8859-7"', b'encoding="UTF-8"', 1)


def with_base(iso_doc, base):
    return iso_doc.replace(b'<rdf:RDF xml:lang="en"', b'<rdf:RDF xml:lang="en" xml:base="' + base + b'"', 1)


case("formats", "rdfxml is the default", DOC, DOC_RDF)
case("formats", "rdfxml named", DOC, DOC_RDF, args=args("--to", "rdfxml"))
case("formats", "rdfxml-utf8: the iconv recipe", DOC, rdfxml_utf8(DOC_RDF), args=args("-t", "rdfxml-utf8"))
case("formats", "rdfxml with a base", DOC, with_base(DOC_RDF, BASE.encode()), args=args("--base", BASE))
case("formats", "rdfxml-utf8 with a base", DOC, rdfxml_utf8(with_base(DOC_RDF, BASE.encode())),
     args=args("--to=rdfxml-utf8", "--base=" + BASE))
BLOCK = root(entity(b"id1", cls(b"E7 W")))
case("formats", "a base's '&' in rdfxml", BLOCK,
     with_base(doc(start(b"E7.W", b"id1"), end(b"E7.W")), b"http://b/?a&amp;b=%CE%B1"),
     args=args("--base", "http://b/?a&b=%CE%B1"))
# Windows hands a program its arguments in the system's code page, not in
# UTF-8: there a base's characters beyond ASCII are given percent-encoded.
case("formats", "a base's Greek letters in rdfxml", BLOCK,
     with_base(doc(start(b"E7.W", b"id1"), end(b"E7.W")), b"http://b/\xe1\xa4&#8230;"),
     args=args("--base", "http://b/\u03b1\u20ac\u2026"), posix_only=True)
case("formats", "ntriples", DOC, DOC_NT, args=args("--to", "ntriples", "--base", BASE, "--blank-prefix", PREFIX))
# An identifier with a scheme is still resolved when it holds dot segments,
# as an RDF/XML parser resolves it; the base plays no part.
W = iri(b"http://x/b")
case("formats", "ntriples: the dot segments of an absolute identifier are resolved",
     root(entity(b"http://x/a/../b", cls(b"E7 W"), prop(b"P4_x", b"http://x/c/./d"), prop(b"P4_x", b"tag:./e"))),
     nt(W, RDF_TYPE, c(b"E7.W")) + nt(W, c(b"P4.x"), iri(b"http://x/c/d")) + nt(W, c(b"P4.x"), iri(b"tag:e")),
     args=args("--to", "ntriples", "--base", BASE))
case("formats", "turtle", DOC, TTL_HEAD + DOC_TTL, args=args("--to", "turtle", "--blank-prefix=" + PREFIX))
case("formats", "turtle with a base", DOC, TTL_HEAD + b"@base <" + BASE.encode() + b"> .\n" + DOC_TTL,
     args=args("--to", "turtle", "--base", BASE, "--blank-prefix", PREFIX))
case("formats", "an empty root: ntriples", b"<CRMset></CRMset>", b"", args=args("--to", "ntriples"))
case("formats", "an empty root: turtle", b"<CRMset></CRMset>", TTL_HEAD + b"\n", args=args("--to", "turtle"))


# The default base: the input's file: IRI, or the current folder's for
# standard input.
def default_base(folder_of_stdin):
    def check(env):
        with open(env["OUT"], "rb") as f:
            got = f.read()
        base = ("file://" + (env["DIR"] + "/" if folder_of_stdin else env["IN"])).encode()
        want = (nt(iri(base[:base.rindex(b"/") + 1] + b"obj/1"), RDF_TYPE, c(b"E7.W")) +
                nt(iri(base[:base.rindex(b"/") + 1] + b"obj/1"), c(b"P2.has_type"), iri(base + b"#t")))
        return [] if got == want else ["output %r, expected %r" % (got, want)]
    return check


RELATIVE = root(entity(b"obj/1", cls(b"E7 W"), prop(b"P2_has_type", b"#t")))
case("formats", "ntriples: the input's file: IRI as base", RELATIVE, ANY, args=args("--to", "ntriples"),
     check=default_base(False))
case("formats", "ntriples: the current folder as base of standard input", None, ANY,
     args=["--to", "ntriples", "-", "{OUT}"], stdin=RELATIVE, check=default_base(True), posix_only=True)

# windows-1253 and UTF-8 input: the euro sign, curly quotes, the ellipsis, the
# micro sign, Alpha with tonos in windows-1253's place (0xA2), the registered
# sign where ISO-8859-7 has none (0xAE), and a left quote in an identifier.
W1253 = (b"<CRMset><CRM_Entity>http://x/\xa2\x80<in_class>E22 Obj</in_class>"
         b"<P3_has_note>\x80 \x93q\x94 \x85 \xb5 \xa2 \xe1 \xae</P3_has_note>"
         b"<P4_\xa2>http://x/\x91</P4_\xa2></CRM_Entity></CRMset>")
UTF8 = W1253.decode("cp1253").encode("utf-8")
W_RDF = doc(start(b"E22.Obj", b"http://x/\xb6\xa4"),
            lit(b"P3.has_note", b"\xa4 &#8220;q&#8221; &#8230; &#181; \xb6 \xe1 &#174;"),
            ref(b"P4.\xb6", b"http://x/\xa1"), end(b"E22.Obj"))
W_RDF_UTF8 = (HEAD.replace(b'encoding="ISO-8859-7"', b'encoding="UTF-8"') +
              lines(start(b"E22.Obj", "http://x/\u0386\u20ac".encode()),
                    lit(b"P3.has_note", "\u20ac \u201cq\u201d \u2026 \u00b5 \u0386 \u03b1 \u00ae".encode()),
                    ref("P4.\u0386".encode(), "http://x/\u2018".encode()), end(b"E22.Obj")) + END)
WO = iri("http://x/\u0386\u20ac".encode())
W_NT = (nt(WO, RDF_TYPE, c(b"E22.Obj")) +
        nt(WO, c(b"P3.has_note"), '"\u20ac \u201cq\u201d \u2026 \u00b5 \u0386 \u03b1 \u00ae"@en'.encode()) +
        nt(WO, c("P4.\u0386".encode()), iri("http://x/\u2018".encode())))
for enc, text in [("windows-1253", W1253), ("utf-8", UTF8)]:
    case("formats", "from %s: rdfxml" % enc, text, W_RDF, args=args("--from", enc))
    case("formats", "from %s: rdfxml-utf8" % enc, text, W_RDF_UTF8, args=args("--from", enc, "-t", "rdfxml-utf8"))
    case("formats", "from %s: ntriples" % enc, text, W_NT, args=args("--from", enc, "-t", "ntriples"))
    declared = b'<?xml version="1.0" encoding="' + enc.upper().encode() + b'"?>\r\n' + text
    case("formats", "from %s: named in the declaration" % enc, declared, W_RDF)
case("formats", "from utf-8: a byte order mark", b'\xef\xbb\xbf<?xml version="1.0"?>' + UTF8, W_RDF)
# --from wins over the declaration: read as ISO-8859-7, 0x80 is a C1 control.
case("formats", "--from over the declaration",
     b'<?xml version="1.0" encoding="windows-1253"?>' + root(entity(b"http://x/\x80", cls(b"E7 W"))),
     HEAD, err=b"Error in text: byte 0x80 is not a character of iso-8859-7\n", status=1,
     args=args("--from", "iso-8859-7"))
# A declared encoding the converter does not read is not guessed at; the
# output is not opened, so an earlier one stays.
for name in [b"ISO-8859-1", b"utf-16", b"iso-8859-77"]:
    for fmt in ["rdfxml", "ntriples"]:
        case("formats", "an XML declaration naming %s (%s)" % (name.decode(), fmt),
             b'<?xml version="1.0" encoding="' + name + b'"?>' + root(entity(b"id1", cls(b"E7 \xe1"))), None,
             err=b"Unsupported encoding " + name + b" declared in {IN}: use --from\n", status=1,
             args=args("-t", fmt))
case("formats", "an unsupported declaration leaves the output as it was",
     b'<?xml version="1.0" encoding="latin1"?><CRMset></CRMset>', b"earlier\n",
     setup=lambda env: open(env["OUT"], "wb").write(b"earlier\n"),
     err=b"Unsupported encoding latin1 declared in {IN}: use --from\n", status=1)
for alias in [b"ISO_8859-7", b"Iso8859-7", b"CP1253", b"UTF8"]:
    case("formats", "the declared alias " + alias.decode(),
         b'<?xml version="1.0" encoding="' + alias + b'"?>' + root(entity(b"id1", cls(b"E7 W"))),
         doc(start(b"E7.W", b"id1"), end(b"E7.W")))
case("formats", "--from is read instead of an unsupported declaration",
     b'<?xml version="1.0" encoding="ISO-8859-1"?>' + root(entity(b"id1", cls(b"E7 \xe1"))),
     doc(start(b"E7.\xe1", b"id1"), end(b"E7.\xe1")), args=args("--from", "iso-8859-7"))
# A byte order mark: UTF-8, the mark skipped, with or without a declaration.
BOM_DOC = root(entity(b"http://x/\xce\xb1", cls(b"E7 W")))
BOM_RDF = doc(start(b"E7.W", b"http://x/\xe1"), end(b"E7.W"))
for name, data in [("a byte order mark before the root", b"\xef\xbb\xbf" + BOM_DOC),
                   ("a byte order mark, then blanks", b"\xef\xbb\xbf \r\n" + BOM_DOC),
                   ("a byte order mark before a declaration naming utf-8",
                    b'\xef\xbb\xbf<?xml version="1.0" encoding="utf-8"?>' + BOM_DOC),
                   ("a byte order mark before a declaration naming iso-8859-7",
                    b'\xef\xbb\xbf<?xml version="1.0" encoding="iso-8859-7"?>' + BOM_DOC)]:
    case("formats", name, data, BOM_RDF)
    case("formats", name + " (ntriples)", data,
         nt(iri("http://x/\u03b1".encode()), RDF_TYPE, c(b"E7.W")), args=args("-t", "ntriples", "--base", "http://b/"))
case("formats", "a byte order mark with --from utf-8", b"\xef\xbb\xbf" + BOM_DOC, BOM_RDF,
     args=args("--from", "utf-8"))
# Read as ISO-8859-7 or windows-1253 the mark is text before the root.
for enc in ["iso-8859-7", "windows-1253"]:
    case("formats", "a byte order mark read as " + enc, b"\xef\xbb\xbf" + BOM_DOC, None,
         err=b"No <CRMset> root in input file {IN}\n", status=1, args=args("--from", enc))

# Failures: the messages and statuses of the RDF/XML conversion; the output
# keeps what was written before.
BEFORE = entity(b"id1", cls(b"E7 W"), prop(b"P3_has_note", b"ok"))
BEFORE_NT = nt(iri(b"http://b/id1"), RDF_TYPE, c(b"E7.W")) + nt(iri(b"http://b/id1"), c(b"P3.has_note"), b'"ok"@en')
case("formats", "windows-1253: a byte that is no character",
     root(BEFORE, entity(b"id2", cls(b"E7 W"), prop(b"P3_has_note", b"a \x81 b"))),
     HEAD + lines(start(b"E7.W", b"id1"), lit(b"P3.has_note", b"ok"), end(b"E7.W"), start(b"E7.W", b"id2")),
     err=b"Error in text: byte 0x81 is not a character of windows-1253\n", status=1,
     args=args("--from", "windows-1253"))
case("formats", "utf-8: a sequence cut short",
     root(BEFORE, entity(b"id2", cls(b"E7 W"), prop(b"P3_has_note", b"\xce\xb1\xce"))),
     BEFORE_NT + nt(iri(b"http://b/id2"), RDF_TYPE, c(b"E7.W")),
     err=b"Error in text: byte 0xCE is not a character of utf-8\n", status=1,
     args=args("--from", "utf-8", "--to", "ntriples", "--base", "http://b/"))
case("formats", "ntriples: a structure failure",
     root(BEFORE, b"<CRM_Entity>id2", cls(b"E7 W"), b"</P9_z></CRM_Entity>"),
     BEFORE_NT + nt(iri(b"http://b/id2"), RDF_TYPE, c(b"E7.W")),
     err=b"Unexpected end tag /P9_z\n", status=1, args=args("-t", "ntriples", "--base", "http://b/"))
case("formats", "turtle: a byte XML cannot carry",
     root(BEFORE, entity(b"id2", cls(b"E7 W"), prop(b"P3_has_note", b"a \x01"))),
     TTL_HEAD + b"\n<id1> a crm:E7.W ;\n    crm:P3.has_note \"ok\"@en .\n\n<id2> a crm:E7.W",
     err=b"Error in text: byte 0x01 cannot be written in XML\n", status=1, args=args("-t", "turtle"))
# A base is checked before anything is opened.
for bad, why in [("example.org/d", "it must be an absolute IRI, with a scheme, such as http://example.org/data/"),
                 ("http://b/a b", "it holds a blank or a control character"),
                 ("http://b/<x>", "no IRI holds the character <")]:
    case("formats", "an invalid base: " + bad, BLOCK, None, args=args("--to", "ntriples", "--base", bad),
         err=('Invalid base IRI "%s": %s\n' % (bad, why)).encode(), status=1)

# The options' values, checked before anything is opened.
from cases import usage  # noqa: E402
FORMAT_ERR = b": rdfxml, rdfxml-utf8, ntriples (nt), turtle (ttl), nquads (nq) or trig\n"
for bad in ["n-quads", "NT", "rdf", "", "trig "]:
    case("formats", "an unknown format: %r" % bad, BLOCK, None, args=args("-t", bad),
         err=b"Unknown output format " + bad.encode() + FORMAT_ERR, status=1)
case("formats", "an unknown encoding", BLOCK, None, args=args("--from", "latin1"),
     err=b"Unknown input encoding latin1: iso-8859-7, windows-1253 or utf-8\n", status=1)
case("formats", "--to without its value", BLOCK, None, args=["{IN}", "{OUT}", "--to"],
     err=usage(b"option '--to' requires an argument"), status=1)
case("formats", "-t with its value attached", BLOCK, nt(iri(b"http://b/id1"), RDF_TYPE, c(b"E7.W")),
     args=args("-tntriples", "--base=http://b/"))
# --check reads the input as a conversion does.
BAD_1253 = b"<CRMset>\n<CRM_Entity>a<in_class>E1 x</in_class><P3_has_note>\x81</P3_has_note></CRM_Entity></CRMset>"
case("formats", "--check --from windows-1253", BAD_1253, None, args=["--check", "--from", "windows-1253", "{IN}"],
     err=b"{IN}:2:52: Error in text: byte 0x81 is not a character of windows-1253\n", status=1)
case("formats", "--check of a document declared windows-1253",
     b'<?xml version="1.0" encoding="windows-1253"?>\n' + BAD_1253, None, args=["--check", "{IN}"],
     err=b"{IN}:3:52: Error in text: byte 0x81 is not a character of windows-1253\n", status=1)
case("formats", "--check through a pipe of a document declared windows-1253", None, None,
     stdin=b'<?xml version="1.0" encoding="windows-1253"?>\n' + BAD_1253, args=["--check", "-"],
     err=b"-:3:52: Error in text: byte 0x81 is not a character of windows-1253\n", status=1, posix_only=True)

# --lang: the language of every literal, on the root element in RDF/XML and
# on each literal in the triple formats; none writes plain literals.
NOTE = root(entity(b"id1", cls(b"E7 W"), prop(b"P3_has_note", b"\xe1 & b")))
NOTE_RDF = doc(start(b"E7.W", b"id1"), lit(b"P3.has_note", b"\xe1 &amp; b"), end(b"E7.W"))
NOTE_S = iri(b"http://b/id1")


def with_lang(iso_doc, attribute):
    return iso_doc.replace(b' xml:lang="en"', attribute, 1)


def note_nt(suffix):
    return nt(NOTE_S, RDF_TYPE, c(b"E7.W")) + nt(NOTE_S, c(b"P3.has_note"), b'"\xce\xb1 & b"' + suffix)


def note_ttl(suffix):
    return TTL_HEAD + b'\n<id1> a crm:E7.W ;\n    crm:P3.has_note "\xce\xb1 & b"' + suffix + b" .\n\n"


for tag in ["el", "el-GR", "de-CH-1996", "x-private", "EN-us", "a", "abcdefgh-12345678"]:
    attribute, suffix = b' xml:lang="%s"' % tag.encode(), b"@" + tag.encode()
    case("formats", "--lang %s: rdfxml" % tag, NOTE, with_lang(NOTE_RDF, attribute), args=args("--lang", tag))
    case("formats", "--lang %s: rdfxml-utf8" % tag, NOTE, rdfxml_utf8(with_lang(NOTE_RDF, attribute)),
         args=args("--lang=" + tag, "-t", "rdfxml-utf8"))
    case("formats", "--lang %s: ntriples" % tag, NOTE, note_nt(suffix),
         args=args("--lang", tag, "-t", "ntriples", "--base", "http://b/"))
    case("formats", "--lang %s: turtle" % tag, NOTE, note_ttl(suffix), args=args("--lang", tag, "-t", "turtle"))
for none in ["none", "NONE"]:
    case("formats", "--lang %s: rdfxml" % none, NOTE, with_lang(NOTE_RDF, b""), args=args("--lang", none))
    case("formats", "--lang %s: rdfxml-utf8" % none, NOTE, rdfxml_utf8(with_lang(NOTE_RDF, b"")),
         args=args("--lang", none, "--to", "rdfxml-utf8"))
    case("formats", "--lang %s: ntriples" % none, NOTE, note_nt(b""),
         args=args("--lang", none, "-t", "ntriples", "--base", "http://b/"))
    case("formats", "--lang %s: turtle" % none, NOTE, note_ttl(b""), args=args("--lang", none, "-t", "turtle"))
case("formats", "--lang en is the default's bytes", NOTE, NOTE_RDF, args=args("--lang", "en"))
case("formats", "--lang with a base: the attributes' order", NOTE,
     with_lang(NOTE_RDF, b' xml:lang="el" xml:base="http://b/"'), args=args("--lang", "el", "--base", "http://b/"))
case("formats", "the last --lang counts", NOTE, note_nt(b"@de"),
     args=args("--lang", "el", "--lang", "de", "-t", "ntriples", "--base", "http://b/"))

# A tag or prefix of other characters is refused before anything is opened:
# not the output, and not the input, which need not exist.
LANG_ERR = '": subtags of 1 to 8 letters and digits joined by -, the first of letters, or none\n'
for bad in ["", "1en", "en_US", "en-", "-en", "en--us", "abcdefghi", "en-123456789", "en us", "e.n", "@en"]:
    case("formats", "an invalid language tag: %r" % bad, NOTE, None, args=args("--lang", bad),
         err=('Invalid language tag "' + bad + LANG_ERR).encode(), status=1)
PREFIX_ERR = '": letters, digits, _ and -, starting with a letter or _\n'
for bad in ["", "1a", "-a", "a.b", "a:b", "a b", "a/b", "_:a", "a\\b"]:
    case("formats", "an invalid blank node prefix: %r" % bad, NOTE, None, args=args("-t", "ntriples",
                                                                                   "--blank-prefix", bad),
         err=('Invalid blank node prefix "' + bad + PREFIX_ERR).encode(), status=1)
case("formats", "an invalid blank node prefix beyond ASCII", NOTE, None,
     args=args("--blank-prefix", "\u03b1"), err='Invalid blank node prefix "\u03b1'.encode() + PREFIX_ERR.encode(),
     status=1, posix_only=True)
case("formats", "an invalid language tag, the input missing", None, None,
     args=["--lang", "1", "{DIR}/missing.crm", "{OUT}"], err=('Invalid language tag "1' + LANG_ERR).encode(), status=1)
case("formats", "an invalid blank node prefix, the input missing", None, None,
     args=["--blank-prefix", "1", "{DIR}/missing.crm", "{OUT}"],
     err=('Invalid blank node prefix "1' + PREFIX_ERR).encode(), status=1)
case("formats", "--lang without its value", NOTE, None, args=["{IN}", "{OUT}", "--lang"],
     err=usage(b"option '--lang' requires an argument"), status=1)
case("formats", "--blank-prefix without its value", NOTE, None, args=["{IN}", "{OUT}", "--blank-prefix"],
     err=usage(b"option '--blank-prefix' requires an argument"), status=1)

# What a given prefix may be: each gives a label every format's readers take
# (formats_check has them read). RDF/XML writes no label: the prefix leaves
# its bytes alone.
BLANKS = root(entity(b"", cls(b"E7 W"), prop(b"P3_has_note", b"n")),
              entity(b"id1", cls(b"E7 W"), prop(b"P46_x", b"", cls(b"E8 V")), prop(b"P47_y", b"")))
B_AT = [BLANKS.index(b"<in_class>E7 W"), BLANKS.index(b"<in_class>E8 V")]
for good in ["_", "a", "Z9", "x-1_y", "_-0", "B"]:
    l1, l2 = [b"_:%sb%d" % (good.encode(), k) for k in B_AT]
    case("formats", "blank node prefix %s: ntriples" % good, BLANKS,
         nt(l1, RDF_TYPE, c(b"E7.W")) + nt(l1, c(b"P3.has_note"), b'"n"@en') + nt(NOTE_S, RDF_TYPE, c(b"E7.W")) +
         nt(l2, RDF_TYPE, c(b"E8.V")) + nt(NOTE_S, c(b"P46.x"), l2),
         args=args("-t", "ntriples", "--base", "http://b/", "--blank-prefix", good))
    case("formats", "blank node prefix %s: turtle" % good, BLANKS,
         TTL_HEAD + b"\n" + l1 + b' a crm:E7.W ;\n    crm:P3.has_note "n"@en .\n\n<id1> a crm:E7.W .\n' + l2 +
         b" a crm:E8.V .\n<id1> crm:P46.x " + l2 + b" .\n\n",
         args=args("-t", "turtle", "--blank-prefix", good))
case("formats", "a blank node prefix leaves rdfxml alone", BLANKS,
     doc(blank(b"E7.W"), lit(b"P3.has_note", b"n"), end(b"E7.W"), start(b"E7.W", b"id1"), b"<crm:P46.x>",
         blank(b"E8.V"), end(b"E8.V"), end(b"P46.x"), end(b"E7.W")),
     args=args("--blank-prefix", "q"))


# Without --blank-prefix: a hash of the input's identity, 13 characters that
# start with a letter, then "b" and the offset.
def hashed_labels(env):
    import re
    with open(env["OUT"], "rb") as f:
        got = f.read()
    labels = sorted(set(re.findall(rb"_:[^ ]*", got)), key=len)
    want = [rb"_:[a-p][a-z2-7]{12}b%d" % k for k in B_AT]
    prefixes = {label[:-len(b"%d" % k)] for label, k in zip(labels, B_AT)}
    if len(labels) != 2 or len(prefixes) != 1 or not all(
            re.fullmatch(w, label) for w, label in zip(want, labels)):
        return ["labels %r, expected two of one hashed prefix, as %r" % (labels, want)]
    return []


for fmt in ["ntriples", "turtle"]:
    case("formats", "hashed blank node labels: " + fmt, BLANKS, ANY, args=args("-t", fmt), check=hashed_labels)
    case("formats", "hashed blank node labels, standard input: " + fmt, None, ANY, stdin=BLANKS,
         args=["-t", fmt, "-", "{OUT}"], check=hashed_labels)

# --check counts statements: the options are checked, and change no count.
case("formats", "--check with --lang and --blank-prefix", BLANKS, None,
     args=["--check", "--lang", "none", "--blank-prefix", "p", "-t", "ntriples", "{IN}"],
     err=b"{IN}: 2 entity blocks, 5 statements, no problem\n")
case("formats", "--check with an invalid language tag", BLANKS, None, args=["--check", "--lang", "e_n", "{IN}"],
     err=('Invalid language tag "e_n' + LANG_ERR).encode(), status=1)
case("formats", "--check with an invalid blank node prefix", BLANKS, None,
     args=["--check", "--blank-prefix", "9", "{IN}"], err=('Invalid blank node prefix "9' + PREFIX_ERR).encode(),
     status=1)

# Every IRI written is one that strict readers take whole: what encoding
# mends is encoded, alike in every format. (name, identifier as read, as
# rdfxml writes it, as N-Triples writes it against the base http://b/d/).
STRICT_BASE = "http://b/d/"
for name, ident, written, absolute in [
        ("a second '#'", b"http://e.org/a#b#c", b"http://e.org/a#b%23c", b"http://e.org/a#b%23c"),
        ("every '#' after the first", b"http://e.org/##x#", b"http://e.org/#%23x%23", b"http://e.org/#%23x%23"),
        ("brackets in a query", b"http://e.org/search?filter[type]=vase", b"http://e.org/search?filter%5Btype%5D=vase",
         b"http://e.org/search?filter%5Btype%5D=vase"),
        ("brackets in a path", b"http://e.org/[x]", b"http://e.org/%5Bx%5D", b"http://e.org/%5Bx%5D"),
        ("an IPv6 literal keeps its brackets", b"http://[::1]:8080/a[b]#c[d]", b"http://[::1]:8080/a%5Bb%5D#c%5Bd%5D",
         b"http://[::1]:8080/a%5Bb%5D#c%5Bd%5D"),
        ("an IPv6 literal after a user", b"http://u@[2001:db8::7]/", b"http://u@[2001:db8::7]/",
         b"http://u@[2001:db8::7]/"),
        ("a private use character", b"http://e.org/&#xE000;", b"http://e.org/%EE%80%80", b"http://e.org/%EE%80%80"),
        ("noncharacters and a private plane", b"http://e.org/&#xFDD0;&#x10FFFD;",
         b"http://e.org/%EF%B7%90%F4%8F%BF%BD", b"http://e.org/%EF%B7%90%F4%8F%BF%BD"),
        ("a character an IRI holds is kept", b"http://e.org/&#x1F600;", b"http://e.org/&#x1F600;",
         "<http://e.org/\U0001F600>".encode()[1:-1]),
        ("references to '[', ']' and a second '#'", b"http://e.org/&#91;&#93;#a&#35;b",
         b"http://e.org/%5B%5D#a%23b", b"http://e.org/%5B%5D#a%23b"),
        ("a relative identifier", b"x[1]#a#b", b"x%5B1%5D#a%23b", b"http://b/d/x%5B1%5D#a%23b"),
        ("a port", b"http://e.org:80/x", b"http://e.org:80/x", b"http://e.org:80/x"),
        ("an empty port", b"http://e.org:/x", b"http://e.org:/x", b"http://e.org:/x"),
        ("DEL, as a byte and as a reference", b"http://e.org/a\x7fb&#127;", b"http://e.org/a%7Fb%7F",
         b"http://e.org/a%7Fb%7F")]:
    case("formats", "strict IRI, rdfxml: " + name, root(entity(ident, cls(b"E7 W"))),
         doc(start(b"E7.W", written), end(b"E7.W")))
    case("formats", "strict IRI, ntriples: " + name, root(entity(ident, cls(b"E7 W"))),
         nt(iri(absolute), RDF_TYPE, c(b"E7.W")), args=args("-t", "ntriples", "--base", STRICT_BASE))
    case("formats", "strict IRI, reference, ntriples: " + name,
         root(entity(b"http://e.org/s", cls(b"E7 W"), prop(b"P4_x", ident))),
         nt(iri(b"http://e.org/s"), RDF_TYPE, c(b"E7.W")) + nt(iri(b"http://e.org/s"), c(b"P4.x"), iri(absolute)),
         args=args("-t", "ntriples", "--base", STRICT_BASE))
case("formats", "strict IRI, from utf-8: a private use character", root(entity(b"http://e.org/\xee\x80\x80\xce\xb1",
                                                                             cls(b"E7 W"))),
     doc(start(b"E7.W", b"http://e.org/%EE%80%80\xe1"), end(b"E7.W")), args=args("--from", "utf-8"))
case("formats", "strict IRI, from utf-8, ntriples: a private use character",
     root(entity(b"http://e.org/\xee\x80\x80\xce\xb1", cls(b"E7 W"))),
     nt(iri(b"http://e.org/%EE%80%80\xce\xb1"), RDF_TYPE, c(b"E7.W")), args=args("--from", "utf-8", "-t", "ntriples"))
case("formats", "strict IRI, turtle: a second '#' in a relative identifier", root(entity(b"x#a#b", cls(b"E7 W"))),
     TTL_HEAD + b"\n<x#a%23b> a crm:E7.W .\n\n", args=args("-t", "turtle"))
# A relative path whose first segment holds a ':' is no IRI reference: every
# format writes it after "./", the same reference, as an entity's identifier,
# a reference written at once, one left pending (its identifier escaped) and
# a nested entity's. (name, identifier as read, as rdfxml writes it, as
# N-Triples writes it against the base http://b/d/.)
for name, ident, written, absolute in [
        ("a digit first", b"1a:b", b"./1a:b", b"http://b/d/1a:b"),
        ("a ':' first", b":x", b"./:x", b"http://b/d/:x"),
        ("only colons", b"::", b"./::", b"http://b/d/::"),
        ("a blank before the ':'", b"a b:c", b"./a%20b:c", b"http://b/d/a%20b:c"),
        ("a Greek letter before the ':'", b"\xe9:x", b"./\xe9:x", utf8(b"http://b/d/\xe9:x")),
        ("a '-' first", b"-x:y", b"./-x:y", b"http://b/d/-x:y"),
        ("a '+' first", b"+a:b", b"./+a:b", b"http://b/d/+a:b"),
        ("an encoded ':' first", b"a%3Ab:c", b"./a%3Ab:c", b"http://b/d/a%3Ab:c"),
        ("a reference to ':'", b"1&#58;b", b"./1&#58;b", b"http://b/d/1:b"),
        ("a reference to a letter makes a scheme", b"&#97;:b", b"&#97;:b", b"a:b"),
        ("a scheme needs no ./", b"a:b", b"a:b", b"a:b"),
        ("a ':' after the first segment", b"x/y:z", b"x/y:z", b"http://b/d/x/y:z")]:
    # The nested entity's identifier: the same with an 'n' after it.
    data = root(entity(ident, cls(b"E7 W"), prop(b"P2_has_type", ident), prop(b"P2_has_type", ident + b" "),
                       prop(b"P4_x", ident + b"n", cls(b"E8 V"))))
    rdf = doc(start(b"E7.W", written), ref(b"P2.has_type", written), ref(b"P2.has_type", written),
              b"<crm:P4.x>", start(b"E8.V", written + b"n"), end(b"E8.V"), b"</crm:P4.x>", end(b"E7.W"))
    case("formats", "first segment with ':', rdfxml: " + name, data, rdf)
    case("formats", "first segment with ':', rdfxml-utf8: " + name, data, rdfxml_utf8(rdf),
         args=args("-t", "rdfxml-utf8"))
    a, an = iri(absolute), iri(absolute + b"n")
    case("formats", "first segment with ':', ntriples: " + name, data,
         nt(a, RDF_TYPE, c(b"E7.W")) + nt(a, c(b"P2.has_type"), a) + nt(a, c(b"P2.has_type"), a) +
         nt(an, RDF_TYPE, c(b"E8.V")) + nt(a, c(b"P4.x"), an), args=args("-t", "ntriples", "--base", STRICT_BASE))
    ttl = written.decode("iso-8859-7").encode("utf-8").replace(b"&#58;", b":").replace(b"&#97;", b"a")
    case("formats", "first segment with ':', turtle: " + name, data,
         TTL_HEAD + b"\n<" + ttl + b"> a crm:E7.W ;\n    crm:P2.has_type <" + ttl + b"> ;\n    crm:P2.has_type <" + ttl +
         b"> .\n<" + ttl + b"n> a crm:E8.V .\n<" + ttl + b"> crm:P4.x <" + ttl + b"n> .\n\n", args=args("-t", "turtle"))
# The same identifiers for the readers to judge (formats_check.py): each
# format must load in a strict store and name the same nodes.
STRICT_DOC = root(*[entity(ident, cls(b"E7 W"), prop(b"P2_has_type", ident), prop(b"P2_has_type", ident + b" "))
                    for ident in [b"1a:b", b":x", b"::", b"a b:c", b"\xe9:x", b"-x:y", b"+a:b", b"a%3Ab:c",
                                  b"1&#58;b", b"&#97;:b", b"x/y:z", b"http://[::ffff:1.2.3.4]/", b"http://[v1.x:y]/",
                                  b"http://[1:2:3:4:5::6]:80/"]])
# What encoding cannot mend ends the run before anything of the identifier
# is written, in every format.
for ident, why in [(b"http://e.org:badport/x", b"port is not a number"),
                   (b"http://e.org:80:81/x", b"port is not a number"),
                   (b"//e.org:x/y", b"port is not a number"),
                   (b"http://e x.org/", b"the host holds a character no host holds"),
                   (b"http://a@b@e.org/", b"the host holds a character no host holds"),
                   (b"http://e[1].org/", b"the host holds a character no host holds"),
                   (b"http://[::1/x", b"the host's IP literal has no closing ']'"),
                   (b"http://[::g]/x", b"the host's IP literal is no IP address"),
                   (b"http://[1:2:3:4:5:6:7:8:9]/", b"the host's IP literal is no IP address"),
                   (b"http://[1::2::3]/", b"the host's IP literal is no IP address"),
                   (b"http://[12345::]/", b"the host's IP literal is no IP address"),
                   (b"http://[::1.2.3]/", b"the host's IP literal is no IP address"),
                   (b"http://[::256.1.1.1]/", b"the host's IP literal is no IP address"),
                   (b"http://[1:2:3:4:5:6:7]/", b"the host's IP literal is no IP address"),
                   (b"http://[:1]/", b"the host's IP literal is no IP address"),
                   (b"http://[1:]/", b"the host's IP literal is no IP address"),
                   (b"http://[::01.2.3.4]/", b"the host's IP literal is no IP address"),
                   (b"http://[::1.2.3.4.5]/", b"the host's IP literal is no IP address"),
                   (b"http://[v.x]/", b"the host's IP literal is no IP address"),
                   (b"http://[vz.x]/", b"the host's IP literal is no IP address"),
                   (b"http://[v1.]/", b"the host's IP literal is no IP address"),
                   (b"http://[]/", b"the host's IP literal is no IP address"),
                   (b"http://[::1]x/", b"the host's IP literal is followed by more than a port")]:
    err = b"Error in identifier " + ident + b": " + why + b"\n"
    data = root(entity(b"id1", cls(b"E7 W")), entity(ident, cls(b"E7 W")))
    case("formats", "unmendable identifier, rdfxml: " + ident.decode(), data,
         HEAD + lines(start(b"E7.W", b"id1"), end(b"E7.W")), err=err, status=1)
    case("formats", "unmendable identifier, ntriples: " + ident.decode(), data,
         nt(iri(b"http://b/d/id1"), RDF_TYPE, c(b"E7.W")), err=err, status=1,
         args=args("-t", "ntriples", "--base", STRICT_BASE))
    case("formats", "unmendable identifier, as a reference: " + ident.decode(),
         root(entity(b"id1", cls(b"E7 W"), prop(b"P4_x", ident))),
         # A reference the reader found plain is written at once, in one fragment
         # with its property's start; another leaves that start pending, and a
         # failure writes what was pending, as for any other failure.
         HEAD + lines(start(b"E7.W", b"id1"), *([] if ident.isalnum() or not any(ch in ident for ch in b" []")
                                               else [b"<crm:P4.x>"])), err=err, status=1)
case("formats", "unmendable identifier, --check",
     root(entity(b"id1", cls(b"E7 W"))) [:-len(b"</CRMset>")] + b"\r\n<CRM_Entity>http://e.org:x/<in_class>E7 W</in_class></CRM_Entity></CRMset>",
     None, err=b"{IN}:2:13: Error in identifier http://e.org:x/: port is not a number\n", status=1,
     args=["--check", "{IN}"])
# The identifier is quoted for a terminal, and a CR LF pair in it is one line
# end wherever the input's reads fell.
for ident, shown in [(b"http://ex.e\r\nxample/o/1", b"http://ex.e\\x0axample/o/1"),
                     (b"http://ex.e\nxa\tmple/o/1", b"http://ex.e\\x0axa\\x09mple/o/1")]:
    case("formats", "unmendable identifier quoted: " + repr(ident),
         root(entity(b"id1", cls(b"E7 W")), entity(ident, cls(b"E7 W"))),
         HEAD + lines(start(b"E7.W", b"id1"), end(b"E7.W")),
         err=b"Error in identifier " + shown + b": the host holds a character no host holds\n", status=1)
# The bytes no XML document holds are refused before the authority is looked at.
case("formats", "unmendable identifier: a control byte in the host is the byte's failure",
     root(entity(b"http://e\x04x.org:bad/", cls(b"E7 W"))), HEAD,
     err=b"Error in text: byte 0x04 cannot be written in XML\n", status=1)


# ---- N-Quads and TriG: every statement in the export's graph ----
GRAPH = b"http://g.example/exports/1"


def nq(nt_lines, graph=GRAPH):
    """N-Triples lines with the graph before each final ' .'."""
    return b"".join(line[:-3] + b" <" + graph + b"> .\n" for line in nt_lines.splitlines(keepends=True))


def trig(body, graph=GRAPH, base=None):
    """The Turtle document `body` (after its prefixes' blank line) in one graph block."""
    head = TTL_HEAD + (b"@base <" + base + b"> .\n" if base else b"")
    return head + b"\n<" + graph + b"> {\n" + body + b"}\n"


G = ["--graph", GRAPH.decode()]
case("formats", "nquads", DOC, nq(DOC_NT), args=args("--to", "nquads", "--base", BASE, "--blank-prefix", PREFIX, *G))
case("formats", "trig", DOC, trig(DOC_TTL[1:]), args=args("--to", "trig", "--blank-prefix=" + PREFIX, "--graph=" +
                                                          GRAPH.decode()))
case("formats", "trig with a base", DOC, trig(DOC_TTL[1:], base=BASE.encode()),
     args=args("--to", "trig", "--base", BASE, "--blank-prefix", PREFIX, *G))
case("formats", "nquads: --lang and a graph of other characters", NOTE,
     nq(note_nt(b"@el"), b"urn:x:\xce\xb1?q#f"), args=args("-t", "nq", "--lang", "el", "--base", "http://b/",
                                                       "--graph", "urn:x:\u03b1?q#f"), posix_only=True)
case("formats", "trig: plain literals", NOTE, trig(note_ttl(b"")[len(TTL_HEAD) + 1:]),
     args=args("-t", "trig", "--lang", "none", *G))
case("formats", "the last --graph counts", NOTE, nq(note_nt(b"@en"), b"http://g/2"),
     args=args("-t", "nq", "--base", "http://b/", "--graph", "http://g/1", "--graph", "http://g/2"))
case("formats", "an empty root: nquads", b"<CRMset></CRMset>", b"", args=args("--to", "nquads", *G))
case("formats", "an empty root: trig", b"<CRMset></CRMset>", trig(b""), args=args("--to", "trig", *G))
# Blank nodes as in N-Triples and Turtle: the prefix and the input offset.
L1, L2 = [b"_:qb%d" % k for k in B_AT]
BLANKS_NT = (nt(L1, RDF_TYPE, c(b"E7.W")) + nt(L1, c(b"P3.has_note"), b'"n"@en') + nt(NOTE_S, RDF_TYPE, c(b"E7.W")) +
             nt(L2, RDF_TYPE, c(b"E8.V")) + nt(NOTE_S, c(b"P46.x"), L2))
BLANKS_TTL = (L1 + b' a crm:E7.W ;\n    crm:P3.has_note "n"@en .\n\n<id1> a crm:E7.W .\n' + L2 +
              b" a crm:E8.V .\n<id1> crm:P46.x " + L2 + b" .\n\n")
case("formats", "nquads: blank nodes", BLANKS, nq(BLANKS_NT),
     args=args("-t", "nquads", "--base", "http://b/", "--blank-prefix", "q", *G))
case("formats", "trig: blank nodes", BLANKS, trig(BLANKS_TTL), args=args("-t", "trig", "--blank-prefix", "q", *G))
# Many entity blocks: with four workers and tiny pieces, each piece's
# statements stay in the one graph block, and its quads carry the graph.
MANY = root(*[entity(b"id%d" % i, cls(b"E7 W"), prop(b"P3_has_note", b"n%d" % i)) for i in range(40)])
MANY_TTL = b"".join(b'<id%d> a crm:E7.W ;\n    crm:P3.has_note "n%d"@en .\n\n' % (i, i) for i in range(40))
MANY_NT = b"".join(nt(iri(b"http://b/id%d" % i), RDF_TYPE, c(b"E7.W")) +
                   nt(iri(b"http://b/id%d" % i), c(b"P3.has_note"), b'"n%d"@en' % i) for i in range(40))
case("formats", "trig: many entity blocks", MANY, trig(MANY_TTL), args=args("-t", "trig", *G))
case("formats", "nquads: many entity blocks", MANY, nq(MANY_NT), args=args("-t", "nq", "--base", "http://b/", *G))

# The aliases name the same formats.
for alias, full in [("nt", "ntriples"), ("ttl", "turtle"), ("nq", "nquads")]:
    extra = G if full == "nquads" else []
    want = {"nt": DOC_NT, "ttl": TTL_HEAD + b"@base <" + BASE.encode() + b"> .\n" + DOC_TTL, "nq": nq(DOC_NT)}[alias]
    case("formats", "the alias " + alias, DOC, want, args=args("-t", alias, "--base", BASE, "--blank-prefix", PREFIX,
                                                              *extra))
    case("formats", "the alias %s in --to=" % alias, DOC, want,
         args=args("--to=" + alias, "--base", BASE, "--blank-prefix", PREFIX, *extra))


# Without --graph: the input's file: IRI, or the current folder's for
# standard input, as the default base is.
def default_graph(fmt, folder_of_stdin):
    def check(env):
        with open(env["OUT"], "rb") as f:
            got = f.read()
        graph = ("file://" + (env["DIR"] + "/" if folder_of_stdin else env["IN"])).encode()
        if fmt == "nquads":
            want = nq(nt(iri(b"http://b/id1"), RDF_TYPE, c(b"E7.W")), graph)
        else:
            want = trig(b"<id1> a crm:E7.W .\n\n", graph, base=b"http://b/")
        return [] if got == want else ["output %r, expected %r" % (got, want)]
    return check


for fmt in ["nquads", "trig"]:
    case("formats", fmt + ": the input's file: IRI as graph", BLOCK, ANY, args=args("-t", fmt, "--base", "http://b/"),
         check=default_graph(fmt, False))
    case("formats", fmt + ": the current folder as graph of standard input", None, ANY,
         args=["-t", fmt, "--base", "http://b/", "-", "{OUT}"], stdin=BLOCK, check=default_graph(fmt, True),
         posix_only=True)

# Failures: the output keeps what was written before; TriG's block stays open.
case("formats", "nquads: a structure failure",
     root(BEFORE, b"<CRM_Entity>id2", cls(b"E7 W"), b"</P9_z></CRM_Entity>"),
     nq(BEFORE_NT + nt(iri(b"http://b/id2"), RDF_TYPE, c(b"E7.W"))),
     err=b"Unexpected end tag /P9_z\n", status=1, args=args("-t", "nquads", "--base", "http://b/", *G))
case("formats", "trig: a byte XML cannot carry",
     root(BEFORE, entity(b"id2", cls(b"E7 W"), prop(b"P3_has_note", b"a \x01"))),
     TTL_HEAD + b"\n<" + GRAPH + b"> {\n<id1> a crm:E7.W ;\n    crm:P3.has_note \"ok\"@en .\n\n<id2> a crm:E7.W",
     err=b"Error in text: byte 0x01 cannot be written in XML\n", status=1, args=args("-t", "trig", *G))
case("formats", "trig: the input ends inside the root", root(BEFORE)[:-len(b"</CRMset>")],
     TTL_HEAD + b"\n<" + GRAPH + b"> {\n<id1> a crm:E7.W ;\n    crm:P3.has_note \"ok\"@en .\n\n",
     err=b"Unexpected end of input file {IN}\n", status=1, args=args("-t", "trig", *G))
# --check counts the statements, whatever the graph.
for fmt in ["nq", "trig"]:
    case("formats", "--check --to " + fmt, BLANKS, None, args=["--check", "-t", fmt, *G, "{IN}"],
         err=b"{IN}: 2 entity blocks, 5 statements, no problem\n")

# A graph is checked as a base is, before anything is opened; a format
# without graphs refuses one.
for bad, why in [("example.org/g", "it must be an absolute IRI, with a scheme, such as http://example.org/data/"),
                 ("", "it must be an absolute IRI, with a scheme, such as http://example.org/data/"),
                 ("http://g/a b", "it holds a blank or a control character"),
                 ("http://g/{x}", "no IRI holds the character {"),
                 ("http://g/%zz", "a '%' is not followed by two hex digits")]:
    for fmt in ["nquads", "trig"]:
        case("formats", "an invalid graph for %s: %r" % (fmt, bad), BLOCK, None, args=args("--to", fmt, "--graph", bad),
             err=('Invalid graph IRI "%s": %s\n' % (bad, why)).encode(), status=1)
GRAPH_ERR = b"Option --graph needs a format with graphs: nquads or trig\n"
for fmt in [None, "rdfxml", "rdfxml-utf8", "ntriples", "turtle"]:
    case("formats", "--graph refused by %s" % (fmt or "the default format"), BLOCK, None,
         args=args(*(["-t", fmt] if fmt else []), "--graph", "http://g/"), err=GRAPH_ERR, status=1)
case("formats", "an invalid graph, the input missing", None, None,
     args=["-t", "nq", "--graph", "g", "{DIR}/missing.crm", "{OUT}"],
     err=b'Invalid graph IRI "g": it must be an absolute IRI, with a scheme, such as http://example.org/data/\n',
     status=1)
case("formats", "--check with --graph and a format without graphs", BLOCK, None,
     args=["--check", "--graph", "http://g/", "{IN}"], err=GRAPH_ERR, status=1)
