#include "formats/triple_sink.h"

TripleSink::TripleSink(const OutputSettings& s, const TextCodec& codec, OutputBuffer& out)
    : triples_(TripleSettings{s.format, s.base, s.baseGiven, nomDir, s.blankPrefix, s.language, s.graph}),
      codec_(codec),
      o_(out) {
  triples_.setLongTermWriter(writeLongTerm, this);
}

void TripleSink::writeLongTerm(void* sink, std::string_view bytes) {
  TripleSink& s = *static_cast<TripleSink*>(sink);
  s.take();
  put(s.o_, bytes.data(), bytes.size());
}
