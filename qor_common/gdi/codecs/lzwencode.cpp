// lzwencode.cpp: LZW encoding with a tree of strings: each node is a string
// (its parent's plus one byte); children hang from their parent as a list of
// siblings in ascending byte order.
#include <cstdlib>

#include "qor_common/gdi/codecs/lzw.h"

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr int kRoot = 256;  // the empty string; its children are the single bytes

struct Node {
  uint16_t byte;
  uint16_t sibling;
  uint16_t child;
};
static_assert(sizeof(Node) == 6);

void ResetTable(Node* t) {
  for (int i = 0; i < 256; ++i) t[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), kNone};
  t[255].sibling = kNone;
  t[kRoot] = {0, kNone, 0};
}

}  // namespace

bool LZW_Encode(const uint8_t* source, int64_t count, CodecBitWriter* out) {
  Node* table = static_cast<Node*>(std::malloc(4096 * sizeof(Node)));
  if (!table) return false;
  ResetTable(table);
  int width = 9;
  int32_t next = 258;
  int32_t limit = 512;
  out->Put(kLZWClear, width);
  int32_t prefix = kRoot;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t b = source[i];
    if (prefix == kRoot) {  // the single bytes are nodes 0..255
      prefix = b;
      continue;
    }
    // Look for the child of prefix with byte b; remember where it would go.
    uint16_t before = kNone;
    uint16_t node = table[prefix].child;
    while (node != kNone && table[node].byte < b) {
      before = node;
      node = table[node].sibling;
    }
    if (node != kNone && table[node].byte == b) {
      prefix = node;
      continue;
    }
    out->Put(static_cast<uint32_t>(prefix), width);
    Node& added = table[next];
    added = {b, node, kNone};
    if (before == kNone) table[prefix].child = static_cast<uint16_t>(next);
    else table[before].sibling = static_cast<uint16_t>(next);
    ++next;
    if (next >= limit) {
      limit *= 2;
      ++width;
    } else if (next > 4094) {
      out->Put(kLZWClear, width);
      ResetTable(table);
      width = 9;
      limit = 512;
      next = 258;
    }
    prefix = b;
  }
  if (prefix != kRoot) {
    out->Put(static_cast<uint32_t>(prefix), width);
    // The reader adds an entry for this code; it reads the next code at the
    // width that entry gives it.
    if (next + 1 >= limit) {
      ++width;
    } else if (next + 1 > 4094) {
      out->Put(kLZWClear, width);
      width = 9;
    }
  }
  out->Put(kLZWEndOfInfo, width);
  out->Align(8);
  std::free(table);
  return true;
}
