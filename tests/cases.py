"""The table of cases: input bytes, arguments, and the exact output file,
standard error and exit status expected.

Placeholders in arguments, errors and output paths: {IN} the input file,
{OUT} the output file, {DIR} the case's folder, {PROG} the program's path.

A case's input, output and standard input may be given as a function that
makes the bytes: the limits group's documents are hundreds of megabytes, and
are made only when their case runs (see `made`).
"""
import os
from dataclasses import dataclass, field, replace
from typing import Callable, List, Optional

ANY = object()  # the output file is not looked at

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


EOF_ERR = b"Unexpected end of input file {IN}\n"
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
     b"hello <CRMset></CRMset>", b"", err=EOF_ERR, status=1)
case("scanner", "identifier loses its line end and indentation",
     root(entity(b"id1\r\n        ", cls(b"E7 Widget"))), BLOCK_OUT)
case("scanner", "trailing space kept without a line end",
     root(entity(b"id1", cls(b"E7 Widget "))),
     doc(start(b"E7.Widget ", b"id1"), end(b"E7.Widget ")))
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
        ("a reference without an identifier", prop(b"P4_x", b""), [ref(b"P4.x", b"")]),
        ("a nested description without an identifier",
         prop(b"P108B_was_produced_by", b"\r\n  ", cls(b"E12 Production"), prop(b"P3_has_note", b"n")),
         [b"<crm:P108B.was_produced_by>", start(b"E12.Production", b""), lit(b"P3.has_note", b"n"),
          end(b"E12.Production"), end(b"P108B.was_produced_by")])]:
    case("scanner", name, root(entity(b"id1", cls(b"E7 A"), body), entity(b"id2", cls(b"E8 B"))),
         doc(start(b"E7.A", b"id1"), *written, end(b"E7.A"), start(b"E8.B", b"id2"), end(b"E8.B")))
case("scanner", "an entity block without an identifier",
     root(entity(b"", cls(b"E7 A")), entity(b" \r\n", cls(b"E8 B"))),
     doc(start(b"E7.A", b""), end(b"E7.A"), start(b"E8.B", b""), end(b"E8.B")))
case("scanner", "an empty class text",
     root(entity(b"id1", cls(b""))), HEAD, err=b"Error in entity name \n", status=1)
case("scanner", "line end inside a tag is kept",
     root(entity(b"id1", cls(b"E7 A"), b"<P4_x\r\ny>id2</P4_x\ny>")),
     doc(start(b"E7.A", b"id1"), b'<crm:P4.x\r\ny rdf:resource="id2"/>', end(b"E7.A")))
