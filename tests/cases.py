"""The table of cases: input bytes, arguments, and the exact output file,
standard error and exit status expected.

Placeholders in arguments, errors and paths: {IN} the input file, {OUT}
the output file, {DIR} the case's folder (the program's working folder),
{PROG} the program's path.

A case's input, output and standard input may be given as a function that
makes the bytes: the limits group's documents are hundreds of megabytes, and
are made only when their case runs (see `made`).
"""
import os
import shutil
from dataclasses import dataclass, field, replace
from typing import Callable, List, Optional

ANY = object()  # the output file is not looked at
HERE = os.path.dirname(os.path.abspath(__file__))

CRM = b"http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#"
HEAD = (b'<?xml version="1.0" encoding="ISO-8859-7"?>\r\n'
        b'<rdf:RDF xml:lang="en" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
        b' xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#"'
        b' xmlns:crm="' + CRM + b'">\r\n\r\n')
END = b"</rdf:RDF>"


@dataclass
class Case:
    group: str
    name: str
    input: Optional[bytes]
    out: object = None          # bytes, None for "no file", or ANY
    err: bytes = b""
    status: int = 0
    args: List[str] = field(default_factory=lambda: ["{IN}", "{OUT}"])
    out_path: str = "{OUT}"
    stdin: Optional[bytes] = None
    stdin_path: str = ""        # a file opened as standard input (placeholders allowed)
    stdout_path: str = ""       # a file standard output is appended to
    stdout: bytes = b""
    setup: Optional[Callable] = None
    check: Optional[Callable] = None
    posix_only: bool = False
    memory_limit: int = 0       # bytes of address space the run may use
    keep_open: bool = False     # the writer of stdin keeps the pipe open after the input
    huge: bool = False          # a hundred megabytes: skipped where every byte costs many times more
    env: dict = field(default_factory=dict)  # set in the program's environment, over the runner's


def lines(*ls):
    """Output lines, each ended by CR LF."""
    return b"".join(l + b"\r\n" for l in ls)


def doc(*ls):
    return HEAD + lines(*ls) + END


def root(*body):
    return b"<CRMset>" + b"".join(body) + b"</CRMset>"


def entity(ident, *body):
    return b"<CRM_Entity>" + ident + b"".join(body) + b"</CRM_Entity>"


def cls(text):
    return b"<in_class>" + text + b"</in_class>"


def prop(name, text, *body):
    return b"<" + name + b">" + text + b"".join(body) + b"</" + name + b">"


def start(name, ident):
    return b'<crm:' + name + b' rdf:about="' + ident + b'">'


def typ(name):
    return b'<rdf:type rdf:resource="' + CRM + name + b'"/>'


def blank(name):
    """The start of an entity element without an identifier: a blank node."""
    return b'<crm:' + name + b'>'


def desc(ident):
    return b'<rdf:Description rdf:about="' + ident + b'">'


DESC_END = b"</rdf:Description>"


def ref(name, ident):
    return b'<crm:' + name + b' rdf:resource="' + ident + b'"/>'


def lit(name, text):
    return b"<crm:" + name + b">" + text + b"</crm:" + name + b">"


def end(name):
    return b"</crm:" + name + b">"


CASES = []


def case(group, name, input, out=None, **kw):
    CASES.append(Case(group, name, input, out, **kw))


def made(c):
    """The case with its bytes made: any of input, out and stdin given as a
    function is called, afresh for each run, so that nothing large outlives
    the run that needed it."""
    return replace(c, **{f: getattr(c, f)() for f in ("input", "out", "stdin") if callable(getattr(c, f))})


def shown(text):
    """A text of the input as a message quotes it: a control byte (below
    0x20, DEL, 0x80 to 0x9F) as \\xNN in lowercase hex, the first 1023 bytes,
    then "..." when there were more. For texts whose characters are single
    bytes."""
    cut = text[:1023]
    quoted = b"".join(b"\\x%02x" % c if c < 0x20 or 0x7F <= c <= 0x9F else bytes([c]) for c in cut)
    return quoted + (b"..." if len(text) > 1023 else b"")


EOF_ERR = b"Unexpected end of input file {IN}\n"
NOROOT_ERR = b"No <CRMset> root in input file {IN}\n"
STACK_ERR = b"Accessing Entity Stack without elements\n"
BLOCK = root(entity(b"id1", cls(b"E7 Widget")))
BLOCK_OUT = doc(start(b"E7.Widget", b"id1"), end(b"E7.Widget"))

# ---- Scanner: blanks, CR LF, trimming, zero bytes ----
case("scanner", "compact block", BLOCK, BLOCK_OUT)
case("scanner", "blanks before tags and texts",
     b" \t\n\r\n<CRMset>\r\n\t<CRM_Entity> \t\r\n id1\r\n  <in_class>\n E7 Widget</in_class>\r\n"
     b"  </CRM_Entity>\r\n</CRMset>\r\n", BLOCK_OUT)
case("scanner", "prologue of declaration and document type is skipped",
     b'<?xml version="1.0" encoding="ISO-8859-7"?>\r\n<!DOCTYPE CRMset SYSTEM "crm.dtd">\r\n' + BLOCK, BLOCK_OUT)
case("scanner", "root tag with a blank inside does not match",
     b"<CRMset ><CRMset\n>" + BLOCK, BLOCK_OUT)
case("scanner", "text in the prologue derails the root search",
     b"hello <CRMset></CRMset>", None, err=NOROOT_ERR, status=1)
case("scanner", "identifier loses its line end and indentation",
     root(entity(b"id1\r\n        ", cls(b"E7 Widget"))), BLOCK_OUT)
case("scanner", "a class label loses its trailing blanks",
     root(entity(b"id1", cls(b"E7 Widget \t"))),
     doc(start(b"E7.Widget", b"id1"), end(b"E7.Widget")))
