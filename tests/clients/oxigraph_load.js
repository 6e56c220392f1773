// Loads one RDF file into an Oxigraph store, which checks every IRI
// strictly, and prints what it holds as Oxigraph writes N-Triples.
//
//     node oxigraph_load.js FILE FORMAT [BASE]
//
// FORMAT: rdfxml, ntriples or turtle. Exit 0 when the whole file loads, 1
// with the parser's message on standard error otherwise.
"use strict";
const fs = require("fs");
const oxigraph = require("oxigraph");

const MEDIA = {
  rdfxml: "application/rdf+xml",
  ntriples: "application/n-triples",
  turtle: "text/turtle",
};

function main() {
  const [file, format, base] = process.argv.slice(2);
  if (!file || !MEDIA[format]) {
    process.stderr.write("usage: node oxigraph_load.js FILE rdfxml|ntriples|turtle [BASE]\n");
    return 2;
  }
  const store = new oxigraph.Store();
  const options = { format: MEDIA[format] };
  if (base) options.base_iri = base;
  let text = fs.readFileSync(file, "utf8");
  // An XML parser reads each CR LF and lone CR of the document as LF before
  // anything else (XML 1.0, section 2.11); Oxigraph's RDF/XML reader leaves
  // them as they are, so the document gets that reading here.
  if (format === "rdfxml") text = text.replace(/\r\n?/g, "\n");
  try {
    store.load(text, options);
  } catch (e) {
    process.stderr.write(String(e && e.message ? e.message : e) + "\n");
    return 1;
  }
  process.stdout.write(store.dump({ format: MEDIA.ntriples, from_graph_name: oxigraph.defaultGraph() }));
  return 0;
}

process.exitCode = main();
