#include "clipboard/line_copy_mark.h"

#include <cstdint>

#include "clipboard/clipboard_reader.h"
#include "platform/windows_api.h"

namespace {

// Registered formats that editors place beside the text when Ctrl+C with nothing
// selected copies the caret's whole line, so that a paste inserts it as a line of its
// own. Visual Studio writes both; Notepad++ (8.9.7, its editor component being
// Scintilla) writes both, measured; Scintilla's documentation of SCI_COPYALLOWLINE says
// that it adds the first on Windows. A copy of a selection carries neither.
constexpr const WCHAR* kLineCopyMarkFormats[] = {
    NUVREL_TEXT("MSDEVLineSelect"),
    NUVREL_TEXT("VisualStudioEditorOperationsLineCutCopyClipboardTag"),
};

// Where a Chromium shell (the editors built on Electron) puts its own data beside the text;
// its editors mark a line copy there.
constexpr const WCHAR* kChromiumDataFormat = NUVREL_TEXT("Chromium Web Custom MIME Data Format");

// A run of bytes read from the front, never past its end.
struct ByteReader {
  const unsigned char* bytes;
  std::size_t end;
  std::size_t at;
};

bool ReadUint32(ByteReader& reader, std::uint32_t& value) {
  if (reader.end - reader.at < 4) return false;
  const unsigned char* b = reader.bytes + reader.at;
  value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  reader.at += 4;
  return true;
}

// A string of the pickle: where its units start and how many there are.
struct PickleString {
  const unsigned char* units;
  std::size_t length;
};

bool ReadString(ByteReader& reader, PickleString& string) {
  std::uint32_t length = 0;
  if (!ReadUint32(reader, length)) return false;
  const std::size_t bytes = static_cast<std::size_t>(length) * 2;
  const std::size_t padded = (bytes + 3) / 4 * 4;
  if (reader.end - reader.at < padded) return false;
  string = {reader.bytes + reader.at, length};
  reader.at += padded;
  return true;
}

char16_t UnitAt(const PickleString& string, std::size_t index) {
  return static_cast<char16_t>(string.units[2 * index] | string.units[2 * index + 1] << 8);
}

bool Equals(const PickleString& string, const char16_t* text) {
  std::size_t i = 0;
  for (; text[i] != 0; ++i) {
    if (i >= string.length || UnitAt(string, i) != text[i]) return false;
  }
  return i == string.length;
}

// A JSON text, read one code unit at a time; past its end it reads 0.
struct JsonReader {
  const PickleString& text;
  std::size_t at;
  char16_t Peek() const { return at < text.length ? UnitAt(text, at) : u'\0'; }
  void SkipSpace() {
    while (Peek() == u' ' || Peek() == u'\t' || Peek() == u'\n' || Peek() == u'\r') ++at;
  }
};

// Over a string at the reader; whether it equals `key` (one with escapes never does).
bool SkipString(JsonReader& json, const char16_t* key, bool& equals) {
  ++json.at;  // the opening quote
  std::size_t i = 0;
  bool plain = true;
  while (json.at < json.text.length) {
    const char16_t unit = UnitAt(json.text, json.at++);
    if (unit == u'"') {
      equals = plain && key != nullptr && key[i] == 0;
      return true;
    }
    if (unit == u'\\') {
      plain = false;
      ++json.at;
      continue;
    }
    if (key == nullptr || key[i] != unit) {
      plain = false;
    } else {
      ++i;
    }
  }
  return false;
}

// Over a value of any kind: a string, an object or an array with everything inside, or a
// bare word or number.
bool SkipValue(JsonReader& json) {
  int depth = 0;
  bool equals = false;
  do {
    const char16_t unit = json.Peek();
    if (unit == u'\0') return false;
    if (unit == u'"') {
      if (!SkipString(json, nullptr, equals)) return false;
      continue;
    }
    if (unit == u'{' || unit == u'[') ++depth;
    if (unit == u'}' || unit == u']') {
      if (depth == 0) return true;
      --depth;
    }
    if (unit == u',' && depth == 0) return true;
    ++json.at;
  } while (depth > 0 || (json.Peek() != u',' && json.Peek() != u'}' && json.Peek() != u'\0'));
  return true;
}

// Whether the JSON object has the member "isFromEmptySelection" at its top level, true.
bool MarksEmptySelection(const PickleString& text) {
  JsonReader json{text, 0};
  json.SkipSpace();
  if (json.Peek() != u'{') return false;
  ++json.at;
  for (;;) {
    json.SkipSpace();
    if (json.Peek() != u'"') return false;
    bool is_flag = false;
    if (!SkipString(json, u"isFromEmptySelection", is_flag)) return false;
    json.SkipSpace();
    if (json.Peek() != u':') return false;
    ++json.at;
    json.SkipSpace();
    if (is_flag) {
      for (const char16_t* word = u"true"; *word != 0; ++word, ++json.at) {
        if (json.Peek() != *word) return false;
      }
      json.SkipSpace();
      return json.Peek() == u',' || json.Peek() == u'}';
    }
    if (!SkipValue(json)) return false;
    json.SkipSpace();
    if (json.Peek() != u',') return false;
    ++json.at;
  }
}

}  // namespace

bool ChromiumDataMarksLineCopy(const unsigned char* bytes, std::size_t size) {
  if (bytes == nullptr || size > kMaxChromiumDataBlock) return false;
  ByteReader header{bytes, size, 0};
  std::uint32_t payload = 0;
  if (!ReadUint32(header, payload) || payload > size - header.at) return false;
  ByteReader reader{bytes, header.at + payload, header.at};
  std::uint32_t count = 0;
  if (!ReadUint32(reader, count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    PickleString type{};
    PickleString value{};
    if (!ReadString(reader, type) || !ReadString(reader, value)) return false;
    if (Equals(type, u"vscode-editor-data")) return MarksEmptySelection(value);
  }
  return false;
}

bool ClipboardHoldsLineCopyMark() {
  for (const WCHAR* name : kLineCopyMarkFormats) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0 && IsClipboardFormatAvailable(format)) return true;
  }
  return ClipboardBlockMarked(kChromiumDataFormat, ChromiumDataMarksLineCopy,
                              kMaxChromiumDataBlock);
}
