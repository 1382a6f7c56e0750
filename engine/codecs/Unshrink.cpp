/*
 * Rebuilds LZW-coded data from a table of 8,192 codes in which a string is a link to its prefix
 * plus one last character. TLegacyIO supplies the codes and takes the output bytes. Each data code
 * writes its string and then, while free codes remain, adds the previous string plus the current
 * string's first character, so prev and firstChar carry over between rounds. Code 256 announces a
 * control code that widens the codes or frees part of the table.
 */
#include "engine/codecs/Unshrink.h"

#include <memory>
#include <vector>

#include "engine/codecs/UnzipLegacyIO.h"
#include "engine/base/Err_Msgs.h"

namespace {

constexpr int kCodes = 8192;
constexpr int kMaxWidth = 13;

struct TShrinkNode {
  int32_t parent;  // -1: none (literal), -2: empty
  uint8_t ch;
  int16_t children;  // a node may have up to 256 children
};

// Flushes what was decoded, then reports through the caller's error hook (which may raise).
bool Fail(const TDecodeHooks& Hooks, TLegacyIO& io, int id) {
  io.Flush();
  if (Hooks.Error) Hooks.Error(id);
  return false;
}

}  // namespace

bool Unshrink(TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
              TDecodeEntry& EntryRecord) {
  if (EntryRecord.CrcRegister) *EntryRecord.CrcRegister = 0xFFFFFFFFu;
  TLegacyIO io(Input, Output, Hooks, EntryRecord);
  std::unique_ptr<TShrinkNode[]> node(new TShrinkNode[kCodes]);
  std::unique_ptr<uint16_t[]> freeList(new uint16_t[kCodes - 257]);
  std::unique_ptr<uint8_t[]> stack(new uint8_t[kCodes]);
  // Codes 0 to 255 are literals, where a chain ends. Code 256 stays empty and out of the free list
  // because it marks control codes.
  for (int i = 0; i < kCodes; ++i) node[i] = {i < 256 ? -1 : -2, static_cast<uint8_t>(i < 256 ? i : 0), 0};
  int freeCount = 0, freeNext = 0;
  for (int i = 257; i < kCodes; ++i) freeList[freeCount++] = static_cast<uint16_t>(i);

  unsigned width = 9;
  int prev = io.ReadBits(width);
  if (prev < 0 || prev > 255) return Fail(Hooks, io, ERR_BAD_BLOCK);
  if (!io.PutByte(static_cast<uint8_t>(prev))) return Fail(Hooks, io, ERR_WRITING_FILE);
  uint8_t firstChar = static_cast<uint8_t>(prev);

  while (!io.Full()) {
    int code = io.ReadBits(width);
    if (code < 0) break;
    if (code == 256) {
      int ctl = io.ReadBits(width);
      if (ctl < 0) break;
      if (ctl == 1) {
        if (++width > kMaxWidth) return Fail(Hooks, io, ERR_BAD_BLOCK);
      } else if (ctl == 2) {
        // Partial clear: the leaves of this moment are freed; the lowest is handed out first.
        std::vector<uint8_t> leaf(kCodes, 0);
        // Leaves are marked before any is freed: freeing a child lowers its parent's count, and a
        // single pass could then free that parent too.
        for (int i = 257; i < kCodes; ++i)
          if (node[i].parent != -2 && node[i].children == 0) leaf[i] = 1;
        for (int i = 257; i < kCodes; ++i) {
          if (!leaf[i]) continue;
          int p = node[i].parent;
          if (p >= 0 && node[p].children > 0) node[p].children--;
          node[i] = {-2, 0, 0};
        }
        freeCount = freeNext = 0;
        for (int i = 257; i < kCodes; ++i)
          if (node[i].parent == -2) freeList[freeCount++] = static_cast<uint16_t>(i);
      } else {
        return Fail(Hooks, io, ERR_BAD_BLOCK);
      }
      continue;
    }
    if (code >= kCodes) return Fail(Hooks, io, ERR_BAD_BLOCK);
    int sp = 0;
    int cur = code;
    // With prev 97 and code 257 still empty, the stack gets 'a' and the walk starts at 97, so "aa"
    // is written and 257 is then added as that string.
    if (node[cur].parent == -2) {
      // Not yet defined: the previous string followed by its own first character.
      stack[sp++] = firstChar;
      cur = prev;
    }
    while (node[cur].parent >= 0) {
      // The bound keeps the walk inside the 8,192-byte stack even if parent links run in a circle.
      if (sp >= kCodes) return Fail(Hooks, io, ERR_STACK_OVERFLOW);
      stack[sp++] = node[cur].ch;
      cur = node[cur].parent;
    }
    if (node[cur].parent == -2) return Fail(Hooks, io, ERR_BAD_BLOCK);  // chain into an empty node
    firstChar = node[cur].ch;
    bool ok = io.PutByte(firstChar);
    while (ok && sp > 0) ok = io.PutByte(stack[--sp]);
    if (!ok) return Fail(Hooks, io, ERR_WRITING_FILE);
    if (freeNext < freeCount) {
      int fresh = freeList[freeNext++];
      node[fresh] = {prev, firstChar, 0};
      node[prev].children++;
    }
    prev = code;
  }
  if (!io.Flush()) return Fail(Hooks, io, ERR_WRITING_FILE);
  return true;
}
