// A Chromium shell's mark of a line copy, read from its custom-data pickle: only a well
// formed block whose "vscode-editor-data" says "isFromEmptySelection": true is a mark,
// and no block is read past its own sizes.
#include "clipboard/line_copy_mark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void PutUint32(Bytes& bytes, std::uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 0x10000 becomes 0, 0, 1, 0.
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// A string of the pickle: its length in code units (or `claimed` instead), the units,
// padding to four bytes.
void PutString(Bytes& bytes, const std::u16string& text, std::int64_t claimed = -1) {
  // A claimed length changes only the number written, never the units after it, so a block can lie
  // about its contents. Any negative value means the true length.
  PutUint32(bytes, claimed < 0 ? static_cast<std::uint32_t>(text.size())
                               : static_cast<std::uint32_t>(claimed));
  // An odd number of units needs padding: "text/html" is 9 units, 18 bytes, and gets two zero
  // bytes. The 18 units of kType fill 36 bytes and need none.
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// A pickle of the pairs, its payload size in front (or `claimed_payload` instead).
Bytes Pickle(const std::vector<std::pair<std::u16string, std::u16string>>& pairs,
             std::int64_t claimed_payload = -1) {
  // Room for the payload size, known only once the pairs are written. The size does not count
  // these four bytes.
  Bytes bytes(4, 0);
  PutUint32(bytes, static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [type, value] : pairs) {
    PutString(bytes, type);
    PutString(bytes, value);
  }
  const auto payload = claimed_payload < 0 ? static_cast<std::uint32_t>(bytes.size() - 4)
                                           : static_cast<std::uint32_t>(claimed_payload);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(payload >> (8 * i));
  return bytes;
}

constexpr char16_t kType[] = u"vscode-editor-data";
constexpr char16_t kLineCopy[] =
    u"{\"version\":1,\"isFromEmptySelection\":true,\"multicursorText\":null,\"mode\":"
    u"\"plaintext\"}";

// Takes the block by value, so well_formed stays whole for the other rows.
Bytes Truncated(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

TEST(ChromiumLineCopyMark, OnlyAWellFormedBlockThatSaysSoIsAMark) {
  const Bytes well_formed = Pickle({{kType, kLineCopy}});
  // Built by hand because Pickle() cannot misstate a value's length. The value itself says true,
  // so only its length can spoil the block.
  Bytes value_runs_past;
  PutUint32(value_runs_past, 0);
  PutUint32(value_runs_past, 1);
  PutString(value_runs_past, kType);
  PutString(value_runs_past, u"{\"isFromEmptySelection\":true}", 0x7FFFFFFF);
  // The block is 112 bytes, so the payload size of 108 fits in the lowest byte and the three zeros
  // above it can stay.
  value_runs_past[0] = static_cast<unsigned char>(value_runs_past.size() - 4);
  // The first value alone fills the limit at two bytes a unit, so the rest goes over it. The
  // second pair is a valid mark, which leaves size as the only ground for refusal.
  Bytes oversized = Pickle(
      {{u"text/plain", std::u16string(kMaxChromiumDataBlock / 2, u'x')}, {kType, kLineCopy}});
  struct Row {
    const char* name;
    Bytes bytes;
    bool mark;
  };
  // The escaped key would decode to the same name, yet is no mark: keys count as written. A
  // payload of 44 covers the pair count (4), the type's length (4) and its 36 bytes, and so ends
  // right before the value's length.
  const Row rows[] = {
      {"well formed", well_formed, true},
      {"after another pair", Pickle({{u"text/html", u"<b>x</b>"}, {kType, kLineCopy}}), true},
      {"spaces around the colon",
       Pickle({{kType, u" { \"mode\" : \"x\" , \"isFromEmptySelection\" : true } "}}), true},
      {"false", Pickle({{kType, u"{\"version\":1,\"isFromEmptySelection\":false}"}}), false},
      {"a word that starts with true", Pickle({{kType, u"{\"isFromEmptySelection\":trueish}"}}),
       false},
      {"the flag in an inner object",
       Pickle({{kType, u"{\"inner\":{\"isFromEmptySelection\":true},\"mode\":\"x\"}"}}), false},
      {"the flag inside a string",
       Pickle({{kType, u"{\"mode\":\"\\\"isFromEmptySelection\\\":true\"}"}}), false},
      {"an escape in the key", Pickle({{kType, u"{\"isFromEmpty\\u0053election\":true}"}}), false},
      {"another type", Pickle({{u"vscode-other-data", kLineCopy}}), false},
      {"no pairs", Pickle({}), false},
      {"not an object", Pickle({{kType, u"[\"isFromEmptySelection\",true]"}}), false},
      {"truncated in the header", Truncated(well_formed, 6), false},
      {"truncated in the type", Truncated(well_formed, 20), false},
      {"truncated in the value", Truncated(well_formed, well_formed.size() - 8), false},
      {"a payload larger than the block", Pickle({{kType, kLineCopy}}, 0x10000), false},
      {"a payload cut short before the value", Pickle({{kType, kLineCopy}}, 44), false},
      {"a value's length that runs past the block", value_runs_past, false},
      {"over 64 KiB", oversized, false},
      {"empty", Bytes{}, false},
  };
  for (const Row& row : rows) {
    // For the empty row data() may be null, so a null pointer with size 0 must be accepted and
    // give false.
    EXPECT_EQ(ChromiumDataMarksLineCopy(row.bytes.data(), row.bytes.size()), row.mark)
        << row.name << " (" << row.bytes.size() << " bytes)";
  }
}

}  // namespace