case("scanner", "a zero byte ends a text",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P3_has_note", b"ab\0cd"))),
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", b"ab"), end(b"E7.A")))
case("scanner", "trimming looks past a zero byte, then the zero ends the text",
     root(entity(b"id\n\0z\r", cls(b"E7 A"))),
     doc(start(b"E7.A", b"id\r\n"), end(b"E7.A")))
case("scanner", "a zero byte ends a tag text",
     b"<CRMset\0junk>" + BLOCK[len(b"<CRMset>"):], BLOCK_OUT)

# ---- Class text normalisation ----
for text, name in [(b"E7 Widget", b"E7.Widget"), (b"E7   Widget", b"E7.Widget"), (b"e12 x y", b"e12.x y"),
                   (b"E7\tWidget", b"E7.Widget"), (b"E7Widget", b"E7.idget"), (b"E7", b"E7."),
                   (b"E22 Man-Made_Object", b"E22.Man-Made_Object"), (b"E7 Man Made", b"E7.Man Made")]:
    case("normalise", text.decode(), root(entity(b"id1", cls(text))),
         doc(start(name, b"id1"), end(name)))
for text in [b"E Widget", b"Widget", b"x7 Widget"]:
    case("normalise", "rejects " + text.decode(), root(entity(b"id1", cls(text))),
         HEAD, err=b"Error in entity name " + text + b"\n", status=1)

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
case("fragments", "open reference completion before a literal",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P6_y", b"id4", prop(b"P3_has_note", b"m")))),
     doc(start(b"E7.A", b"id1"), b'<crm:P6.y rdf:resource="id4">', lit(b"P3.has_note", b"m"),
         end(b"P6.y"), end(b"E7.A")))
case("fragments", "end tag naming another property",
     root(entity(b"id1", cls(b"E7 A"), b"<P4_a>id2</P5_b>")),
     doc(start(b"E7.A", b"id1"), b'<crm:P4.a rdf:resource="id2">', end(b"P5.b"), end(b"E7.A")))
case("fragments", "class after a property opens a new entity element",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P4_x", b"id2"), cls(b"E8 B"))),
     doc(start(b"E7.A", b"id1"), ref(b"P4.x", b"id2"), start(b"E8.B", b"id2"), end(b"E8.B")))
case("fragments", "entities left open at the root's end get no end tag",
     root(b"<CRM_Entity>id1", cls(b"E7 A")), doc(start(b"E7.A", b"id1")))
for word in [b"has_note", b"has_number_of_parts", b"begins_at_qualify", b"ends_at_qualify", b"has_value",
             b"at_some_time_within", b"ongoing_throughout"]:
    name = b"P1_" + word
    case("fragments", "literal word " + word.decode(),
         root(entity(b"id1", cls(b"E7 A"), prop(name, b"text"))),
         doc(start(b"E7.A", b"id1"), lit(name.replace(b"_", b".", 1), b"text"), end(b"E7.A")))
case("fragments", "literal word after the first '_' only",
     root(entity(b"id1", cls(b"E7 A"), prop(b"has_note_x", b"id2"))),
     doc(start(b"E7.A", b"id1"), ref(b"has.note_x", b"id2"), end(b"E7.A")))
case("fragments", "bytes pass through unescaped",
     root(entity(b"a&b\"c>\xe9", cls(b"E7 A"), prop(b"P3_has_note", b"\xc1\xe8\xde\xed\xe1 & > \" &amp;"))),
     doc(start(b"E7.A", b"a&b\"c>\xe9"), lit(b"P3.has_note", b"\xc1\xe8\xde\xed\xe1 & > \" &amp;"), end(b"E7.A")))
case("fragments", "empty root", b"<CRMset></CRMset>", doc())
case("fragments", "class before any identifier: the current value is empty",
     root(cls(b"E7 A"), b"</CRM_Entity>"), doc(start(b"E7.A", b""), end(b"E7.A")))
case("fragments", "nothing after the root is read", BLOCK + b"<junk", BLOCK_OUT)

# ---- Retraction ----
case("retraction", "pending property completed by the next property",
     root(entity(b"id1", cls(b"E7 A"), prop(b"P4_x", b"id2", prop(b"P5_y", b"id3")))),
     doc(start(b"E7.A", b"id1"), b'<crm:P4.x rdf:resource="id2">', ref(b"P5.y", b"id3"), end(b"P4.x"),
         end(b"E7.A")))
case("retraction", "the last three bytes go whatever they are",
     root(entity(b"id1", cls(b"E7 A"), b"<P4_x>id2"), b"<P5_y>id3</P5_y>"),
     doc(start(b"E7.A", b"id1"), b"<crm:P4.x>", b'</crm:E7.A rdf:resource="id2">', ref(b"P5.y", b"id3")))
case("retraction", "a failure after the retraction keeps the bytes written",
     b"<CRMset>" + entity(b"id1", cls(b"E7 A"))[:-len(b"</CRM_Entity>")] + b"<P4_a>id2<P3_has_note>open",
     HEAD + lines(start(b"E7.A", b"id1"), b"<crm:P4.a>"), err=EOF_ERR, status=1)

# ---- Nesting and the entity stack ----
case("stack", "entity end with an empty stack",
     b"<CRMset></CRM_Entity></CRMset>", HEAD, err=STACK_ERR, status=1)
case("stack", "property end with none open closes the block's entity",
     root(entity(b"id1", cls(b"E7 A"), b"</P9_z>")),
     HEAD + lines(start(b"E7.A", b"id1"), end(b"E7.A"), end(b"P9.z")), err=STACK_ERR, status=1)
case("stack", "property end directly in the root", b"<CRMset></P9_z></CRMset>", doc(end(b"P9.z")))
case("stack", "a second property end in the root", b"<CRMset></P9_z></P9_z></CRMset>",
     HEAD + lines(end(b"P9.z")), err=STACK_ERR, status=1)
case("stack", "descriptions nested three deep",
     root(entity(b"id0", cls(b"E1 A"),
                 prop(b"P1_a", b"id1", cls(b"E2 B"), prop(b"P2_b", b"id2", cls(b"E3 C"), prop(b"P4_c", b"id3"))))),
     doc(start(b"E1.A", b"id0"), b"<crm:P1.a>", start(b"E2.B", b"id1"), b"<crm:P2.b>", start(b"E3.C", b"id2"),
         ref(b"P4.c", b"id3"), end(b"E3.C"), end(b"P2.b"), end(b"E2.B"), end(b"P1.a"), end(b"E1.A")))

# ---- Messages ----
case("messages", "property name without '_'",
     root(entity(b"id1", cls(b"E7 A"), prop(b"Pfoo", b"x"))),
     HEAD + lines(start(b"E7.A", b"id1")), err=b"Missing '_' in property name Pfoo\n", status=1)
case("messages", "a second root tag is a property tag",
     b"<CRMset><CRMset></CRMset>", HEAD, err=b"Missing '_' in property name CRMset\n", status=1)
for name, data in [("empty input", b""), ("ends in the prologue", b"<?xml?>\r\n"),
                   ("ends inside a tag", b"<CRMset><CRM_Ent"), ("ends inside a text", b"<CRMset><CRM_Entity>id"),
                   ("ends inside the root", b"<CRMset>\r\n"),
                   ("ends with entities open", b"<CRMset><CRM_Entity>id1" + cls(b"E7 A") + b"<P5_x>id2" + cls(b"E8 B"))]:
    written = b""
    if data.startswith(b"<CRMset>"):
        written = HEAD
    if b"E8 B" in data:
        written += lines(start(b"E7.A", b"id1"), b"<crm:P5.x>", start(b"E8.B", b"id2"))
    case("messages", name, data, written, err=EOF_ERR, status=1)

# ---- Command line and files ----
USAGE = b"Utilitzacio: {PROG} fileIn fileOut\n"
for args in [[], ["{IN}"], ["{IN}", "{OUT}", "extra"]]:
    case("command", "%d arguments" % len(args), BLOCK, None, err=USAGE, status=1, args=args)
case("command", "missing input creates no output", None, None,
     err=b"Error in opening input file {IN}\n: No such file or directory\n", status=1)
case("command", "output in a missing folder", BLOCK, None, args=["{IN}", "{DIR}/none/out.rdf"],
     err=b"Error in opening output file {DIR}/none/out.rdf\n: No such file or directory\n", status=1)
case("command", "output is a folder", BLOCK, ANY, args=["{IN}", "{DIR}"],
     err=b"Error in opening output file {DIR}\n: Is a directory\n", status=1, posix_only=True)
case("command", "input is a folder", None, b"", args=["{DIR}", "{OUT}"],
     err=b"Error reading input file {DIR}\n: Is a directory\n", status=1, posix_only=True)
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
case("command", "output through a pipe", BLOCK, ANY, args=["{IN}", "/dev/stdout"], stdout=BLOCK_OUT,
     posix_only=True)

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
big = bytes(range(0x80, 0x100)) * (3 * BLOCK_SIZE // 128)
case("buffering", "text longer than the blocks", note_block(big),
     doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", big), end(b"E7.A")))
long_name = b"P4_" + b"q" * (3 * BLOCK_SIZE)
case("buffering", "tag longer than the blocks",
     root(entity(b"id1", cls(b"E7 A"), prop(long_name, b"id2"))),
     doc(start(b"E7.A", b"id1"), ref(long_name.replace(b"_", b".", 1), b"id2"), end(b"E7.A")))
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
         lambda size=size: doc(start(b"E7.A", b"id1"), lit(b"P3.has_note", huge_text(size)), end(b"E7.A")),
         huge=size > 1 << 20)
    case("limits", "tag of " + label,
         lambda size=size: root(entity(b"id1", cls(b"E7 A"), prop(huge_name(size), b"id2"))),
         lambda size=size: doc(start(b"E7.A", b"id1"), ref(huge_name(size).replace(b"_", b".", 1), b"id2"),
                               end(b"E7.A")),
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
     lambda: doc(start(b"E1.A", b"id0"), *deep_opened()))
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
            extra_out = [typ(b"E9.Gadget"), b'<crm:P4.x rdf:resource="' + to + b'">', ref(b"P5.y", part),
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
        ("a lone CR before an entity start is no blank",
         b"\r" + entity(b"id2", cls(b"E8 B")) + b"</P9_z>",
         [b"<crm:<CRM.Entity>", start(b"E8.B", b"id2"), end(b"E8.B"), end(b"P9.z")]),
        ("an entity start inside a tag",
         entity(b"id1", cls(b"E7 A"), b"<P4_x<CRM_Entity>id2</P4_x<CRM_Entity>"),
         [start(b"E7.A", b"id1"), ref(b"P4.x<CRM_Entity", b"id2"), end(b"E7.A")]),
        ("entity starts ending texts, read as the end tags of a class and a literal",
         b"<CRM_Entity>id1<in_class>E9 C<CRM_Entity><P3_has_note>note\r\n<CRM_Entity></CRM_Entity>",
         [start(b"E9.C", b"id1"), lit(b"P3.has_note", b"note"), end(b"E9.C")]),
        ("an entity start in a pending property: its end then pops an empty stack",
         entity(b"id1", cls(b"E7 A"), b"<P4_x>id2", entity(b"id3", cls(b"E8 B")), b"</P4_x>"),
         [start(b"E7.A", b"id1"), b"<crm:P4.x>", start(b"E8.B", b"id3"), end(b"E8.B"), end(b"P4.x"),
          end(b"E7.A")]),
        ("a pending property completed after an entity start takes its identifier",
         entity(b"id1", cls(b"E7 A"), b"<P4_x>id2<CRM_Entity>id3", prop(b"P5_y", b"id4"), b"</P4_x>"),
         [start(b"E7.A", b"id1"), b'<crm:P4.x rdf:resource="id3">', ref(b"P5.y", b"id4"), end(b"P4.x"),
          end(b"E7.A")]),
        ("two pending properties around an entity block: the outer end pops an empty stack",
         entity(b"id1", cls(b"E7 A"), b"<P4_x>id2<P5_y>id3", entity(b"id4", cls(b"E9 C")), b"</P5_y></P4_x>"),
         [start(b"E7.A", b"id1"), b'<crm:P4.x rdf:resource="id2">', b"<crm:P5.y>", start(b"E9.C", b"id4"),
          end(b"E9.C"), end(b"P5.y"), end(b"P4.x"), end(b"E7.A")]),
        ("an entity start in a nested description: a type and the nested entity's end",
         entity(b"id1", cls(b"E7 A"), b"<P5_has>id3", cls(b"E8 Part"), b"<CRM_Entity>id4", cls(b"E9 C"),
                prop(b"P3_has_note", b"n"), b"</P5_has>"),
         [start(b"E7.A", b"id1"), b"<crm:P5.has>", start(b"E8.Part", b"id3"), typ(b"E9.C"),
          lit(b"P3.has_note", b"n"), end(b"E8.Part"), end(b"P5.has"), end(b"E7.A")]),
        ("an entity block without an identifier right before another",
         b"<CRM_Entity>" + entity(b"id1", cls(b"E7 A")) + b"<CRM_Entity>" + b"<CRM_Entity>" + cls(b"E8 B") +
         b"</CRM_Entity>",
         [start(b"E7.A", b"id1"), end(b"E7.A"), start(b"E8.B", b""), end(b"E8.B")])]:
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