# How a literal text is read: (name, text in the input, text in the output).
for name, text, written in [
        ("trim from the last line end only", b"a b \r\n  ", b"a b "),
        ("two line ends keep the first", b"note\r\n\r\n", b"note\r\n"),
        ("line ends inside a text become CR LF", b"one\r\ntwo\nthree", b"one\r\ntwo\r\nthree"),
        ("a lone CR is an ordinary byte", b"a\rb\r\r\nc\r", b"a\rb\r\r\nc\r"),
        ("leading blanks of a text are skipped", b" \t\r\n  x", b"x")]:
    case("scanner", name, root(entity(b"id1", cls(b"E7 A"), prop(b"P3_has_note", text))),
         doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", written), end(b"E7.A")))
case("scanner", "one-character text", root(entity(b"x", cls(b"E1 A"))),
     doc(start(b"E1.A", b"x"), end(b"E1.A")))
# Empty fields: a text that starts at a '<' is empty, and that '<' begins the
# next tag, whatever element the text belongs to.
for name, body, written in [
        ("an empty literal", prop(b"P3_has_note", b""), [lit(b"P3.has_note", b"")]),
        ("a literal of blanks only", prop(b"P3_has_note", b" \t\r\n  "), [lit(b"P3.has_note", b"")]),
        ("a reference without an identifier states nothing", prop(b"P4_x", b""), []),
        ("a nested description without an identifier",
         prop(b"P108B_was_produced_by", b"\r\n  ", cls(b"E12 Production"), prop(b"P3_has_note", b"n")),
         [b"<crm:P108B.was_produced_by>", blank(b"E12.Production"), lit(b"P3.has_note", b"n"),
          end(b"E12.Production"), end(b"P108B.was_produced_by")])]:
    case("scanner", name, root(entity(b"id1", cls(b"E7 A"), body), entity(b"id2", cls(b"E8 B"))),
         doc(start(b"E7.A", b"id1"), *written, end(b"E7.A"), start(b"E8.B", b"id2"), end(b"E8.B")))
case("scanner", "entity blocks without an identifier are blank nodes",
     root(entity(b"", cls(b"E7 A")), entity(b" \r\n", cls(b"E8 B"))),
     doc(blank(b"E7.A"), end(b"E7.A"), blank(b"E8.B"), end(b"E8.B")))
case("scanner", "an empty class text",
     root(entity(b"id1", cls(b""))), HEAD, err=b"Error in entity name \n", status=1)
case("scanner", "a line end at the end of a tag is kept",
     root(entity(b"id1", cls(b"E7 A"), b"<P4_x\r\n>id2</P4_x\n>")),
     doc(start(b"E7.A", b"id1"), b'<crm:P4.x\r\n rdf:resource="id2"/>', end(b"E7.A")))
case("scanner", "a line end inside a tag's name ends the run",
     root(entity(b"id1", cls(b"E7 A"), b"<P4_x\r\ny>id2</P4_x\ny>")),
     HEAD + lines(start(b"E7.A", b"id1")), err=b"Error in property name P4_x\\x0ay\n", status=1)
ZERO_ERR = b"Error in text: byte 0x00 cannot be written in XML\n"
case("scanner", "a zero byte in a literal ends the run",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P3_has_note", b"ab\0cd"))),
     HEAD + lines(start(b"E7.A", b"id1")), err=ZERO_ERR, status=1)
case("scanner", "a zero byte in an identifier ends the run as it is read",
     root(entity(b"id\n\0z\r", cls(b"E7 A"))), HEAD, err=ZERO_ERR, status=1)
case("scanner", "a zero byte in a class text ends the run",
     root(entity(b"id1", cls(b"E7 A\0B"))), HEAD, err=ZERO_ERR, status=1)
case("scanner", "a zero byte ends a tag text",
     b"<CRMset\0junk>" + BLOCK[len(b"<CRMset>"):], BLOCK_OUT)

# ---- Class text normalisation ----
for text, name in [(b"E7 Widget", b"E7.Widget"), (b"E7   Widget", b"E7.Widget"), (b"e12 x y", b"e12.x_y"),
                   (b"E7\tWidget", b"E7.Widget"), (b"E7Widget", b"E7.idget"), (b"E7", b"E7."),
                   (b"E22 Man-Made_Object", b"E22.Man-Made_Object"), (b"E7 Man Made", b"E7.Man_Made"),
                   (b"E22 Man-Made Object", b"E22.Man-Made_Object"), (b"E7 a \t\r\n b  ", b"E7.a_b"),
                   (b"E7 \tWidget", b"E7._Widget"), (b"E7 ", b"E7."), (b"E5 \xc3\xe5\xb6\xb7x", b"E5.\xc3\xe5\xb6\xb7x"),
                   (b"E7 7up", b"E7.7up"), (b"E7 \xb7x", b"E7.\xb7x")]:
    case("normalise", repr(text)[2:-1], root(entity(b"id1", cls(text))),
         doc(start(name, b"id1"), end(name)))
for text in [b"E Widget", b"Widget", b"x7 Widget", b"E7 a:b", b"E7 a&b", b"E7 a\xa1b", b"E7 a\xd2", b"E7 a\xa4", b"E7 \xb4a",
             b"E7 a\rb", b"E7 a/b", b"E7 (x)"]:
    case("normalise", "rejects " + repr(text)[2:-1], root(entity(b"id1", cls(text))),
         HEAD, err=b"Error in entity name " + shown(text) + b"\n", status=1)

# ---- Fragments ----
case("fragments", "two classes give a type statement",
     root(entity(b"id1", cls(b"E7 Widget"), cls(b"E9 Gadget"))),
     doc(start(b"E7.Widget", b"id1"), typ(b"E9.Gadget"), end(b"E7.Widget")))
case("fragments", "reference property",
     root(entity(b"id1", cls(b"E7 Widget"), prop(b"P4_links_to", b"id2"))),
     doc(start(b"E7.Widget", b"id1"), ref(b"P4.links_to", b"id2"), end(b"E7.Widget")))
case("fragments", "nested description",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P5_has", b"id3", cls(b"E8 Part"), prop(b"P3_has_note", b"n")))),
     doc(start(b"E7.A", b"id1"), b"<crm:P5.has>", start(b"E8.Part", b"id3"), lit(b"P3.has_note", b"n"),
         end(b"E8.Part"), end(b"P5.has"), end(b"E7.A")))
case("fragments", "nested description with a type and a reference",
     root(entity(b"id1", cls(b"E7 A"),
                 prop(b"P5_has", b"id3", cls(b"E8 Part"), cls(b"E9 B"), prop(b"P4_to", b"id4")))),
     doc(start(b"E7.A", b"id1"), b"<crm:P5.has>", start(b"E8.Part", b"id3"), typ(b"E9.B"),
         ref(b"P4.to", b"id4"), end(b"E8.Part"), end(b"P5.has"), end(b"E7.A")))
case("fragments", "a literal after a reference's identifier opens its description",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P6_y", b"id4", prop(b"P3_has_note", b"m")))),
     doc(start(b"E7.A", b"id1"), b"<crm:P6.y>", desc(b"id4"), lit(b"P3.has_note", b"m"), DESC_END,
         end(b"P6.y"), end(b"E7.A")))
for word in [b"has_note", b"has_number_of_parts", b"begins_at_qualify", b"ends_at_qualify", b"has_value",
             b"at_some_time_within", b"ongoing_throughout"]:
    name = b"P1_" + word
    case("fragments", "literal word " + word.decode(),
         root(entity(b"id1", cls(b"E7 A"), prop(name, b"text"))),
         doc(start(b"E7.A", b"id1"), lit(name.replace(b"_", b".", 1), b"text"), end(b"E7.A")))
case("fragments", "literal word after the first '_' only",
     root(entity(b"id1", cls(b"E7 A"), prop(b"has_note_x", b"id2"))),
     doc(start(b"E7.A", b"id1"), ref(b"has.note_x", b"id2"), end(b"E7.A")))
case("fragments", "a bare '&' is escaped, the rest is copied",
     root(entity(b"a&b'c\xe9", cls(b"E7 A"), prop(b"P3_has_note", b"\xc1\xe8\xde\xed\xe1 & > \" &amp;"))),
     doc(start(b"E7.A", b"a&amp;b'c\xe9"), lit(b"P3.has_note", b"\xc1\xe8\xde\xed\xe1 &amp; > \" &amp;"),
         end(b"E7.A")))
case("fragments", "empty root", b"<CRMset></CRMset>", doc())
case("fragments", "nothing after the root is read", BLOCK + b"<junk", BLOCK_OUT)

# ---- Retraction ----
case("retraction", "a property after a reference's identifier opens its description",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P4_x", b"id2", prop(b"P5_y", b"id3")))),
     doc(start(b"E7.A", b"id1"), b"<crm:P4.x>", desc(b"id2"), ref(b"P5.y", b"id3"), DESC_END, end(b"P4.x"),
         end(b"E7.A")))
case("retraction", "a failure keeps the pending property's start tag",
     b"<CRMset>" + entity(b"id1", cls(b"E7 A"))[:-len(b"</CRM_Entity>")] + b"<P4_a>id2<P3_has_note>open",
     HEAD + lines(start(b"E7.A", b"id1"), b"<crm:P4.a>"), err=EOF_ERR, status=1)

# ---- Nesting and the entity stack ----
case("stack", "entity end with an empty stack",
     b"<CRMset></CRM_Entity></CRMset>", HEAD, err=STACK_ERR, status=1)
case("stack", "descriptions nested three deep",
     root(entity(b"id0", cls(b"E1 A"),
                 prop(b"P1_a", b"id1", cls(b"E2 B"), prop(b"P2_b", b"id2", cls(b"E3 C"), prop(b"P4_c", b"id3"))))),
     doc(start(b"E1.A", b"id0"), b"<crm:P1.a>", start(b"E2.B", b"id1"), b"<crm:P2.b>", start(b"E3.C", b"id2"),
         ref(b"P4.c", b"id3"), end(b"E3.C"), end(b"P2.b"), end(b"E2.B"), end(b"P1.a"), end(b"E1.A")))

# ---- What makes every successful output load ----
def in_block(*body):
    return root(entity(b"id1", cls(b"E7 A"), *body))


def out_block(*written):
    return doc(start(b"E7.A", b"id1"), *written, end(b"E7.A"))


def failed_block(*written):
    return HEAD + lines(start(b"E7.A", b"id1"), *written)


# Literal texts: (name, text in the input, text in the output).
for name, text, written in [
        ("references are kept, bare '&'s escaped",
         b"a & b &amp; &lt; &gt; &quot; &apos; &#65; &#x41; &#x10FFFF; &#9; &#xE000;",
         b"a &amp; b &amp; &lt; &gt; &quot; &apos; &#65; &#x41; &#x10FFFF; &#9; &#xE000;"),
        ("what is no reference XML knows gets its '&' escaped",
         b"&nbsp; &#X41; &#1114112; &#; &#x; &amp &#65",
         b"&amp;nbsp; &amp;#X41; &amp;#1114112; &amp;#; &amp;#x; &amp;amp &amp;#65"),
        ("the '>' of ']]>' is escaped", b"]]> ]]]> ] ]> ]]", b"]]&gt; ]]]&gt; ] ]> ]]"),
        # "]>" after a ']' and any byte is no "]]>": the two ']' are both looked at.
        ("a ']' two bytes before a '>' is copied", b"]a>", b"]a>"),
        ("quotes, '>' and Greek bytes are copied", b"\"'> \xa0\xe1\xe2 \x7f", b"\"'> \xa0\xe1\xe2 \x7f"),
        ("line ends and a lone CR in an escaped text", b"a&b\r\nc\rd", b"a&amp;b\r\nc\rd"),
        ("a tab is copied", b"a\tb", b"a\tb")]:
    case("rules", "literal: " + name, in_block(prop(b"P3_has_note", text)), out_block(lit(b"P3.has_note", written)))
# Identifiers: (name, identifier in the input, as written).
for name, ident, written in [
        ("a query string", b"http://x/o1?a=1&b=2", b"http://x/o1?a=1&amp;b=2"),
        ("trailing blanks go", b"http://x/a \t", b"http://x/a"),
        ("what no IRI holds is percent-encoded", b"a b\tc\"e>f\\g^h`i{j|k}l", b"a%20b%09c%22e%3Ef%5Cg%5Eh%60i%7Bj%7Ck%7Dl"),
        ("a '%' without two hex digits", b"%41%zz%4%", b"%41%25zz%254%25"),
        ("Greek letters kept", b"\xa0\xe1", b"\xa0\xe1"),
        ("references to those characters become percent-encodings",
         b"&lt;&gt;&quot;&#32;&#37;&#x9;&#10;&#13;&#128;&#x9F;", b"%3C%3E%22%20%25%09%0A%0D%C2%80%C2%9F"),
        ("other references stay as written", b"&amp;&apos;&#233;&#x41;&nbsp;", b"&amp;&apos;&#233;&#x41;&amp;nbsp;"),
        ("line ends inside", b"a\r\nb\nc", b"a%0Ab%0Ac"),
        ("a lone CR before a line end", b"a\r\r\nb", b"a%0D%0Ab"),
        ("a lone CR", b"a\rb", b"a%0Db")]:
    case("rules", "identifier: " + name, in_block(prop(b"P4_x", ident)), out_block(ref(b"P4.x", written)))
    case("rules", "entity identifier: " + name, root(entity(ident, cls(b"E7 A"))),
         doc(start(b"E7.A", written), end(b"E7.A")))
# Bytes that no XML document holds end the run before the fragment is written.
for byte in [0x01, 0x08, 0x0B, 0x0C, 0x1F, 0xAE, 0xD2, 0xFF]:
    err = b"Error in text: byte 0x%02X cannot be written in XML\n" % byte
    case("rules", "byte 0x%02X in a literal" % byte, in_block(prop(b"P3_has_note", b"a%cb" % byte)),
         failed_block(), err=err, status=1)
    case("rules", "byte 0x%02X in an identifier" % byte, root(entity(b"a%cb" % byte, cls(b"E7 A"))), HEAD,
         err=err, status=1)
# Read as ISO-8859-7, a byte 0x80-0x9F is a C1 control no export holds: the
# text is UTF-8 or windows-1253. The first such byte of the text is named.
for where, data in [("a literal", in_block(prop(b"P3_has_note", b"a\xe1\x93\x80b"))),
                    ("an identifier", root(entity(b"http://x/\x93\x80", cls(b"E7 A")))),
                    ("a class text", root(entity(b"id1", cls(b"E7 \xce\x93")))),
                    ("a class text's last word", root(entity(b"id1", cls(b"E12 Production\x93")))),
                    # With more input in view than the class text, the reader's quick path.
                    ("a class text read in one go", root(entity(b"id1", cls(b"E7 Widget\x93")),
                                                          entity(b"id2", cls(b"E7 A"), prop(b"P3_has_note", b"n" * 64)))),
                    ("a reference's identifier", in_block(prop(b"P4_x", b"http://x/\x93")))]:
    case("rules", "a C1 byte in " + where, data, ANY,
         err=b"Error in text: byte 0x93 is not a character of iso-8859-7\n", status=1)
for byte in [0x80, 0x9F]:
    case("rules", "C1 byte 0x%02X in a literal" % byte, in_block(prop(b"P3_has_note", b"a%cb" % byte)),
         failed_block(), err=b"Error in text: byte 0x%02X is not a character of iso-8859-7\n" % byte, status=1)
# A character reference to what XML does not allow is refused as the
# character itself is.
for ref_text, cp in [(b"&#xFFFE;", b"FFFE"), (b"&#65535;", b"FFFF"), (b"&#xD800;", b"D800"), (b"&#0;", b"0000"),
                     (b"&#1;", b"0001")]:
    err = b"Error in text: character U+" + cp + b" cannot be written in XML\n"
    case("rules", "a reference to U+%s in a literal" % cp.decode(), in_block(prop(b"P3_has_note", b"a" + ref_text)),
         failed_block(), err=err, status=1)
    case("rules", "a reference to U+%s in an identifier" % cp.decode(),
         root(entity(b"http://x/" + ref_text, cls(b"E7 A"))), HEAD, err=err, status=1)
case("rules", "a bad byte in a description's identifier, after its property's start",
     in_block(prop(b"P4_x", b"id\x02", prop(b"P3_has_note", b"n"))), failed_block(b"<crm:P4.x>"),
     err=b"Error in text: byte 0x02 cannot be written in XML\n", status=1)
for name, data, written in [
        ("a zero byte in a property's tag", in_block(b"<P2_has\0type>y</P2_has\0type>"), [start(b"E7.A", b"id1")]),
        ("a zero byte in an end tag", in_block(b"<P2_has_type>y</P2_has_type\0x>"),
         [start(b"E7.A", b"id1"), b"<crm:P2.has_type>"]),
        ("a zero byte in the root's end tag", root(entity(b"id1", cls(b"E7 A")))[:-1] + b"\0x>",
         [start(b"E7.A", b"id1"), end(b"E7.A")])]:
    case("rules", name, data, HEAD + lines(*written), err=b"Error in text: byte 0x00 cannot be written in XML\n",
         status=1)
case("rules", "a bad byte in a reference's identifier keeps its start tag",
     in_block(prop(b"P4_x", b"id\xff")), failed_block(b"<crm:P4.x>"),
     err=b"Error in text: byte 0xFF cannot be written in XML\n", status=1)
# Names: a class or property name that cannot be an element name.
for name, body, err, written in [
        ("a ':' in a property name", prop(b"P4_a:b", b"id2"), b"Error in property name P4_a:b\n", []),
        ("a property name starting with a digit", prop(b"4P_x", b"id2"), b"Error in property name 4P_x\n", []),
        # The middle dot (0xB7) and '.' may follow in a name, not start one.
        ("a property name starting with a middle dot", prop(b"\xb7P4_x", b"id2"),
         b"Error in property name \xb7P4_x\n", []),
        ("a property name starting with '.'", prop(b".P4_x", b"id2"), b"Error in property name .P4_x\n", []),
        ("the same with a Greek letter", prop(b".P4_\xe1", b"id2"), b"Error in property name .P4_\xe1\n", []),
        ("an undefined byte in a property name", prop(b"P4_x\xd2", b"id2"), b"Error in property name P4_x\xd2\n", []),
        ("a bad end tag name", b"<P4_x>id2</P4_x&y>", b"Error in property name /P4_x&y\n", [b"<crm:P4.x>"]),
        ("a missing '_' comes first", prop(b"P4:x", b"id2"), b"Missing '_' in property name P4:x\n", [])]:
    case("rules", name, in_block(body), failed_block(*written), err=err, status=1)
case("rules", "Greek letters in a property name", in_block(prop(b"P4_\xe1\xe2", b"id2")),
     out_block(ref(b"P4.\xe1\xe2", b"id2")))
case("rules", "trailing blanks of a property name are allowed and do not count",
     in_block(b"<P4_a >id2</P4_a>", b"<P5_b>id3</P5_b\t>"),
     out_block(b'<crm:P4.a  rdf:resource="id2"/>', ref(b"P5.b", b"id3")))
# Empty-element tags.
case("rules", "empty-element tags", in_block(b"<P3_has_note/><P2_has_type /><P4_x/>", prop(b"P3_has_note", b"n")),
     out_block(lit(b"P3.has_note", b""), lit(b"P3.has_note", b"n")))
case("rules", "an empty-element class", in_block(b"<in_class/>"), failed_block(), err=b"Error in entity name \n",
     status=1)
case("rules", "an empty-element root", b"<CRMset/>", doc())
case("rules", "an empty-element tag in a pending property opens its description",
     in_block(prop(b"P4_x", b"id2", b"<P3_has_note/>")),
     out_block(b"<crm:P4.x>", desc(b"id2"), lit(b"P3.has_note", b""), DESC_END, end(b"P4.x")))
case("rules", "a description without an identifier is a blank node",
     in_block(prop(b"P4_x", b"", prop(b"P3_has_note", b"n"))),
     out_block(b"<crm:P4.x>", b"<rdf:Description>", lit(b"P3.has_note", b"n"), DESC_END, end(b"P4.x")))
# Elements laid out as exports write them, one a line and indented, with
# enough input after each text for the scanner's and the translator's short
# ways; a byte more or less, or a value to rewrite, takes the long way.
PAD = b"<P3_has_note>" + b"p" * 80 + b"</P3_has_note>"


def laid_out(*els):
    return (b"<CRMset>\n  <CRM_Entity>id1\n    " + cls(b"E7 A") + b"".join(b"\n    " + e for e in els) +
            b"\n    " + PAD + b"\n  </CRM_Entity>\n</CRMset>\n")


for name, els, written in [
        ("a reference on one line", [prop(b"P4_x", b"id2")], [ref(b"P4.x", b"id2")]),
        ("references in a row", [prop(b"P4_x", b"id2"), prop(b"P4_x", b"id3"), prop(b"P5_y", b"id4")],
         [ref(b"P4.x", b"id2"), ref(b"P4.x", b"id3"), ref(b"P5.y", b"id4")]),
        ("an identifier ending at a line end and an indent", [b"<P4_x>id2\n      </P4_x>"], [ref(b"P4.x", b"id2")]),
        ("the same with CR LF", [b"<P4_x>id2\r\n      </P4_x>"], [ref(b"P4.x", b"id2")]),
        ("an indent longer than a group", [b"<P4_x>id2\n" + b" " * 20 + b"\t</P4_x>"], [ref(b"P4.x", b"id2")]),
        ("a literal's blanks before its last line end stay",
         [b"<P3_has_note>a b \t\n    </P3_has_note>"], [lit(b"P3.has_note", b"a b \t")]),
        ("a literal's line end before its last one stays", [b"<P3_has_note>a\n\n  </P3_has_note>"],
         [lit(b"P3.has_note", b"a\r\n")]),
        ("an identifier to rewrite", [prop(b"P4_x", b"a b&c")], [ref(b"P4.x", b"a%20b&amp;c")]),
        ("an empty reference", [prop(b"P4_x", b"")], []),
        ("an end tag with a trailing blank", [b"<P4_x>id2</P4_x >"], [ref(b"P4.x", b"id2")]),
        ("an identifier before a nested entity", [b"<P4_x>id2\n      " + cls(b"E8 B") + b"\n    </P4_x>"],
         [b"<crm:P4.x>", start(b"E8.B", b"id2"), end(b"E8.B"), end(b"P4.x")])]:
    case("rules", "laid out: " + name, laid_out(*els), out_block(*written, lit(b"P3.has_note", b"p" * 80)))
for name, el, err in [
        ("an end tag differing in its '_'", b"<P4_x>id2</P4.x>", b"Missing '_' in property name /P4.x\n"),
        ("an end tag a byte longer", b"<P4_x>id2</P4_xy>", b"Unexpected end tag /P4_xy\n"),
        ("an end tag a byte shorter", b"<P4_xy>id2</P4_x>", b"Unexpected end tag /P4_x\n")]:
    written = el[1:el.index(b">")].replace(b"_", b".", 1)
    case("rules", "laid out: " + name, laid_out(el), HEAD + lines(start(b"E7.A", b"id1"), b"<crm:" + written + b">"),
         err=err, status=1)
# Structure: each of these ends the run before anything of its tag is written.
for name, data, err, written in [
        ("an end tag with no property open", in_block(b"</P5_b>"), b"Unexpected end tag /P5_b\n", [start(b"E7.A", b"id1")]),
        ("an end tag naming another property", in_block(b"<P4_a>id2</P5_b>"), b"Unexpected end tag /P5_b\n",
         [start(b"E7.A", b"id1"), b"<crm:P4.a>"]),
        ("an end tag naming another property around a nested entity",
         in_block(b"<P4_a>id2", cls(b"E8 B"), b"</P5_b>"), b"Unexpected end tag /P5_b\n",
         [start(b"E7.A", b"id1"), b"<crm:P4.a>", start(b"E8.B", b"id2")]),
        ("a literal's end tag with no property open", in_block(b"</P3_has_note>"),
         b"Unexpected end tag /P3_has_note\n", [start(b"E7.A", b"id1")]),
        ("an end tag directly in the root", b"<CRMset></P9_z></CRMset>", b"Unexpected end tag /P9_z\n", []),
        ("an entity end inside a property", in_block(b"<P4_a>id2", cls(b"E8 B"), b"</CRM_Entity>"),
         b"Unexpected end tag /CRM_Entity\n", [start(b"E7.A", b"id1"), b"<crm:P4.a>", start(b"E8.B", b"id2")]),
        ("an entity end inside a pending property", in_block(b"<P4_a>id2"),
         b"Unexpected end tag /CRM_Entity\n", [start(b"E7.A", b"id1"), b"<crm:P4.a>"]),
        ("the root's end with an entity open", root(b"<CRM_Entity>id1", cls(b"E7 A")),
         b"Unexpected end tag /CRMset\n", [start(b"E7.A", b"id1")]),
        ("the root's end with a property open", b"<CRMset><CRM_Entity>id1" + cls(b"E7 A") + b"<P4_a>id2</CRMset>",
         b"Unexpected end tag /CRMset\n", [start(b"E7.A", b"id1"), b"<crm:P4.a>"]),
        ("an entity block inside an entity", b"<CRMset><CRM_Entity>id1" + cls(b"E7 A") + entity(b"id2", cls(b"E8 B")),
         b"Unexpected tag CRM_Entity\n", [start(b"E7.A", b"id1")]),
        ("a class element after a completed reference", in_block(prop(b"P4_x", b"id2"), cls(b"E8 B")),
         b"Unexpected tag in_class\n", [start(b"E7.A", b"id1"), ref(b"P4.x", b"id2")]),
        ("a class element after a literal", in_block(prop(b"P3_has_note", b"n"), cls(b"E8 B")),
         b"Unexpected tag in_class\n", [start(b"E7.A", b"id1"), lit(b"P3.has_note", b"n")]),
        ("a class element before any entity block", root(cls(b"E7 A"), b"</CRM_Entity>"),
         b"Unexpected tag in_class\n", []),
        ("a bad class text comes before the place", root(cls(b"Widget")), b"Error in entity name Widget\n", []),
        ("a property directly in the root", root(prop(b"P4_x", b"id")), b"Unexpected tag P4_x\n", []),
        ("a literal directly in the root", root(prop(b"P3_has_note", b"n")), b"Unexpected tag P3_has_note\n", []),
        ("a property in an entity block without a class", root(entity(b"id1", prop(b"P4_x", b"id2"))),
         b"Unexpected tag P4_x\n", []),
        ("a missing '_' comes before the place", b"<CRMset></Pfoo>", b"Missing '_' in property name /Pfoo\n", []),
        ("a bad name comes before the place", b"<CRMset></P4_a:b>", b"Error in property name /P4_a:b\n", [])]:
    case("rules", name, data, HEAD + lines(*written), err=err, status=1)
case("rules", "the end tags of class elements and literals are not checked",
     root(entity(b"id1", b"<in_class>E7 A</whatever>", b"<P3_has_note>n</other>")),
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", b"n"), end(b"E7.A")))
case("rules", "the example export", 
     b"<CRMset>\n<CRM_Entity>http://x/o1?a=1&b=2\n<in_class>E22 Man-Made Object</in_class>\n"
     b"<P3_has_note>Smith & Sons \"quoted\"</P3_has_note>\n<P108B_was_produced_by>http://x/p1\n"
     b"<P14_carried_out_by>http://x/a1</P14_carried_out_by>\n</P108B_was_produced_by>\n"
     b"<P1_is_identified_by>id\"1</P1_is_identified_by>\n</CRM_Entity>\n</CRMset>\n",
     doc(start(b"E22.Man-Made_Object", b"http://x/o1?a=1&amp;b=2"), lit(b"P3.has_note", b"Smith &amp; Sons \"quoted\""),
         b"<crm:P108B.was_produced_by>", desc(b"http://x/p1"), ref(b"P14.carried_out_by", b"http://x/a1"), DESC_END,
         end(b"P108B.was_produced_by"), ref(b"P1.is_identified_by", b"id%221"), end(b"E22.Man-Made_Object")))

# ---- An export laid out on lines: where the tag loop's fast path hands over ----
# Every case here runs with the fast path and without it (CRMSET2RDF_FAST=0):
# each element below is one the fast path takes or one it must leave to the
# translator at its first byte, which then gives the same bytes and messages.
def export(*els, ident=b"http://ex.example/o/1", eol=b"\r\n"):
    return (b"<CRMset>" + eol + b"  <CRM_Entity>" + ident + eol + b"    " + cls(b"E22 Man-Made_Object") +
            b"".join(eol + b"    " + e for e in els) + eol + b"  </CRM_Entity>" + eol + b"</CRMset>" + eol)


def export_out(*written, ident=b"http://ex.example/o/1"):
    return doc(start(b"E22.Man-Made_Object", ident), *written, end(b"E22.Man-Made_Object"))


EXPORT_ELEMENTS = [
    cls(b"E19 Physical_Object"),
    prop(b"P2_has_type", b"http://ex.example/t/2"),
    prop(b"P2_has_type", b"urn:x:t3"),
    prop(b"P3_has_note", b"one line"),
    prop(b"P3_has_note", b"two\nlines\tand a tab"),
    prop(b"P3_has_note", b"pairs\r\nof\r\nCR LF"),
    prop(b"P3_has_note", b"mixed\r\nline\nends"),
    b"<P108B_was_produced_by>http://ex.example/p/4\r\n      " + cls(b"E12 Production"),
    b"  " + cls(b"E7 Activity"),
    b"  " + prop(b"P14_carried_out_by", b"http://ex.example/a/5"),
    b"</P108B_was_produced_by>",
]
EXPORT_WRITTEN = [
    typ(b"E19.Physical_Object"),
    ref(b"P2.has_type", b"http://ex.example/t/2"),
    ref(b"P2.has_type", b"urn:x:t3"),
    lit(b"P3.has_note", b"one line"),
    lit(b"P3.has_note", b"two\r\nlines\tand a tab"),
    lit(b"P3.has_note", b"pairs\r\nof\r\nCR LF"),
    lit(b"P3.has_note", b"mixed\r\nline\r\nends"),
    b"<crm:P108B.was_produced_by>",
    start(b"E12.Production", b"http://ex.example/p/4"),
    typ(b"E7.Activity"),
    ref(b"P14.carried_out_by", b"http://ex.example/a/5"),
    end(b"E12.Production"),
    end(b"P108B.was_produced_by"),
]
case("fastpath", "an export's commonest elements", export(*EXPORT_ELEMENTS), export_out(*EXPORT_WRITTEN))
case("fastpath", "the same with LF line ends", export(*EXPORT_ELEMENTS, eol=b"\n"), export_out(*EXPORT_WRITTEN))
case("fastpath", "the same in N-Triples is the translator's",
     export(prop(b"P2_has_type", b"urn:x:t3"), prop(b"P3_has_note", b"a\r\nb")),
     b"<http://ex.example/o/1> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <" + CRM + b"E22.Man-Made_Object> .\n"
     b"<http://ex.example/o/1> <" + CRM + b"P2.has_type> <urn:x:t3> .\n"
     b'<http://ex.example/o/1> <' + CRM + b'P3.has_note> "a\\nb"@en .\n',
     args=["--to", "ntriples", "{IN}", "{OUT}"])
for name, els, written in [
        ("a lone CR in a literal", [prop(b"P3_has_note", b"a\rb")], [lit(b"P3.has_note", b"a\rb")]),
        ("a lone CR before a line end", [prop(b"P3_has_note", b"a\r\r\nb")], [lit(b"P3.has_note", b"a\r\r\nb")]),
        ("a literal's last line end and indent are cut", [b"<P3_has_note>a b\r\n    </P3_has_note>"],
         [lit(b"P3.has_note", b"a b")]),
        ("a literal's blanks before its end stay", [prop(b"P3_has_note", b"a b  ")], [lit(b"P3.has_note", b"a b  ")]),
        ("an indent inside a literal stays", [prop(b"P3_has_note", b"a\n   b")], [lit(b"P3.has_note", b"a\r\n   b")]),
        ("a literal to escape", [prop(b"P3_has_note", b"a & b ]]> c")], [lit(b"P3.has_note", b"a &amp; b ]]&gt; c")]),
        ("a literal's end tag is not checked", [b"<P3_has_note>a</P3_has_notes>"], [lit(b"P3.has_note", b"a")]),
        ("an identifier with a fragment", [prop(b"P2_has_type", b"http://ex.example/t#a#b")],
         [ref(b"P2.has_type", b"http://ex.example/t#a%23b")]),
        ("an identifier with brackets and a tilde", [prop(b"P2_has_type", b"http://ex.example/~a[1]")],
         [ref(b"P2.has_type", b"http://ex.example/~a%5B1%5D")]),
        ("an identifier of another authority", [prop(b"P2_has_type", b"http://other.example/t/1"),
                                                prop(b"P2_has_type", b"http://ex.example/t/2")],
         [ref(b"P2.has_type", b"http://other.example/t/1"), ref(b"P2.has_type", b"http://ex.example/t/2")]),
        ("a relative identifier whose first segment holds a ':'", [prop(b"P2_has_type", b"1a:b")],
         [ref(b"P2.has_type", b"./1a:b")]),
        ("the scheme of the last identifier, then the same with an authority",
         [prop(b"P2_has_type", b"urn:x:1"), prop(b"P2_has_type", b"urn://ex.example/2")],
         [ref(b"P2.has_type", b"urn:x:1"), ref(b"P2.has_type", b"urn://ex.example/2")]),
        ("a tag longer than the fast path's keys", [prop(b"P2_has_type_of_a_very_long_kind_x", b"urn:x:1")],
         [ref(b"P2.has_type_of_a_very_long_kind_x", b"urn:x:1")]),
        ("an empty-element tag", [b"<P2_has_type/>", prop(b"P2_has_type", b"urn:x:1")],
         [ref(b"P2.has_type", b"urn:x:1")]),
        ("an empty identifier", [prop(b"P2_has_type", b""), prop(b"P2_has_type", b"urn:x:1")],
         [ref(b"P2.has_type", b"urn:x:1")]),
        ("a description without a class", [b"<P46_is_composed_of>urn:x:2", b"  " + prop(b"P2_has_type", b"urn:x:3"),
                                           b"</P46_is_composed_of>"],
         [b"<crm:P46.is_composed_of>", desc(b"urn:x:2"), ref(b"P2.has_type", b"urn:x:3"), DESC_END,
          end(b"P46.is_composed_of")]),
        ("a class text with a tab and a trailing blank", [b"<P4_x>urn:x:2\r\n      " + cls(b"E8\tB ") + b"\r\n    </P4_x>"],
         [b"<crm:P4.x>", start(b"E8.B", b"urn:x:2"), end(b"E8.B"), end(b"P4.x")])]:
    case("fastpath", name, export(*els), export_out(*written))
case("fastpath", "an entity block's identifier to escape", export(ident=b"http://ex.example/o 1"),
     export_out(ident=b"http://ex.example/o%201"))
# Failures: the translator gives the message, after the same output.
for name, els, err, written in [
        ("a class element after a reference", [prop(b"P2_has_type", b"urn:x:1"), cls(b"E19 Physical_Object")],
         b"Unexpected tag in_class\n", [ref(b"P2.has_type", b"urn:x:1")]),
        ("an entity's end inside a property", [b"<P4_x>urn:x:2\r\n      " + cls(b"E8 B"), b"</CRM_Entity>"],
         b"Unexpected end tag /CRM_Entity\n", [b"<crm:P4.x>", start(b"E8.B", b"urn:x:2")]),
        ("an end tag naming another property", [b"<P4_x>urn:x:2\r\n      " + cls(b"E8 B"), b"</P5_y>"],
         b"Unexpected end tag /P5_y\n", [b"<crm:P4.x>", start(b"E8.B", b"urn:x:2")]),
        ("a class text that is none", [b"<P4_x>urn:x:2\r\n      " + cls(b"Widget")],
         b"Error in entity name Widget\n", [b"<crm:P4.x>"]),
        ("a port that is no number", [prop(b"P2_has_type", b"urn:x:1"), prop(b"P2_has_type", b"urn://h:x/")],
         b"Error in identifier urn://h:x/: port is not a number\n", [ref(b"P2.has_type", b"urn:x:1")]),
        ("a C1 byte in a literal", [prop(b"P3_has_note", b"a\x85b")],
         b"Error in text: byte 0x85 is not a character of iso-8859-7\n", []),
        ("a byte ISO-8859-7 leaves undefined in a literal", [prop(b"P3_has_note", b"a\xaeb")],
         b"Error in text: byte 0xAE cannot be written in XML\n", [])]:
    case("fastpath", name, export(*els), HEAD + lines(start(b"E22.Man-Made_Object", b"http://ex.example/o/1"), *written),
         err=err, status=1)


# ---- Messages ----
case("messages", "property name without '_'",
     root(entity(b"id1", cls(b"E7 A"), prop(b"Pfoo", b"x"))),
     HEAD + lines(start(b"E7.A", b"id1")), err=b"Missing '_' in property name Pfoo\n", status=1)
case("messages", "a second root tag is a property tag",
     b"<CRMset><CRMset></CRMset>", HEAD, err=b"Missing '_' in property name CRMset\n", status=1)
# No tag that is exactly CRMset before the input ends: the root is missing.
for name, data in [("empty input", b""), ("ends in the prologue", b"<?xml?>\r\n"),
                   ("another kind of XML document",
                    b'<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="x">\n<rdf:Description/>\n</rdf:RDF>\n'),
                   ("a binary file", bytes(range(1, 256)) * 64 + b"\0\xff"),
                   ("a root start tag with an attribute", b'<CRMset version="2">' + BLOCK[len(b"<CRMset>"):]),
                   ("a root end tag only", b"</CRMset>")]:
    case("messages", "no root: " + name, data, None, err=NOROOT_ERR, status=1)
# A message quotes the input's text safe for a terminal: control bytes as
# \xNN, at most 1023 bytes of it; the line end after it is the message's own.
A_OPEN = b"<CRMset><CRM_Entity>id1" + cls(b"E7 A")
A_OUT = HEAD + lines(start(b"E7.A", b"id1"))
A_CLOSED = HEAD + lines(start(b"E7.A", b"id1"), end(b"E7.A"))
A_PROP = HEAD + lines(start(b"E7.A", b"id1"), b"<crm:P1.a>")
LONG_NAME = b"P1_" + b"a" * 2000 + b"\x01"
for name, data, out, err in [
        ("a terminal's title and clearing in a property name",
         A_OPEN + b"<P1_\x1b]0;owned\x07\x1b[2J>x</P1_a></CRM_Entity></CRMset>", A_OUT,
         b"Error in property name P1_\\x1b]0;owned\\x07\\x1b[2J\n"),
        ("DEL and C1 controls in a property name",
         A_OPEN + b"</CRM_Entity><P1_\x9b\x7f\x80\x9f\xa0>x</P1_a></CRMset>", A_CLOSED,
         b"Error in property name P1_\\x9b\\x7f\\x80\\x9f\xa0\n"),
        ("a control byte in an end tag", A_OPEN + b"<P1_a>x</P2_\x1b[2J></CRM_Entity></CRMset>", A_PROP,
         b"Error in property name /P2_\\x1b[2J\n"),
        ("a control byte in a name without '_'", A_OPEN + b"<Pa\x1b>x</Pa\x1b></CRM_Entity></CRMset>", A_OUT,
         b"Missing '_' in property name Pa\\x1b\n"),
        ("blanks after an unexpected tag's name", A_OPEN + b"</CRM_Entity><P1_a\t\n>x</P1_a></CRMset>", A_CLOSED,
         b"Unexpected tag P1_a\\x09\\x0a\n"),
        ("blanks after an unexpected end tag's name", A_OPEN + b"</P1_a\t></CRM_Entity></CRMset>", A_OUT,
         b"Unexpected end tag /P1_a\\x09\n"),
        ("a control byte in a class text", b"<CRMset><CRM_Entity>id1" + cls(b"E7 a\x1bb") + b"</CRM_Entity></CRMset>",
         HEAD, b"Error in entity name E7 a\\x1bb\n"),
        ("a long property name is cut", A_OPEN + b"<" + LONG_NAME + b">x</P1_a></CRM_Entity></CRMset>", A_OUT,
         b"Error in property name P1_" + b"a" * 1020 + b"...\n"),
        ("a name of 1023 bytes is whole", A_OPEN + b"<P1_" + b"a" * 1019 + b"\x01>x</P1_a></CRMset>", A_OUT,
         b"Error in property name P1_" + b"a" * 1019 + b"\\x01\n"),
        ("a name of 1024 bytes is cut", A_OPEN + b"<P1_" + b"a" * 1020 + b"\x01>x</P1_a></CRMset>", A_OUT,
         b"Error in property name P1_" + b"a" * 1020 + b"...\n"),
        ("a long class text with line ends is cut",
         b"<CRMset><CRM_Entity>id1" + cls(b"E7 a" + b"\nb" * 100000 + b"\x1b") + b"</CRM_Entity></CRMset>",
         HEAD, b"Error in entity name E7 a" + b"\\x0ab" * 509 + b"\\x0a...\n"),
        ("a bad tag of the longest length gives a short message",
         lambda: A_OPEN + b"<P1_" + b"a" * (65536 - 5) + b"\x01>x</P1_a></CRMset>", A_OUT,
         b"Error in property name P1_" + b"a" * 1020 + b"...\n"),
        ("a hundred megabytes of a bad tag give a short message",
         lambda: A_OPEN + b"<P1_" + b"\x1b" * (100 << 20) + b"\x01>x</P1_a></CRMset>", A_OUT,
         b"Tag too long: P1_" + b"\\x1b" * 1020 + b"...\n")]:
    case("messages", "safe to print: " + name, data, out, err=err, status=1)
# A text held in UTF-8: its characters are kept, the C1 controls (U+0080 to
# U+009F) written as both their bytes, and a cut never splits a character.
GREEK_UTF8 = "\u0391\u0392".encode("utf-8")
for name, text, err in [
        ("greek letters kept, a C1 control escaped", b"E7 " + GREEK_UTF8 + b"\xc2\x9b\x1b",
         b"E7 " + GREEK_UTF8 + b"\\xc2\\x9b\\x1b"),
        ("a cut on a character's boundary", b"E7 a" + GREEK_UTF8 * 600 + b"\x1b",
         b"E7 a" + GREEK_UTF8 * 254 + "\u0391".encode("utf-8") + b"...")]:
    case("messages", "safe to print, utf-8: " + name,
         b"<CRMset><CRM_Entity>id1" + cls(text) + b"</CRM_Entity></CRMset>",
         HEAD.replace(b"ISO-8859-7", b"UTF-8"), args=["--from", "utf-8", "--to", "rdfxml-utf8", "{IN}", "{OUT}"],
         err=b"Error in entity name " + err + b"\n", status=1)
# A literal of several hundred KiB that changes encoding on the way out is
# recoded in parts: the bytes are those of the text recoded whole, with no
# character, reference or line end split where a part ends.
LONG_UNIT_ISO = b"\xe1\xe2\xe3 &#945; ab12 \xf9;\n&#x3B1;#c "
LONG_TEXT_ISO = LONG_UNIT_ISO * 12000 + b"end"
LONG_TEXT_UTF8 = LONG_TEXT_ISO.decode("iso8859_7").encode("utf-8")
LONG_DOC = b"<CRMset><CRM_Entity>id1" + cls(b"E7 A") + prop(b"P3_has_note", b"%s") + b"</CRM_Entity></CRMset>"
LONG_NT = (b"<http://e.org/id1> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <" + CRM + b"E7.A> .\n"
           b"<http://e.org/id1> <" + CRM + b"P3.has_note> \"" +
           LONG_TEXT_UTF8.replace(b"&#945;", "\u03b1".encode()).replace(b"&#x3B1;", "\u03b1".encode())
           .replace(b"\n", b"\\n") + b"\"@en .\n")
case("fragments", "a long literal recoded in parts, rdfxml-utf8", LONG_DOC % LONG_TEXT_ISO,
     HEAD.replace(b"ISO-8859-7", b"UTF-8") + lines(start(b"E7.A", b"id1"),
                                                   lit(b"P3.has_note", LONG_TEXT_UTF8.replace(b"\n", b"\r\n")),
                                                   end(b"E7.A")) + END,
     args=["--to", "rdfxml-utf8", "{IN}", "{OUT}"])
case("fragments", "a long literal recoded in parts, ntriples", LONG_DOC % LONG_TEXT_ISO, LONG_NT,
     args=["--to", "ntriples", "--base", "http://e.org/", "{IN}", "{OUT}"])
# Read as UTF-8 and written as ISO-8859-7: what it has no byte for becomes a
# character reference.
case("fragments", "a long literal recoded in parts, rdfxml from utf-8",
     LONG_DOC % (LONG_TEXT_UTF8 + "\u00e9".encode()),
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", LONG_TEXT_ISO.replace(b"\n", b"\r\n") + b"&#233;"),
         end(b"E7.A")),
     args=["--from", "utf-8", "{IN}", "{OUT}"])
# Identifiers longer than 64 KiB in N-Triples and Turtle are formatted where
# they are kept and written from there: the same bytes as short ones, with
# the Turtle groups found by the subject's value, nested or not.
LONG_ID = b"a_b:" + b"q" * (100 * 1024)
LONG_ID2 = b"r" * (70 * 1024)
LONG_ID_DOC = root(entity(LONG_ID, cls(b"E7 A"), prop(b"P3_has_note", b"n1"),
                          prop(b"P46_is_composed_of", LONG_ID, cls(b"E19 C"), prop(b"P3_has_note", b"in")),
                          prop(b"P47_y", LONG_ID2, prop(b"P3_has_note", b"d")), prop(b"P4_x", LONG_ID)),
                   entity(LONG_ID, cls(b"E7 A")))
TTL_ID, TTL_ID2 = b"<./" + LONG_ID + b">", b"<" + LONG_ID2 + b">"
case("fragments", "long identifiers, turtle", LONG_ID_DOC,
     b"@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix crm: <" + CRM + b"> .\n\n" +
     TTL_ID + b' a crm:E7.A ;\n    crm:P3.has_note "n1"@en ;\n    a crm:E19.C ;\n    crm:P3.has_note "in"@en ;\n'
     b"    crm:P46.is_composed_of " + TTL_ID + b' .\n' + TTL_ID2 + b' crm:P3.has_note "d"@en .\n' +
     TTL_ID + b" crm:P47.y " + TTL_ID2 + b" ;\n    crm:P4.x " + TTL_ID + b" .\n\n" + TTL_ID + b" a crm:E7.A .\n\n",
     args=["--to", "turtle", "{IN}", "{OUT}"])
NT_ID, NT_ID2 = b"<http://e.org/d/" + LONG_ID + b">", b"<http://e.org/d/" + LONG_ID2 + b">"
NT_TYPE = b" <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <" + CRM
case("fragments", "long identifiers, ntriples", LONG_ID_DOC,
     NT_ID + NT_TYPE + b"E7.A> .\n" + NT_ID + b" <" + CRM + b'P3.has_note> "n1"@en .\n' +
     NT_ID + NT_TYPE + b"E19.C> .\n" + NT_ID + b" <" + CRM + b'P3.has_note> "in"@en .\n' +
     NT_ID + b" <" + CRM + b"P46.is_composed_of> " + NT_ID + b" .\n" + NT_ID2 + b" <" + CRM +
     b'P3.has_note> "d"@en .\n' + NT_ID + b" <" + CRM + b"P47.y> " + NT_ID2 + b" .\n" +
     NT_ID + b" <" + CRM + b"P4.x> " + NT_ID + b" .\n" + NT_ID + NT_TYPE + b"E7.A> .\n",
     args=["--to", "ntriples", "--base", "http://e.org/d/", "{IN}", "{OUT}"])
# Long identifiers that escaping changes are escaped and decoded a part at
# a time into their terms: the same bytes as the whole value escaped, with a
# reference, a second '#', trailing blanks, a relative path whose first
# segment holds a ':', and dot segments resolved in N-Triples. The workers
# and pieces change nothing.
ESC_Q = b"q" * (70 * 1024)
ESC_ID = b"http://e.org/a b&amp;c&#233;\"d#e#f" + ESC_Q + b" x&lt;y \t "
ESC_REL, ESC_DOT = b"a_b:c d" + ESC_Q, b"../x y/" + ESC_Q
ESC_DOC = root(entity(ESC_ID, cls(b"E7 A"), prop(b"P3_has_note", b"n1"),
                      prop(b"P46_is_composed_of", ESC_REL, cls(b"E19 C")), prop(b"P4_x", ESC_DOT)),
               entity(ESC_ID, cls(b"E7 A")))
ESC_TERM = b"<http://e.org/a%20b&c\xc3\xa9%22d#e%23f" + ESC_Q + b"%20x%3Cy>"
RDF_TYPE = b"<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"


def escaped_nt(graph=b""):
    g = graph and b" <" + graph + b">"
    rel, dot = b"<http://e.org/d/a_b:c%20d" + ESC_Q + b">", b"<http://e.org/x%20y/" + ESC_Q + b">"
    return b"".join(b" ".join(t) + g + b" .\n" for t in [
        (ESC_TERM, RDF_TYPE, b"<" + CRM + b"E7.A>"), (ESC_TERM, b"<" + CRM + b"P3.has_note>", b'"n1"@en'),
        (rel, RDF_TYPE, b"<" + CRM + b"E19.C>"), (ESC_TERM, b"<" + CRM + b"P46.is_composed_of>", rel),
        (ESC_TERM, b"<" + CRM + b"P4.x>", dot), (ESC_TERM, RDF_TYPE, b"<" + CRM + b"E7.A>")])


def escaped_ttl(graph=b""):
    rel, dot = b"<./a_b:c%20d" + ESC_Q + b">", b"<../x%20y/" + ESC_Q + b">"
    return (b"@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix crm: <" + CRM + b"> .\n"
            b"@base <http://e.org/d/> .\n\n" + (graph and b"<" + graph + b"> {\n") +
            ESC_TERM + b' a crm:E7.A ;\n    crm:P3.has_note "n1"@en .\n' + rel + b" a crm:E19.C .\n" +
            ESC_TERM + b" crm:P46.is_composed_of " + rel + b" ;\n    crm:P4.x " + dot + b" .\n\n" +
            ESC_TERM + b" a crm:E7.A .\n\n" + (graph and b"}\n"))


for env in ({}, {"CRMSET2RDF_THREADS": "3", "CRMSET2RDF_PIECE": "4096"}):
    more = ", 3 workers, pieces of 4 KiB" if env else ""
    for fmt, expected, graph in (("ntriples", escaped_nt(), False), ("turtle", escaped_ttl(), False),
                                 ("nquads", escaped_nt(b"http://g.org/"), True),
                                 ("trig", escaped_ttl(b"http://g.org/"), True)):
        case("fragments", "long identifiers escaped, " + fmt + more, ESC_DOC, expected, env=env,
             args=["--to", fmt, "--base", "http://e.org/d/"] + (["--graph", "http://g.org/"] if graph else []) +
             ["{IN}", "{OUT}"])
# What escaping refuses in a long identifier ends the run before anything of
# its statement is written, before the authority is looked at.
for name, ident, message in [
        ("a control byte", b"http://e.org/ " + ESC_Q + b"\x01", b"Error in text: byte 0x01 cannot be written in XML"),
        ("a reference to a control", b"http://e.org/ " + ESC_Q + b"&#1;",
         b"Error in text: character U+0001 cannot be written in XML"),
        ("a control byte and a bad port", b"http://e.org:8x/ " + ESC_Q + b"\x02",
         b"Error in text: byte 0x02 cannot be written in XML")]:
    for fmt, before in (("ntriples", b"<http://e.org/d/id1> " + RDF_TYPE + b" <" + CRM + b"E7.A> .\n"),
                        ("turtle", escaped_ttl().split(b"\n\n")[0] + b"\n\n<id1> a crm:E7.A .\n\n")):
        case("fragments", "a long identifier with %s, %s" % (name, fmt),
             root(entity(b"id1", cls(b"E7 A")), entity(ident, cls(b"E7 A"))), before,
             err=message + b"\n", status=1, args=["--to", fmt, "--base", "http://e.org/d/", "{IN}", "{OUT}"])
for name, data in [("ends inside a tag", b"<CRMset><CRM_Ent"), ("ends inside a text", b"<CRMset><CRM_Entity>id"),
                   ("ends inside the root", b"<CRMset>\r\n"),
                   ("ends with entities open", b"<CRMset><CRM_Entity>id1" + cls(b"E7 A") + b"<P5_x>id2" + cls(b"E8 B"))]:
    written = HEAD
    if b"E8 B" in data:
        written += lines(start(b"E7.A", b"id1"), b"<crm:P5.x>", start(b"E8.B", b"id2"))
    case("messages", name, data, written, err=EOF_ERR, status=1)

# ---- Command line and files ----
USAGE = b"Utilitzacio: {PROG} fileIn fileOut\nTry 'crmset2rdf --help'.\n"


def usage(problem):
    """A refused command line: what was wrong, then the usage line."""
    return b"crmset2rdf: " + problem + b"\n" + USAGE


for args, problem in [([], b"missing input file"), (["{IN}"], b"missing output file"),
                      (["{IN}", "{OUT}", "extra"], b"too many arguments")]:
    case("command", "%d arguments" % len(args), BLOCK, None, err=usage(problem), status=1, args=args)
# The first problem met is the one told; an unknown option wins over --help
# and the files.
for args, problem in [(["--bogus", "{IN}", "{OUT}"], b"unrecognized option '--bogus'"),
                      (["--bogus=1", "{IN}", "{OUT}"], b"unrecognized option '--bogus=1'"),
                      (["{IN}", "-x", "{OUT}"], b"invalid option -- 'x'"),
                      (["-hx", "{IN}", "{OUT}"], b"invalid option -- 'x'"),
                      (["--help=yes"], b"option '--help' doesn't allow an argument"),
                      (["--check=yes", "{IN}"], b"option '--check' doesn't allow an argument"),
                      (["--b=http://b/", "{IN}", "{OUT}"],
                       b"option '--b' is ambiguous; possibilities: '--base' '--blank-prefix'"),
                      (["{IN}", "{OUT}", "-t"], b"option requires an argument -- 't'"),
                      (["{IN}", "{OUT}", "--to"], b"option '--to' requires an argument"),
                      (["{IN}", "{OUT}", "--base"], b"option '--base' requires an argument"),
                      (["{IN}", "{OUT}", "--from"], b"option '--from' requires an argument"),
                      (["{IN}", "{OUT}", "--graph"], b"option '--graph' requires an argument"),
                      (["--check"], b"missing input file"),
                      (["--check", "{IN}", "-o", "{OUT}"], b"--check takes input files only"),
                      (["--check", "-d", "{DIR}", "{IN}"], b"--check takes input files only"),
                      (["-o", "{OUT}", "-d", "{DIR}", "{IN}"], b"--output and --output-dir cannot be combined"),
                      (["-o", "{OUT}"], b"missing input file"),
                      (["-d", "{DIR}"], b"missing input file"),
                      (["--files0-from={IN}", "{IN}", "{OUT}"],
                       b"file operands cannot be combined with --files0-from"),
                      (["--files0-from={IN}"], b"--files0-from needs --output, --output-dir or --check"),
                      (["-t", "nt", "--files0-from={IN}"], b"--files0-from needs --output, --output-dir or --check"),
                      (["-o", "{OUT}", "--graph=http://g/", "--graph-base=http://g/", "{IN}"],
                       b"--graph and --graph-base cannot be combined"),
                      (["--graph-base=http://g/", "{IN}", "{OUT}"], b"--graph-base needs --output or --output-dir"),
                      (["--o={OUT}", "{IN}"], b"option '--o' is ambiguous; possibilities: '--output' '--output-dir'"),
                      (["{IN}", "-o"], b"option requires an argument -- 'o'"),
                      (["-", "{IN}", "{OUT}"], b"too many arguments"),
                      (["--bogus", "-h"], b"unrecognized option '--bogus'"),
                      (["-h", "--bogus"], b"unrecognized option '--bogus'")]:
    case("command", "refused: " + " ".join(args), BLOCK, None, err=usage(problem), status=1, args=args)
# An abbreviation of one option is that option.
case("command", "an abbreviated option", BLOCK, None, args=["--che", "{IN}"],
     err=b"{IN}: 1 entity block, 1 statement, no problem\n")

HELP = b"""Usage: crmset2rdf [OPTIONS] IN OUT
       crmset2rdf [OPTIONS] --output-dir DIR IN...
       crmset2rdf [OPTIONS] --output OUT IN...
       crmset2rdf --check IN...
Converts IN, a CRMset document (instances of the CIDOC CRM in a small
XML-like element language), into OUT, RDF in the vocabulary of the RDFS
encoding of CIDOC CRM 3.3.2: RDF/XML, or the format --to names.

Arguments:
  IN             the CRMset document; - reads standard input
  OUT            the output document, created or replaced; - writes standard
                 output
  IN...          documents, and folders standing for their .crm and .xml
                 files, subfolders' too, in name order

Options:
      --check    convert IN without writing anything and report the first
                 problem as IN:LINE:COLUMN: MESSAGE, or the entity blocks and
                 statements of a good document
  -d, --output-dir=DIR
                 write each IN into DIR, named after it with the format's
                 extension (.rdf, .nt, .ttl, .nq, .trig) for .crm or .xml
  -o, --output=OUT
                 write every IN into one dataset OUT (- is standard output):
                 ntriples, nquads or trig
      --files0-from=FILE
                 read the inputs' names from FILE (- is standard input),
                 each ended by a NUL byte; with -d, -o or --check
  -q, --quiet    no progress line on a terminal
  -t, --to=FORMAT
                 the output's format: rdfxml (the default; ISO-8859-7),
                 rdfxml-utf8, ntriples (nt), turtle (ttl), nquads (nq) or
                 trig
      --base=IRI the base of relative identifiers: N-Triples and N-Quads
                 resolve them against it (default: IN's file: IRI); RDF/XML,
                 Turtle and TriG state it (xml:base, @base)
      --graph=IRI
                 the graph of every statement of nquads and trig, an absolute
                 IRI (default: IN's file: IRI); one input only
      --graph-base=IRI
                 each input's graph: IRI followed by its file name,
                 percent-encoded
      --from=ENCODING
                 IN's encoding: iso-8859-7 (the default, unless IN's XML
                 declaration names another), windows-1253 or utf-8
      --lang=TAG the language of every literal, a BCP 47 tag (default: en),
                 or none for literals without one
      --blank-prefix=TEXT
                 what the blank node labels of N-Triples, Turtle, N-Quads
                 and TriG start with (letters, digits, _ and -, first a
                 letter or _);
                 default: a hash of IN's path, file number, size and time;
                 with -o or -d, TEXT and the input's number (1, 2, ...)
  -h, --help     show this help and exit
  -V, --version  show the version and exit
  --             end of the options: a later argument that starts with - is
                 a file name

Environment:
  CRMSET2RDF_THREADS=N      conversion workers (default: the cores this
                            process may use, at most 8)
  CRMSET2RDF_PIECE=BYTES    the nominal size of the pieces the input is cut
                            into for the workers (default 524288)
  CRMSET2RDF_SIMD=FORM      how input blocks are classified: avx2, sse2 or
                            scalar (default: the best the processor has)
  CRMSET2RDF_FAST=0|1       1: the commonest RDF/XML elements take a fast
                            path; 0: none does (default: 1 unless
                            CRMSET2RDF_SIMD is scalar)

Exit status: 0 after a complete run (every input converted), 1 after any
failure.
Manual page: man crmset2rdf
"""


def page_version():
    """The version in the manual page's header, which --version must give."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "man", "crmset2rdf.1"), "rb") as f:
        header = f.readline()
    return header.split(b'"crmset2rdf ')[1].split(b'"')[0]


VERSION = b"crmset2rdf " + page_version() + b"\n"
# Help and version: standard output, status 0, nothing converted or created,
# whatever files or other known options the command line holds (an unknown
# option before them is refused, as getopt finds it first).
for args in [["-h"], ["--help"], ["{IN}", "{OUT}", "--help"], ["--check", "-h"], ["-hV"]]:
    case("command", "help: " + " ".join(args), BLOCK, None, args=args, stdout=HELP)
for args in [["-V"], ["--version"], ["{IN}", "--version"], ["-V", "{IN}", "{OUT}"]]:
    case("command", "version: " + " ".join(args), BLOCK, None, args=args, stdout=VERSION)
case("command", "help to a full device fails", None, None, args=["--help"], stdout_path="/dev/full",
     err=b"Error writing output file -\n: No space left on device\n", status=1, posix_only=True)
case("command", "an option after the files is still an option", BLOCK, None, args=["{IN}", "--version"],
     out_path="{DIR}/--version", stdout=VERSION)
case("command", "-- ends the options", None, BLOCK_OUT, args=["--", "-x", "{OUT}"],
     setup=lambda env: open(os.path.join(env["DIR"], "-x"), "wb").write(BLOCK))
case("command", "-- ends the options for the output too", BLOCK, BLOCK_OUT, args=["--", "{IN}", "-V"],
     out_path="{DIR}/-V")
# - is standard input and standard output, on every system.
case("command", "- as input", None, BLOCK_OUT, args=["-", "{OUT}"], stdin=BLOCK)
case("command", "- as output", BLOCK, ANY, args=["{IN}", "-"], stdout=BLOCK_OUT)
case("command", "- as both", None, ANY, args=["-", "-"], stdin=BLOCK, stdout=BLOCK_OUT)
case("command", "- as input, a file on standard input", BLOCK, BLOCK_OUT, args=["-", "{OUT}"], stdin_path="{IN}")
case("command", "- as input ending early names -", None, HEAD, args=["-", "{OUT}"],
     stdin=b"<CRMset><CRM_Entity>id1<in_cl", err=b"Unexpected end of input file -\n", status=1)
# (Under Wine a file handed over as a standard stream has no identity to
# compare.)
case("command", "- as output, appended to the input itself, is refused", BLOCK, ANY, args=["{IN}", "-"],
     stdout_path="{IN}", err=b"Input and output are the same file -\n", status=1, posix_only=True)
case("command", "- as input, from the output file itself, is refused", BLOCK, ANY, args=["-", "{IN}"],
     stdin_path="{IN}", err=b"Input and output are the same file {IN}\n", status=1, posix_only=True)
case("command", "missing input creates no output", None, None,
     err=b"Error in opening input file {IN}\n: No such file or directory\n", status=1)
case("command", "output in a missing folder", BLOCK, None, args=["{IN}", "{DIR}/none/out.rdf"],
     err=b"Error in opening output file {DIR}/none/out.rdf\n: No such file or directory\n", status=1)
case("command", "output is a folder", BLOCK, ANY, args=["{IN}", "{DIR}"],
     err=b"Error in opening output file {DIR}\n: Is a directory\n", status=1, posix_only=True)
OLD_OUT = b"the result of an earlier run\r\n"
case("command", "input is a folder: an existing output stays as it was", None, OLD_OUT, args=["{DIR}", "{OUT}"],
     setup=lambda env: open(env["OUT"], "wb").write(OLD_OUT),
     err=b"Error reading input file {DIR}\n: Is a directory\n", status=1, posix_only=True)
case("command", "input is a folder: no output is created", None, None, args=["{DIR}", "{DIR}/new.rdf"],
     out_path="{DIR}/new.rdf", err=b"Error reading input file {DIR}\n: Is a directory\n", status=1,
     posix_only=True)
# The output is put in place only once the root's start tag was read: before
# it, an existing output stays as it was (as with the file names swapped).
def old_output(env, mode=0o644):
    with open(env["OUT"], "wb") as f:
        f.write(OLD_OUT)
    os.chmod(env["OUT"], mode)


RDF_INPUT = BLOCK_OUT  # an output given as the input: no root in it
case("command", "names swapped: the output stays as it was", RDF_INPUT, OLD_OUT, setup=old_output,
     err=NOROOT_ERR, status=1)
case("command", "input from a pipe ending before the root: the output stays", None, OLD_OUT, args=["-", "{OUT}"],
     stdin=b"<?xml?><CRM", setup=old_output, err=b"No <CRMset> root in input file -\n", status=1)
case("command", "a failure after the root replaces the output with what was written", b"<CRMset><CRM_Ent", HEAD,
     setup=old_output, err=EOF_ERR, status=1)
case("command", "a failure right after the root replaces the output, also when nothing was written",
     b"<CRMset><CRM_Ent", b"", args=["--to", "ntriples", "{IN}", "{OUT}"], setup=old_output, err=EOF_ERR,
     status=1)


def mode_is(path, mode):
    got = os.stat(path).st_mode & 0o7777
    return [] if got == mode else ["mode %o, expected %o" % (got, mode)]


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


case("command", "an existing output keeps its permissions", BLOCK, BLOCK_OUT,
     setup=lambda env: old_output(env, 0o640), check=lambda env: mode_is(env["OUT"], 0o640), posix_only=True)
case("command", "a failed run keeps the output's permissions", b"<CRMset><CRM_Ent", HEAD,
     setup=lambda env: old_output(env, 0o604), check=lambda env: mode_is(env["OUT"], 0o604), err=EOF_ERR,
     status=1, posix_only=True)
case("command", "a new output has the permissions of a plain create", BLOCK, BLOCK_OUT,
     check=lambda env: mode_is(env["OUT"], 0o666 & ~current_umask()), posix_only=True)


def linked_output(env, target_exists=True):
    if target_exists:
        with open(os.path.join(env["DIR"], "real.rdf"), "wb") as f:
            f.write(OLD_OUT)
    os.symlink("real.rdf", env["OUT"])


def link_kept(env, expected):
    faults = [] if os.path.islink(env["OUT"]) else ["the output's link was replaced"]
    target = os.path.join(env["DIR"], "real.rdf")
    if not os.path.isfile(target):
        return faults + ["the link's target is missing"]
    with open(target, "rb") as f:
        if f.read() != expected:
            faults.append("the link's target does not hold the output")
    return faults


case("command", "an output that is a link is replaced at its target", BLOCK, BLOCK_OUT, setup=linked_output,
     check=lambda env: link_kept(env, BLOCK_OUT), posix_only=True)
case("command", "an output link to no file makes its target", BLOCK, BLOCK_OUT,
     setup=lambda env: linked_output(env, False), check=lambda env: link_kept(env, BLOCK_OUT), posix_only=True)
case("command", "an output link stays as it was when there is no root", RDF_INPUT, OLD_OUT, setup=linked_output,
     check=lambda env: link_kept(env, OLD_OUT), err=NOROOT_ERR, status=1, posix_only=True)
case("command", "/dev/null as output", BLOCK, ANY, args=["{IN}", "/dev/null"], posix_only=True)
case("command", "an existing output is replaced", BLOCK, BLOCK_OUT,
     setup=lambda env: open(env["OUT"], "wb").write(b"old contents, longer than the new ones" * 100))
case("command", "same file twice is refused", BLOCK, ANY, args=["{IN}", "{IN}"],
     err=b"Input and output are the same file {IN}\n", status=1)
case("command", "same file through a hard link is refused", BLOCK, None, args=["{IN}", "{DIR}/hard.crm"],
     setup=lambda env: os.link(env["IN"], env["DIR"] + "/hard.crm"),
     err=b"Input and output are the same file {DIR}/hard.crm\n", status=1, posix_only=True)
case("command", "same file through a symbolic link is refused", BLOCK, None, args=["{IN}", "{DIR}/soft.crm"],
     setup=lambda env: os.symlink(env["IN"], env["DIR"] + "/soft.crm"),
     err=b"Input and output are the same file {DIR}/soft.crm\n", status=1, posix_only=True)
case("command", "output device full", BLOCK, ANY, args=["{IN}", "/dev/full"],
     err=b"Error writing output file /dev/full\n: No space left on device\n", status=1, posix_only=True)
case("command", "input through a pipe", None, BLOCK_OUT, args=["/dev/stdin", "{OUT}"], stdin=BLOCK,
     posix_only=True)
case("command", "input through a pipe that closes early", None, HEAD, args=["/dev/stdin", "{OUT}"],
     stdin=b"<CRMset><CRM_Entity>id1<in_cl", err=b"Unexpected end of input file /dev/stdin\n", status=1,
     posix_only=True)
case("command", "a pipe kept open after the document", None, BLOCK_OUT, args=["/dev/stdin", "{OUT}"],
     stdin=BLOCK, keep_open=True, posix_only=True)
# Settings that are not a positive integer end the run before anything is
# opened: no output file appears.
for variable, value in [("CRMSET2RDF_THREADS", "0"), ("CRMSET2RDF_THREADS", ""), ("CRMSET2RDF_THREADS", "-2"),
                        ("CRMSET2RDF_THREADS", "4x"), ("CRMSET2RDF_THREADS", " 4"), ("CRMSET2RDF_THREADS", "+4"),
                        ("CRMSET2RDF_PIECE", "0"),
                        ("CRMSET2RDF_PIECE", "1k"), ("CRMSET2RDF_PIECE", "")]:
    case("command", "%s=%r is refused" % (variable, value), BLOCK, None, env={variable: value},
         err=b'%s must be a positive integer, not "%s"\n' % (variable.encode(), value.encode()), status=1)
# Too large for 64 bits: refused as such. Anything up to 2^64 - 1 is taken,
# the workers capped at 64 and the piece size at 1 GiB.
for variable, value in [("CRMSET2RDF_THREADS", "99999999999999999999"), ("CRMSET2RDF_PIECE", "18446744073709551616"),
                        ("CRMSET2RDF_PIECE", "000018446744073709551616")]:
    case("command", "%s=%s is too large" % (variable, value), BLOCK, None, env={variable: value},
         err=b'%s is too large: "%s" does not fit in 64 bits\n' % (variable.encode(), value.encode()), status=1)
for variable, value in [("CRMSET2RDF_THREADS", "1000"), ("CRMSET2RDF_THREADS", "007"), ("CRMSET2RDF_PIECE", "1"),
                        ("CRMSET2RDF_THREADS", "18446744073709551615"), ("CRMSET2RDF_PIECE", "18446744073709551615"),
                        ("CRMSET2RDF_PIECE", "4611686018427387903")]:
    case("command", "%s=%s is taken" % (variable, value), root(entity(b"id1", cls(b"E7 A")), entity(b"id2", cls(b"E8 B"))),
         doc(start(b"E7.A", b"id1"), end(b"E7.A"), start(b"E8.B", b"id2"), end(b"E8.B")), env={variable: value})
# The classification's form is named exactly; every form gives the same run,
# and one the processor lacks gives way to the best it has.
for value in ("", "AVX2", "avx", "sse2 ", "none", "avx512", "1"):
    case("command", "CRMSET2RDF_SIMD=%r is refused" % value, BLOCK, None, env={"CRMSET2RDF_SIMD": value},
         err=b'CRMSET2RDF_SIMD must be avx2, sse2 or scalar, not "%s"\n' % value.encode(), status=1)
for value in ("avx2", "sse2", "scalar"):
    case("command", "CRMSET2RDF_SIMD=%s is taken" % value, root(entity(b"id1", cls(b"E7 A")), entity(b"id2", cls(b"E8 B"))),
         doc(start(b"E7.A", b"id1"), end(b"E7.A"), start(b"E8.B", b"id2"), end(b"E8.B")),
         env={"CRMSET2RDF_SIMD": value})
# The fast path's setting is 0 or 1, and either gives the same run.
for value in ("", "2", "01", "yes", "1 ", "true"):
    case("command", "CRMSET2RDF_FAST=%r is refused" % value, BLOCK, None, env={"CRMSET2RDF_FAST": value},
         err=b'CRMSET2RDF_FAST must be 0 or 1, not "%s"\n' % value.encode(), status=1)
for value in ("0", "1"):
    case("command", "CRMSET2RDF_FAST=%s is taken" % value, export(*EXPORT_ELEMENTS), export_out(*EXPORT_WRITTEN),
         env={"CRMSET2RDF_FAST": value})
case("command", "output through a pipe", BLOCK, ANY, args=["{IN}", "/dev/stdout"], stdout=BLOCK_OUT,
     posix_only=True)
# A name of the file open as standard output is written through standard
# output itself: a file it is appended to keeps what was there.
for name in ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"):
    case("command", "%s appended to a file keeps what it held" % name, BLOCK, OLD_OUT + BLOCK_OUT,
         args=["{IN}", name], stdout_path="{OUT}", setup=old_output, posix_only=True)
case("command", "/dev/stdout on the input file itself is refused", BLOCK, ANY, args=["{IN}", "/dev/stdout"],
     stdout_path="{IN}", err=b"Input and output are the same file /dev/stdout\n", status=1, posix_only=True)
# The pipe being read, as the output, would take the output and lose it.
case("command", "/dev/stdin as output, on the input pipe, is refused", None, ANY, args=["-", "/dev/stdin"],
     stdin=BLOCK, err=b"Input and output are the same file /dev/stdin\n", status=1, posix_only=True)
case("command", "/dev/stdin as output, the input pipe by its name, is refused", None, ANY,
     args=["/dev/stdin", "/dev/stdin"], stdin=BLOCK, err=b"Input and output are the same file /dev/stdin\n",
     status=1, posix_only=True)
# Nothing is opened before the root's start tag: a pipe no one reads, as the
# output, is never waited for.
case("command", "a pipe as output is not opened when there is no root", b"junk\n", None, setup=lambda env:
     os.mkfifo(env["OUT"]), err=NOROOT_ERR, status=1, posix_only=True)
# What needs no input is checked before any is read: the run ends although
# its input never does.
case("command", "output in a missing folder fails before the input is read", None, None,
     args=["-", "{DIR}/none/out.rdf"], stdin=b'<?xml version="1.0"?>\n', keep_open=True,
     err=b"Error in opening output file {DIR}/none/out.rdf\n: No such file or directory\n", status=1,
     posix_only=True)
case("command", "output is a folder fails before the input is read", None, ANY, args=["-", "{DIR}"],
     stdin=b"<CRMset>", keep_open=True, err=b"Error in opening output file {DIR}\n: Is a directory\n", status=1,
     posix_only=True)
case("command", "the same file fails before its declaration is read", b'<?xml version="1.0" encoding="EBCDIC"?>',
     ANY, args=["{IN}", "{IN}"], err=b"Input and output are the same file {IN}\n", status=1)

# ---- Buffering: boundaries of the 256 KiB read and write blocks ----
BLOCK_SIZE = 256 * 1024


def note_block(filler, *extra):
    return root(entity(b"id1", cls(b"E7 A"), prop(b"P3_has_note", filler), *extra))


# A CR LF pair in a text, split between two reads at every nearby offset.
prefix = b"<CRMset><CRM_Entity>id1" + cls(b"E7 A") + b"<P3_has_note>"
for shift in range(-2, 2):
    filler = b"x" * (BLOCK_SIZE - len(prefix) - 1 + shift) + b"\r\ny"
    case("buffering", "CR LF split across reads (%+d)" % shift, note_block(filler),
         doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", filler), end(b"E7.A")))
# Blanks between tags, with the pair split the same way.
for shift in range(-1, 2):
    pad = b" " * (BLOCK_SIZE - len(b"<CRMset>") - 1 + shift)
    case("buffering", "CR LF between tags split across reads (%+d)" % shift,
         b"<CRMset>" + pad + b"\r\n" + BLOCK[len(b"<CRMset>"):], BLOCK_OUT)
# A pending property start ending at every nearby offset of the first write block.
first = len(HEAD) + len(lines(start(b"E7.A", b"id1"))) + len(lines(lit(b"P3.has_note", b"")))
for shift in range(-4, 4):
    filler = b"n" * (BLOCK_SIZE - first - len(lines(b"<crm:P4.x>")) + shift)
    case("buffering", "retraction at the write block's edge (%+d)" % shift,
         note_block(filler, prop(b"P4_x", b"id2")),
         doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", filler), ref(b"P4.x", b"id2"), end(b"E7.A")))
big = bytes(b for b in range(0xA0, 0x100) if b not in (0xAE, 0xD2, 0xFF)) * (3 * BLOCK_SIZE // 93)
case("buffering", "text longer than the blocks", note_block(big),
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", big), end(b"E7.A")))
# The longest tag (65536 bytes, see the limits), longer than the blocks of
# one worker, and across the first block's end with several.
long_name = b"P3_has_note" + b"q" * (65536 - 11)
pad = b"p" * (BLOCK_SIZE - 1000)
case("buffering", "tag longer than the blocks",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P3_has_note", pad), prop(long_name, b"note"))),
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", pad), lit(long_name.replace(b"_", b".", 1), b"note"),
         end(b"E7.A")))
case("buffering", "long document through a pipe", None,
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", big), end(b"E7.A")),
     args=["/dev/stdin", "{OUT}"], stdin=note_block(big), posix_only=True)

# ---- Limits: huge tags and texts, a deep entity stack ----
# Made when the case runs: see `made`.
def huge_text(size):
    return b"\xe1\xe2 &\r\n" * (size // 6) + b"end"


def huge_name(size):
    return b"P4_" + b"z" * size


for size, label in [(1 << 20, "1 MB"), (100 << 20, "100 MB")]:
    case("limits", "text of " + label, lambda size=size: note_block(huge_text(size)),
         lambda size=size: doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", huge_text(size).replace(b"&", b"&amp;")),
                               end(b"E7.A")),
         huge=size > 1 << 20)
    # Longer than any tag of the language: refused in small memory.
    case("limits", "tag of " + label,
         lambda size=size: root(entity(b"id1", cls(b"E7 A"), prop(huge_name(size), b"id2"))),
         HEAD + lines(start(b"E7.A", b"id1")), err=b"Tag too long: " + huge_name(1023)[:1023] + b"...\n", status=1,
         huge=size > 1 << 20)
DEEP = 100000


def deep_in():
    return (b"<CRMset><CRM_Entity>id0" + cls(b"E1 A") +
            b"".join(b"<P1_a>id%d" % i + cls(b"E2 B") for i in range(DEEP)) + b"</P1_a>" * DEEP +
            b"</CRM_Entity></CRMset>")


def deep_opened():
    return [l for i in range(DEEP) for l in (b"<crm:P1.a>", start(b"E2.B", b"id%d" % i))]


case("limits", "100000 nested descriptions", deep_in,
     lambda: doc(start(b"E1.A", b"id0"), *deep_opened(),
                 *[l for i in range(DEEP) for l in (end(b"E2.B"), end(b"P1.a"))], end(b"E1.A")))
def deep_left_open():
    d = deep_in()
    return d[:d.index(b"</P1_a>")] + b"</CRMset>"


case("limits", "100000 nested descriptions left open", deep_left_open,
     lambda: HEAD + lines(start(b"E1.A", b"id0"), *deep_opened()), err=b"Unexpected end tag /CRMset\n", status=1)
case("limits", "a text that does not fit in memory", lambda: note_block(b"m" * (48 << 20)),
     HEAD + lines(start(b"E7.A", b"id1")), err=b"Not enough memory\n", status=1, posix_only=True,
     memory_limit=32 << 20)

# ---- Pieces: entity block starts where a conversion may or may not stop ----
# Every `<CRM_Entity>` may begin a piece; these documents hold many of them, so
# that tiny pieces put a start at every place below. Where the conversion
# before a start is not in the clean tag-loop state with only blanks before
# it, the start must not be taken, and a piece converted from there, which may
# fail, must leave no trace.
SEPARATORS = [b"", b"\r\n", b" \t\r\n\n  ", b"\n"]  # blanks right before a start


def many(count):
    """Entity blocks with notes holding CR LF, nested descriptions and
    pending properties, and the output lines they give."""
    body, out = [], []
    for i in range(count):
        ident, part, to = b"id%d" % i, b"part%d" % i, b"id%d" % (i + 1)
        note = b"line %d\r\nsecond \t line\r\n  " % i
        extra_in, extra_out = [], []
        if i % 3 == 1:
            extra_in = [cls(b"E9 Gadget"), prop(b"P4_x", to, prop(b"P5_y", part))]
            extra_out = [typ(b"E9.Gadget"), b"<crm:P4.x>", desc(to), ref(b"P5.y", part), DESC_END,
                         end(b"P4.x")]
        body.append(SEPARATORS[i % len(SEPARATORS)] +
                    entity(ident + b"\r\n  ", cls(b"E7 Widget"), *extra_in, prop(b"P3_has_note", note),
                           prop(b"P46_is_composed_of", b"\r\n  " + part, cls(b"E8 Part"), prop(b"P4_x", to))))
        out += [start(b"E7.Widget", ident), *extra_out, lit(b"P3.has_note", b"line %d\r\nsecond \t line" % i),
                b"<crm:P46.is_composed_of>", start(b"E8.Part", part), ref(b"P4.x", to), end(b"E8.Part"),
                end(b"P46.is_composed_of"), end(b"E7.Widget")]
    return b"".join(body), out


def plain(first, count):
    """Plain entity blocks, and their output lines."""
    body = b"".join(b"\r\n  " + entity(b"s%d" % i, cls(b"E1 S"), prop(b"P3_has_note", b"n\r\n"))
                    for i in range(first, first + count))
    return body, [l for i in range(first, first + count)
                  for l in (start(b"E1.S", b"s%d" % i), lit(b"P3.has_note", b"n"), end(b"E1.S"))]


MANY_BODY, MANY_LINES = many(300)
MANY_IN = b"<CRMset>" + MANY_BODY + b"\r\n</CRMset>\r\n"
MANY_OUT = doc(*MANY_LINES)
BEFORE, BEFORE_LINES = plain(0, 12)
AFTER, AFTER_LINES = plain(12, 12)

case("pieces", "300 entity blocks", MANY_IN, MANY_OUT)
# A construct between plain blocks, and its output lines. From the clean state
# the pieces inside the constructs fail or write other bytes.
for name, body, written in [
        ("entity starts ending texts, read as the end tags of a class and a literal",
         b"<CRM_Entity>id1<in_class>E9 C<CRM_Entity><P3_has_note>note\r\n<CRM_Entity></CRM_Entity>",
         [start(b"E9.C", b"id1"), lit(b"P3.has_note", b"note"), end(b"E9.C")]),
        ("an entity block without an identifier right before another",
         b"<CRM_Entity>" + entity(b"id1", cls(b"E7 A")) + b"<CRM_Entity>" + b"<CRM_Entity>" + cls(b"E8 B") +
         b"</CRM_Entity>",
         [start(b"E7.A", b"id1"), end(b"E7.A"), blank(b"E8.B"), end(b"E8.B")]),
        ("empty-element tags and descriptions without a class",
         entity(b"id1", cls(b"E7 A"), b"<P2_has_type/><P3_has_note />",
                prop(b"P4_x", b"id2", prop(b"P5_y", b"id3", prop(b"P3_has_note", b"n")))),
         [start(b"E7.A", b"id1"), lit(b"P3.has_note", b""), b"<crm:P4.x>", desc(b"id2"), b"<crm:P5.y>", desc(b"id3"),
          lit(b"P3.has_note", b"n"), DESC_END, end(b"P5.y"), DESC_END, end(b"P4.x"), end(b"E7.A")])]:
    case("pieces", name, root(BEFORE, body, AFTER), doc(*BEFORE_LINES, *written, *AFTER_LINES))
case("pieces", "entity blocks in the prologue",
     b'<?xml version="1.0"?>\r\n<CRM_Entity>x<in_class>E1 Z</in_class></CRM_Entity>\r\n' +
     b"<CRM_Entity>\r\n" + root(BEFORE), doc(*BEFORE_LINES))
case("pieces", "failures after the root end are never read",
     root(BEFORE) + b"\r\n<CRM_Entity>x" + cls(b"bad") + b"</CRM_Entity></CRM_Entity>" +
     b"<CRM_Entity>y<P4_x>z<CRM_Entity></P4_x></CRM_Entity></CRM_Entity><CRM_Entity>\0<Pfoo>" +
     b"<CRM_Entity>t<in_cl",
     doc(*BEFORE_LINES))
# A failure in a later piece: everything before it is written. The input's
# end comes last, of course; other failures have more blocks after them.
for name, bad, err, written in [
        ("a class text that is not one", entity(b"id1", cls(b"x7 Widget")), b"Error in entity name x7 Widget\n",
         []),
        ("an entity end with an empty stack", b"</CRM_Entity>", STACK_ERR, []),
        ("a property without '_' in a nested description",
         entity(b"id1", cls(b"E7 A"), prop(b"P5_has", b"id2", cls(b"E8 B"), prop(b"Pfoo", b"x"))),
         b"Missing '_' in property name Pfoo\n", [start(b"E7.A", b"id1"), b"<crm:P5.has>", start(b"E8.B", b"id2")]),
        ("the input ends in a tag", b"<CRM_Entity>t<in_cl", EOF_ERR, []),
        ("a lone CR before an entity start is no blank",
         b"\r" + entity(b"id2", cls(b"E8 B")), b"Error in property name <CRM_Entity\n", []),
        ("an entity start inside a tag",
         entity(b"id1", cls(b"E7 A"), b"<P4_x<CRM_Entity>id2</P4_x<CRM_Entity>"),
         b"Error in property name P4_x<CRM_Entity\n", [start(b"E7.A", b"id1")]),
        ("an entity start in a pending property",
         entity(b"id1", cls(b"E7 A"), b"<P4_x>id2", entity(b"id3", cls(b"E8 B")), b"</P4_x>"),
         b"Unexpected tag CRM_Entity\n", [start(b"E7.A", b"id1"), b"<crm:P4.x>"]),
        ("an entity start in a description without a class",
         entity(b"id1", cls(b"E7 A"), b"<P4_x>id2<P5_y>id3", entity(b"id4", cls(b"E9 C")), b"</P5_y></P4_x>"),
         b"Unexpected tag CRM_Entity\n", [start(b"E7.A", b"id1"), b"<crm:P4.x>", desc(b"id2"), b"<crm:P5.y>"]),
        ("an entity start in a nested description",
         entity(b"id1", cls(b"E7 A"), b"<P5_has>id3", cls(b"E8 Part"), b"<CRM_Entity>id4", cls(b"E9 C"),
                prop(b"P3_has_note", b"n"), b"</P5_has>"),
         b"Unexpected tag CRM_Entity\n", [start(b"E7.A", b"id1"), b"<crm:P5.has>", start(b"E8.Part", b"id3")]),
        ("the input ends after a retraction",
         b"<CRM_Entity>t" + cls(b"E7 A") + b"<P4_a>id2<P3_has_note>open", EOF_ERR,
         [start(b"E7.A", b"t"), b"<crm:P4.a>"])]:
    rest = b"" if err == EOF_ERR else AFTER + b"</CRMset>"
    case("pieces", "failure in a later piece: " + name, b"<CRMset>" + BEFORE + bad + rest,
         HEAD + lines(*BEFORE_LINES, *written), err=err, status=1)
# Through pipes, where one reader thread reads ahead of the workers.
case("pieces", "300 entity blocks through a pipe", None, MANY_OUT, args=["/dev/stdin", "{OUT}"], stdin=MANY_IN,
     posix_only=True)
case("pieces", "300 entity blocks into a pipe", MANY_IN, ANY, args=["{IN}", "/dev/stdout"], stdout=MANY_OUT,
     posix_only=True)
case("pieces", "300 entity blocks through a pipe kept open after them", None, MANY_OUT,
     args=["/dev/stdin", "{OUT}"], stdin=MANY_IN, keep_open=True, posix_only=True)
case("pieces", "a pipe that ends in a later piece, into a pipe", None, ANY, args=["/dev/stdin", "/dev/stdout"],
     stdin=b"<CRMset>" + MANY_BODY + b"<CRM_Entity>t<in_cl", stdout=HEAD + lines(*MANY_LINES),
     err=b"Unexpected end of input file /dev/stdin\n", status=1, posix_only=True)
# Texts longer than the read-ahead window, through a pipe: a speculative
# conversion reads on to the window's end and waits there; once its piece is
# confirmed the reader must read on for it. Lone CRs slow the scan so that
# the next piece is confirmed while its conversion waits.
def long_blocks(text, ident=lambda i: b"http://a/%d" % i):
    return b"<CRMset>\n" + b"".join(entity(ident(i) + b"\n", cls(b"E1 X"), prop(b"P3_has_note", text)) + b"\n"
                                     for i in range(3)) + b"</CRMset>"


LONE_CRS = b"ab\r" * 200000
LONG_ID = lambda i: b"http://a/" + b"i" * 700000 + b"%d" % i
for workers, piece in [(2, 7), (3, 7), (64, 7), (2, 1000), (2, 65536), (3, 200000)]:
    case("pieces", "long texts of lone CRs through a pipe, %d workers, pieces of %d" % (workers, piece), None,
         lambda: doc(*[l for i in range(3) for l in (start(b"E1.X", b"http://a/%d" % i),
                                                      lit(b"P3.has_note", LONE_CRS), end(b"E1.X"))]),
         args=["-", "{OUT}"], stdin=lambda: long_blocks(LONE_CRS),
         env={"CRMSET2RDF_THREADS": str(workers), "CRMSET2RDF_PIECE": str(piece)})
case("pieces", "long identifiers and texts of lone CRs through a pipe, 2 workers, pieces of 7", None,
     lambda: doc(*[l for i in range(3) for l in (start(b"E1.X", LONG_ID(i)), lit(b"P3.has_note", b"ab\r" * 1000),
                                                  end(b"E1.X"))]),
     args=["-", "{OUT}"], stdin=lambda: long_blocks(b"ab\r" * 1000, LONG_ID),
     env={"CRMSET2RDF_THREADS": "2", "CRMSET2RDF_PIECE": "7"})
case("pieces", "a zero-one byte in long texts of lone CRs through a pipe, ntriples, 2 workers, pieces of 7", None,
     b"<http://a/0> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <" + CRM + b"E1.X> .\n",
     args=["-t", "ntriples", "-", "{OUT}"], stdin=lambda: long_blocks(b"a\x01\r" * 200000),
     err=b"Error in text: byte 0x01 cannot be written in XML\n", status=1,
     env={"CRMSET2RDF_THREADS": "2", "CRMSET2RDF_PIECE": "7"})

# A tag of more than 64 KiB of text (CR LF pairs counted as one byte) is
# none of this language: refused at its start, named by its first 1023 bytes.
# Before the root a tag of any length is only not the root.
TAG_MAX = 65536


def too_long(text):
    return b"Tag too long: " + shown(text.replace(b"\r\n", b"\n")) + b"\n"


def tag_name(n):
    return b"P4_" + b"n" * (n - 3)


for name, tag in [("a start tag", tag_name(TAG_MAX + 1)),
                  ("a start tag of many lines", b"P4_x" + b"\r\nq" * (TAG_MAX // 2)),
                  ("a class tag cut by a zero byte", b"in_class\0" + b"z" * TAG_MAX),
                  ("a tag that never ends", b"P4_" + b"<" * (3 * TAG_MAX))]:
    ends = b"" if "never" in name else b">"
    case("limits", "too long: " + name, b"<CRMset>" + BEFORE + b"<CRM_Entity>id1<in_class>E7 A</in_class><" + tag + ends +
         b"id2</P4_x></CRM_Entity>" + AFTER + b"</CRMset>", HEAD + lines(*BEFORE_LINES, start(b"E7.A", b"id1")),
         err=too_long(tag), status=1)
# The end tag after an identifier, taken in view without the scanner, is
# refused too.
case("limits", "too long: the end tag of a start tag that is not",
     root(entity(b"id1", cls(b"E7 A"), b"<" + tag_name(TAG_MAX) + b">id2</" + tag_name(TAG_MAX) + b">")),
     HEAD + lines(start(b"E7.A", b"id1"), b"<crm:P4." + b"n" * (TAG_MAX - 3) + b">"),
     err=too_long(b"/" + tag_name(TAG_MAX)), status=1)
case("limits", "the longest tags",
     root(entity(b"id1", cls(b"E7 A"), b"<" + tag_name(TAG_MAX - 1) + b">id2</" + tag_name(TAG_MAX - 1) + b">",
                 b"<P4_y" + b"\r\n" * (TAG_MAX - 4) + b">id3</P4_y>")),
     doc(start(b"E7.A", b"id1"), ref(b"P4." + b"n" * (TAG_MAX - 4), b"id2"),
         b'<crm:P4.y' + b"\r\n" * (TAG_MAX - 4) + b' rdf:resource="id3"/>', end(b"E7.A")))
for name, prologue in [("a long tag", b"<!-- " + b"c\r\n" * TAG_MAX + b" --" + b">\r\n"),
                       ("a long tag after a zero byte", b"<x\0" + b"c" * (3 * TAG_MAX) + b">"),
                       # Pieces start at the entity block: their conversions
                       # refuse the tag, and are never taken.
                       ("a long tag after entity blocks",
                        b"<CRM_Entity>x<in_class>E1 Z</in_class></CRM_Entity>\r\n<CRM_Entity>\r\n<" +
                        b"c" * (2 * TAG_MAX) + b">\r\n<CRM_Entity>y</CRM_Entity>"),
                       ("long tags that are almost the root",
                        b"<CRMset" + b" \r\n\t" * TAG_MAX + b"x/><CRMset" + b" " * TAG_MAX + b"/ >" +
                        b"<CRMset" + b" " * TAG_MAX + b"\r/>")]:
    case("limits", "before the root: " + name, prologue + BLOCK, BLOCK_OUT)
for name, prologue in [("the empty root, long", b"<CRMset" + b" \r\n\t" * TAG_MAX + b"/>"),
                       ("the empty root cut by a zero byte", b"<CRMset" + b" " * TAG_MAX + b"/\0" + b"z" * TAG_MAX + b">")]:
    case("limits", "before the root: " + name, prologue + BLOCK, doc())
case("limits", "before the root: a tag without its end", b"<" + b"j" * (4 * TAG_MAX) + BLOCK, None, err=NOROOT_ERR,
     status=1)

# ---- --check: where the first problem is, with nothing written ----
# Each document once as a file and once through standard input, which cannot
# be read again: the same line and column (from 1, lines by LF, columns in
# bytes) of the first byte of the tag or text the message is about, or of the
# input's end.
def check_case(name, data, report, status=1, **kw):
    for args, label, place in [(["--check", "{IN}"], "", b"{IN}"), (["--check", "-"], " through a pipe", b"-")]:
        piped = {"stdin": data, "input": None} if label else {"input": data}
        case("check", name + label, out=None, args=args, err=report.replace(b"IN", place), status=status,
             **dict(piped, **kw))


# Of a long text only its first byte can be a failure's place, and the first
# one after each '>' in it (where a tag or text read past a missing '<'
# starts): the rest of it is counted, not kept, through a pipe too.
LONG_LINES = b"a line of a long text\n" * 20000
check_case("a text after a '>' in a long run without '<'",
           b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n<P3_x>n</P3_x>\n  xP4_" + b"y" * 60000 +
           b">\n  \x01t</P4_" + b"y" * 60000 + b">",
           b"IN:6:3: Error in text: byte 0x01 cannot be written in XML\n")
check_case("a tag after a long text",
           b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n<P3_has_note>" + LONG_LINES +
           b"</P3_has_note>\n <P4_x>id2</P5_y>",
           b"IN:20005:11: Unexpected end tag /P5_y\n")
check_case("an entity name", b"<CRMset>\r\n<CRM_Entity>id1\r\n<in_class>Widget</in_class>\r\n</CRM_Entity></CRMset>",
           b"IN:3:11: Error in entity name Widget\n")
check_case("a property name", b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n  <Pfoo>x</Pfoo>\n",
           b"IN:4:3: Missing '_' in property name Pfoo\n")
check_case("an entity end with an empty stack", b"<CRMset>\n\t</CRM_Entity>\n</CRMset>",
           b"IN:2:2: Accessing Entity Stack without elements\n")
check_case("the end in a line", b"<CRMset>\r\n<CRM_Entity>id1\r\n<in_class>E7 Widget</in_c",
           b"IN:3:26: Unexpected end of input file IN\n")
check_case("the end after a line end", b"<CRMset>\r\n<CRM_Entity>id1\r\n", b"IN:3:1: Unexpected end of input file IN\n")
check_case("a lone CR is no line end", b"<CRMset>\r\n<CRM_Entity>id1<in_class>E7 A</in_class><P3_has_note>a\rb\rc",
           b"IN:2:59: Unexpected end of input file IN\n")
check_case("no root in an empty file", b"", b"IN:1:1: No <CRMset> root in input file IN\n")
check_case("no root in another XML document", b'<?xml version="1.0"?>\n<html>\n<body/>\n</html>',
           b"IN:4:8: No <CRMset> root in input file IN\n")
check_case("a good document", root(entity(b"id1", cls(b"E7 A"), cls(b"E9 B"), prop(b"P4_x", b"id2"),
                                          prop(b"P3_has_note", b"n")), entity(b"id2", cls(b"E8 C"))),
           b"IN: 2 entity blocks, 5 statements, no problem\n", status=0)
case("check", "the example", None, None, args=["--check", "{IN}"], status=0,
     setup=lambda env: shutil.copy(os.path.join(HERE, "..", "examples", "museum.crm"), env["IN"]),
     err=b"{IN}: 14 entity blocks, 61 statements, no problem\n")
case("check", "a missing file", None, None, args=["--check", "{IN}"], status=1,
     err=b"{IN}: Error in opening input file {IN}: No such file or directory\n")
# A folder stands for its documents, as among many inputs.
case("check", "a folder", None, None, args=["--check", "{DIR}"], status=1,
     setup=lambda env: [open(os.path.join(env["DIR"], n), "wb").write(d) for n, d in
                        [("a.crm", BLOCK), ("b.xml", b"<CRMset>"), ("c.txt", b"")]],
     err=b"{DIR}/a.crm: 1 entity block, 1 statement, no problem\n"
         b"{DIR}/b.xml:1:9: Unexpected end of input file {DIR}/b.xml\n1 export converted, 1 failed\n")
case("check", "nothing is written", BLOCK, None, args=["--check", "{IN}"], out_path="{DIR}/-",
     err=b"{IN}: 1 entity block, 1 statement, no problem\n")
# Far into a document of many entity blocks, which the workers convert in
# pieces.
check_case("a failure after 300 entity blocks",
           b"<CRMset>" + MANY_BODY + b"\n  <Pfoo>", b"IN:%d:3: Missing '_' in property name Pfoo\n" % (
               (b"<CRMset>" + MANY_BODY).count(b"\n") + 2))


check_case("a tag too long", b"<CRMset>\n<CRM_Entity>id1\n  <in_class>E7 A</in_class>\n  <P4_" + b"n" * TAG_MAX + b">",
           b"IN:4:3: " + too_long(b"P4_" + b"n" * TAG_MAX))
check_case("no root after a long tag", b"<" + b"j\n" * (3 * TAG_MAX), b"IN:%d:1: No <CRMset> root in input file IN\n" %
           (3 * TAG_MAX + 1))
check_case("a failure after a long tag before the root", b"<x" + b" \n" * TAG_MAX + b">\n<CRMset>\n <Pfoo>",
           b"IN:%d:2: Missing '_' in property name Pfoo\n" % (TAG_MAX + 3))


# Through a pipe the bytes before the reader's position are gone: what the
# failure points at must still be known, however far the reader had read on
# or however long the tag or text is.
def plain_tail(size):
    block = b"\r\n  <CRM_Entity>t<in_class>E1 S</in_class><P3_has_note>n</P3_has_note></CRM_Entity>"
    return block * (size // len(block))


case("check", "a pipe read far past an early failure", None, None, args=["--check", "-"], status=1,
     stdin=lambda: b"<CRMset>\n<CRM_Entity>id1\n <in_class>x1</in_class>" + plain_tail(8 << 20),
     err=b"-:3:12: Error in entity name x1\n")
FAR_BEFORE = b"<CRMset>" + plain_tail(4 << 20)
case("check", "a pipe read far past a failure after many pieces", None, None, args=["--check", "-"], status=1,
     stdin=lambda: FAR_BEFORE + b"\r\n  <CRM_Entity>id1 <in_class>x1</in_class>" + plain_tail(8 << 20),
     err=b"-:%d:29: Error in entity name x1\n" % (FAR_BEFORE.count(b"\n") + 2))
case("check", "a pipe with a long text at fault", None, None, args=["--check", "-"], status=1,
     stdin=lambda: b"<CRMset>\n<CRM_Entity>id1\n<in_class>Widget\n" + b"w\n" * (3 << 20) + b"</in_class>" +
     plain_tail(1 << 20), err=b"-:3:11: Error in entity name " + shown(b"Widget\n" + b"w\n" * (3 << 20)) + b"\n")
case("check", "a pipe with a long tag at fault", None, None, args=["--check", "-"], status=1,
     stdin=lambda: b"<CRMset>\n<CRM_Entity>id1<in_class>E1 A</in_class>\n\n <Pfoo\n" + b"q<" * (3 << 20) + b">" +
     plain_tail(1 << 20), err=b"-:4:2: Tag too long: " + shown(b"Pfoo\n" + b"q<" * (3 << 20)) + b"\n")

# The output formats: their own file, in this table.
import format_cases  # noqa: E402,F401
