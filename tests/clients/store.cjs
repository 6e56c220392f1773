// Reads what the converter wrote as a store and a streaming parser do.
//
//   node store.cjs FORMAT ALL EXPORT...
//
// FORMAT is nquads or trig. ALL, the exports' documents put together, is
// loaded into an in-memory Oxigraph store; each EXPORT, and ALL, is parsed by
// N3.js. Prints one JSON object: the statements of each graph and the blank
// nodes the store holds (by SPARQL), the store's quads with blank nodes as
// "_:" (sorted), and the quads N3.js read from each file. A parser's refusal
// ends the script with its message and status 1. --lenient: the store takes
// IRIs that the N-Quads and TriG grammars allow but RFC 3987 does not (a ']'
// in a path, a second '#', U+007F).
"use strict";
const fs = require("fs");
const oxigraph = require("oxigraph");
const N3 = require("n3");

const args = process.argv.slice(2);
const lenient = args[0] === "--lenient";
if (lenient) args.shift();
const [format, all, ...files] = args;
const media = { nquads: "application/n-quads", trig: "application/trig" }[format];
const n3Format = { nquads: "N-Quads", trig: "TriG" }[format];
if (!media) {
  console.error("unknown format " + format);
  process.exit(2);
}

const store = new oxigraph.Store();
store.load(fs.readFileSync(all, "utf8"), { format: media, lenient });

const graphs = {};
for (const row of store.query("SELECT ?g (COUNT(*) AS ?n) WHERE { GRAPH ?g { ?s ?p ?o } } GROUP BY ?g")) {
  graphs[row.get("g").value] = Number(row.get("n").value);
}
const blanks = Number(
  store
    .query(
      "SELECT (COUNT(DISTINCT ?b) AS ?n) WHERE { GRAPH ?g { { ?b ?p ?o } UNION { ?s ?p ?b } } FILTER(isBlank(?b)) }",
    )[0]
    .get("n").value,
);
const inDefault = store.match(null, null, null, oxigraph.defaultGraph()).length;
const term = (t) => (t.termType === "BlankNode" ? "_:" : t.termType === "Literal" ? JSON.stringify([t.value, t.language, t.datatype.value]) : "<" + t.value + ">");
const quads = store
  .match()
  .map((q) => [q.subject, q.predicate, q.object, q.graph].map(term).join(" "))
  .sort();

const parsed = {};
for (const file of [all, ...files]) {
  parsed[file] = new N3.Parser({ format: n3Format }).parse(fs.readFileSync(file, "utf8")).length;
}
process.stdout.write(JSON.stringify({ graphs, blanks, inDefault, quads, parsed }) + "\n");
