/*
 * Gives the triple writer two callbacks for long identifiers: one puts a finished term straight
 * into the output buffer, the other produces an identifier's escaped form in parts.
 */
#include "formats/triple_sink.h"

#include "formats/xml_value.h"

TripleSink::TripleSink(const OutputSettings& s, const TextCodec& codec, OutputBuffer& out)
    : triples_(TripleSettings{s.format, s.base, s.baseGiven, nomDir, s.blankPrefix, s.language, s.graph}),
      codec_(codec),
      o_(out) {
  triples_.setLongTermWriter(writeLongTerm, this);
}

void TripleSink::writeLongTerm(void* sink, std::string_view bytes) {
  TripleSink& s = *static_cast<TripleSink*>(sink);
  // Pending lines go first, since they may hold this statement's subject and predicate when the
  // long term is its object.
  s.take();
  put(s.o_, bytes.data(), bytes.size());
}

void TripleSink::escapedParts(void* sink, void (*take)(void*, std::string_view), void* takeContext) {
  TripleSink& s = *static_cast<TripleSink*>(sink);
  // Kept in members because the captureless lambda below reaches them only through its context
  // pointer.
  s.take_ = take;
  s.takeContext_ = takeContext;
  auto part = [](void* sink, ByteString& escaped) {
    TripleSink& s = *static_cast<TripleSink*>(sink);
    // An ISO-8859-7 part recodes on its own: its bytes are characters.
    const ByteString& w = s.codec_.recode ? textAsWritten(s.codec_, escaped, s.recoded_) : escaped;
    s.take_(s.takeContext_, std::string_view(w.data(), w.n));
  };
  escapeValue(*s.asRead_, ValueKind::Identifier, s.escaped_, s.codec_.utf8, part, &s);
}
