#include "translate/tag_table.h"

#include <string_view>

#include "formats/names.h"

namespace {

// The index of the first `c` in the `n` bytes at `p` from `i` on, or `n` when
// there is none; the bytes up to 16 past them are readable.
std::size_t findByte(const char* p, std::size_t n, std::size_t i, char c) {
  for (; i < n; i += 16) {
    unsigned bits = Group16::load(p + i).eq(c).bits();
    if (bits) {
      std::size_t j = i + lowestBit(bits);
      return j < n ? j : n;
    }
  }
  return n;
}

// Whether the word `w`, whose first '_' is at `underscore` in it, stands in the
// `n` bytes at `p` with that '_' at `j`.
bool wordAt(const char* p, std::size_t n, std::size_t j, std::string_view w, std::size_t underscore) {
  if (j < underscore) return false;
  std::size_t i = j - underscore;
  return n - i >= w.size() && std::memcmp(p + i, w.data(), w.size()) == 0;
}

// The words that make a property a literal one. Each holds a '_', so an
// occurrence in a tag has its first '_' on one of the tag's '_': only those
// after `startAt`, the tag's first '_', are tried, and the byte after the '_'
// tells which words can start there.
bool isLiteral(const char* p, std::size_t n, std::size_t startAt) {
  for (std::size_t j = findByte(p, n, startAt + 1, '_'); j < n; j = findByte(p, n, j + 1, '_')) {
    switch (j + 1 < n ? p[j + 1] : '\0') {
      case 'n':
        if (wordAt(p, n, j, "has_note", 3) || wordAt(p, n, j, "has_number_of_parts", 3)) return true;
        break;
      case 'a':
        if (wordAt(p, n, j, "begins_at_qualify", 6) || wordAt(p, n, j, "ends_at_qualify", 4)) return true;
        break;
      case 'v':
        if (wordAt(p, n, j, "has_value", 3)) return true;
        break;
      case 's':
        if (wordAt(p, n, j, "at_some_time_within", 2)) return true;
        break;
      case 't':
        if (wordAt(p, n, j, "ongoing_throughout", 7)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

TagInfo describeTag(const ByteString& tag, const TextCodec& codec) {
  TagInfo t;
  if (isTag(tag, "/CRMset")) t.kind = TagInfo::kRootEnd;
  else if (isTag(tag, "CRM_Entity")) t.kind = TagInfo::kEntity;
  else if (isTag(tag, "in_class")) t.kind = TagInfo::kClass;
  else if (isTag(tag, "/CRM_Entity")) t.kind = TagInfo::kEntityEnd;
  if (t.kind != TagInfo::kProperty) return t;

  const char* p = tag.data();
  std::size_t n = tag.n;
  t.underscore = findByte(p, n, 0, '_');
  if (t.underscore == n) return t;
  t.final = n > 0 && p[0] == '/';
  // The name as it is written: the first '_' becomes the '.', the '/' of an
  // end tag and the trailing blanks are left out.
  std::string name(p, n);
  name[t.underscore] = '.';
  std::size_t from = t.final ? 1 : 0;
  std::size_t length = trimmedLength(name.data() + from, n - from);
  name.append(16, '\0');  // the check reads whole groups
  t.nameOk = isOutputName(codec, name.data() + from, length);
  t.literal = !t.final && isLiteral(p, n, t.underscore);
  return t;
}

const TagInfo& TagTable::fill(Slot& s, Slot& second, const ByteString& tag, const TextCodec& codec) {
  second = s;
  s.info = describeTag(tag, codec);
  std::memset(s.key, 0, sizeof s.key);
  std::memcpy(s.key, tag.data(), tag.n);
  s.n = tag.n;
  return s.info;
}

const TagInfo& TagTable::other(const ByteString& tag, const TextCodec& codec) {
  other_ = describeTag(tag, codec);
  return other_;
}
