// e2e_helper: the clipboard's other formats (a picture, a bitmap, files, formatted text)
// placed by another program and read back, every format with its size and a hash of
// its bytes; and Wine's wordpad, whose copies go through OLE.

#include <cstring>
#include <string>
#include <vector>

#include "e2e_helper.h"
// After windows.h.
#include <shlobj.h>

namespace e2e {

namespace {

bool OpenClipboardPatiently() { return standins::OpenClipboardWithin(nullptr, 1000); }

std::vector<BYTE> Ascii(const char* text) {
  return std::vector<BYTE>(text, text + strlen(text) + 1);
}

// FNV-1a, 64 bits: enough to tell two blocks apart.
unsigned long long Hash(const BYTE* bytes, SIZE_T size) {
  unsigned long long hash = 14695981039346656037ull;
  for (SIZE_T i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

std::wstring FormatName(UINT format) {
  static const std::pair<UINT, const wchar_t*> kStandard[] = {{CF_TEXT, L"CF_TEXT"},
                                                              {CF_BITMAP, L"CF_BITMAP"},
                                                              {CF_OEMTEXT, L"CF_OEMTEXT"},
                                                              {CF_DIB, L"CF_DIB"},
                                                              {CF_UNICODETEXT, L"CF_UNICODETEXT"},
                                                              {CF_HDROP, L"CF_HDROP"},
                                                              {CF_LOCALE, L"CF_LOCALE"},
                                                              {CF_DIBV5, L"CF_DIBV5"},
                                                              {CF_ENHMETAFILE, L"CF_ENHMETAFILE"}};
  for (const auto& [number, name] : kStandard) {
    if (number == format) return name;
  }
  wchar_t name[128] = {};
  return GetClipboardFormatNameW(format, name, 128) > 0 ? std::wstring(name) : Num(format);
}

}  // namespace

// clipplace KIND: the clipboard emptied and given, as another program places them:
//   picture  a 100x100 CF_DIB (40,040 bytes)
//   big      a 2000x2000 CF_DIB (16,000,040 bytes)
//   bitmap   a 64x48 CF_BITMAP
//   files    CF_HDROP with two files
//   rich     text, "HTML Format" and "Rich Text Format"
void CmdClipPlace(const Args& args, Reply& reply) {
  const std::wstring kind = args.size() > 1 ? args[1] : L"";
  if (g_state.clipboard_held || !OpenClipboardPatiently()) {
    reply.Fail(L"the clipboard cannot be opened");
    return;
  }
  EmptyClipboard();
  bool placed = true;
  if (kind == L"picture" || kind == L"big") {
    const std::vector<BYTE> dib =
        kind == L"big" ? standins::PackedDib(2000, 2000) : standins::PackedDib(100, 100);
    placed = PlaceClipboardBlock(CF_DIB, dib.data(), dib.size());
  } else if (kind == L"bitmap") {
    const std::vector<BYTE> dib = standins::PackedDib(64, 48);
    HBITMAP bitmap = CreateBitmap(64, 48, 1, 32, dib.data() + standins::kDibHeaderBytes);
    placed = bitmap != nullptr && SetClipboardData(CF_BITMAP, bitmap) != nullptr;
    if (!placed && bitmap != nullptr) DeleteObject(bitmap);
  } else if (kind == L"files") {
    const std::vector<BYTE> files = standins::TwoFiles();
    placed = PlaceClipboardBlock(CF_HDROP, files.data(), files.size());
  } else if (kind == L"rich") {
    const std::wstring text = L"rich before";
    const std::vector<BYTE> html = Ascii(
        "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:0000000071\r\n"
        "EndFragment:0000000094\r\n<b>rich</b> before");
    const std::vector<BYTE> rtf = Ascii("{\\rtf1\\ansi {\\b rich} before}");
    placed =
        standins::PlaceText(text) &&
        PlaceClipboardBlock(RegisterClipboardFormatW(L"HTML Format"), html.data(), html.size()) &&
        PlaceClipboardBlock(RegisterClipboardFormatW(L"Rich Text Format"), rtf.data(), rtf.size());
  } else {
    reply.Fail(L"clipplace picture|big|bitmap|files|rich");
  }
  CloseClipboard();
  if (!placed) reply.Fail(L"a format could not be placed");
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
}

// clipdigest: every format the clipboard offers, in its order, one row each: number,
// name, then for a memory block its size and hash, for a bitmap its size in pixels.
void CmdClipDigest(const Args&, Reply& reply) {
  if (!g_state.clipboard_held && !OpenClipboardPatiently()) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    std::wstring what = L"-";
    const HANDLE data = GetClipboardData(format);
    if (format == CF_BITMAP) {
      BITMAP bitmap{};
      if (data != nullptr && GetObjectW(data, sizeof bitmap, &bitmap) != 0)
        what = L"bitmap " + Num(static_cast<unsigned long long>(bitmap.bmWidth)) + L"x" +
               Num(static_cast<unsigned long long>(bitmap.bmHeight));
    } else if (format == CF_ENHMETAFILE || format == CF_METAFILEPICT || format == CF_PALETTE) {
      what = L"handle";
    } else if (data != nullptr) {
      const SIZE_T size = GlobalSize(data);
      if (const void* locked = GlobalLock(data)) {
        what = Num(size) + L" " + Num(Hash(static_cast<const BYTE*>(locked), size));
        GlobalUnlock(data);
      }
    }
    reply.Add(L"format", Join({Num(format), FormatName(format), what}));
  }
  if (!g_state.clipboard_held) CloseClipboard();
}

// cliprtf: the clipboard's "Rich Text Format", as text.
void CmdClipRtf(const Args&, Reply& reply) {
  if (!OpenClipboardPatiently()) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  const HANDLE data = GetClipboardData(RegisterClipboardFormatW(L"Rich Text Format"));
  std::string rtf;
  if (data != nullptr) {
    if (const char* locked = static_cast<const char*>(GlobalLock(data))) {
      rtf.assign(locked, strnlen(locked, GlobalSize(data)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (data == nullptr) reply.Fail(L"no rich text on the clipboard");
  reply.Add(L"rtf", Escape(FromUtf8(rtf)));
}

// Wordpad's window is the top-level one with a rich edit control as its child; its text
// is that control.
bool FindWordpad(HWND& main, HWND& text) {
  main = nullptr;
  text = nullptr;
  for (HWND window : TopLevelWindows()) {
    for (HWND child : ChildWindows(window)) {
      if (_wcsnicmp(ClassOf(child).c_str(), L"RichEdit", 8) == 0) {
        main = window;
        text = child;
      }
    }
  }
  return text != nullptr;
}

// wordpad [TIMEOUT_MS]: waits for Wine's wordpad and brings it to the front with the
// keyboard focus in its text.
void CmdWordpad(const Args& args, Reply& reply) {
  const DWORD timeout =
      args.size() > 1 ? static_cast<DWORD>(wcstoul(args[1].c_str(), nullptr, 10)) : 0;
  const DWORD start = GetTickCount();
  HWND main = nullptr;
  HWND text = nullptr;
  while (!FindWordpad(main, text) && GetTickCount() - start < timeout) {
    PumpMessages();
    Sleep(20);
  }
  if (text == nullptr) {
    reply.Fail(L"no wordpad window with a rich edit control");
    return;
  }
  SetForegroundWindow(main);
  reply.Add(L"main", Hwnd(main));
  reply.Add(L"text", TextOf(text));
  reply.Add(L"rect", RectOf(text));
  reply.Add(L"foreground", Num(GetForegroundWindow() == main ? 1 : 0));
}

// wordpaste: wordpad pastes behind its text, as on Ctrl+V (WM_PASTE; keys sent through
// the display do not reach wordpad once another window has been in front under Wine's
// virtual desktop).
void CmdWordpadPaste(const Args&, Reply& reply) {
  HWND main = nullptr;
  HWND text = nullptr;
  if (!FindWordpad(main, text)) {
    reply.Fail(L"no wordpad window");
    return;
  }
  SendMessageTimeoutW(text, EM_SETSEL, static_cast<WPARAM>(-1), -1, SMTO_ABORTIFHUNG, 3000,
                      nullptr);
  SendMessageTimeoutW(text, WM_PASTE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  reply.Add(L"text", TextOf(text));
}

// wordcopy: wordpad copies all its text (WM_COPY), as on Ctrl+A, Ctrl+C.
void CmdWordpadCopy(const Args&, Reply& reply) {
  HWND main = nullptr;
  HWND text = nullptr;
  if (!FindWordpad(main, text)) {
    reply.Fail(L"no wordpad window");
    return;
  }
  SendMessageTimeoutW(text, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, 3000, nullptr);
  SendMessageTimeoutW(text, WM_COPY, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
}

}  // namespace e2e
