// e2e_helper: text escaping and conversion, and helpers that look at windows.
#include <cstdint>
#include <cstdlib>

#include "e2e_helper.h"

namespace e2e {

// ---------------------------------------------------------------- text helpers

std::wstring Escape(const std::wstring& text) {
  // Keeps a field on one line and free of raw tabs, which Join relies on. A backslash is doubled
  // so that Unescape can tell it from the start of an escape; other characters from 0x20 up pass
  // unchanged.
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\\':
        out += L"\\\\";
        break;
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\t':
        out += L"\\t";
        break;
      default:
        if (c < 0x20) {
          // Below 0x20 two hex digits are enough, so 0x01 becomes \x01: four characters and a
          // terminator, within the eight.
          wchar_t buf[8];
          wsprintfW(buf, L"\\x%02X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The -1 for a character that is no hex digit lets Unescape test a digit before using it.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (c != L'\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    wchar_t n = text[++i];
    if (n == L'n') {
      out += L'\n';
    } else if (n == L'r') {
      out += L'\r';
    } else if (n == L't') {
      out += L'\t';
    } else if (n == L'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // \x1F gives 1 * 16 + 15 = 31. The index stands on the x, so adding 2 leaves it on the last
      // digit and the loop's own step moves past it.
      out += static_cast<wchar_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (n == L'u' && i + 4 < text.size()) {
      int value = 0;
      bool good = true;
      for (size_t k = 1; k <= 4; ++k) {
        int d = HexDigit(text[i + k]);
        if (d < 0) good = false;
        value = value * 16 + (d < 0 ? 0 : d);
      }
      if (good) {
        out += static_cast<wchar_t>(value);
        i += 4;
      } else {
        out += n;
      }
    } else {
      out += n;
    }
  }
  return out;
}

std::wstring FromUtf8(const std::string& bytes) {
  // The conversion call treats a length of 0 as an error, so empty input is answered here.
  if (bytes.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted, so the string
  // gets exactly the converted characters.
  int count =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), count);
  return out;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string out(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count,
                      nullptr, nullptr);
  return out;
}

std::wstring Num(unsigned long long value) { return std::to_wstring(value); }

std::wstring Hwnd(HWND window) {
  return Num(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
}

HWND ParseHwnd(const std::wstring& text) {
  // Base 0 takes the decimal form that Hwnd writes as well as 0x hex; a leading 0 means octal.
  // Text without a number gives a null handle.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(text.c_str(), nullptr, 0)));
}

std::wstring Join(const std::vector<std::wstring>& fields) {
  // Since Escape leaves no raw tab inside a field, splitting the result at tabs gives the fields
  // back. An empty list and a single empty field both give an empty string.
  std::wstring out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += L'\t';
    out += Escape(fields[i]);
  }
  return out;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Window text of a window of another process, with a timeout so that a hung program
// cannot hold the harness.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 3000, &length)) {
    return {};
  }
  // One more than the length, for the terminator that WM_GETTEXT writes; the resize below drops it
  // again. Text that grew between the two messages is cut to the first length.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                      reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 3000, &copied);
  text.resize(static_cast<size_t>(copied));
  return text;
}

DWORD ProcessOf(HWND window) {
  // Stays 0 when the handle is no longer a window.
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

std::wstring RectOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return Num(static_cast<unsigned long long>(r.left)) + L"," +
         Num(static_cast<unsigned long long>(r.top)) + L"," +
         Num(static_cast<unsigned long long>(r.right)) + L"," +
         Num(static_cast<unsigned long long>(r.bottom));
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> found;
  // The lambda captures nothing, as a Windows callback must, so the vector travels through the
  // LPARAM. Returning TRUE keeps the enumeration going.
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> found;
  // Reaches nested descendants too, not just direct children.
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

namespace {

LRESULT CALLBACK EditorFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The keys go to the text, as in any editor.
  if (message == WM_SETFOCUS) {
    // The frame can get the focus while it is being created, before its edit control exists; the
    // message then takes the default path.
    if (HWND edit = GetWindow(window, GW_CHILD)) {
      SetFocus(edit);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool OpenEditorWindow(EditorWindow& editor, const wchar_t* title, int offset,
                      const std::wstring& text, Reply& reply) {
  const HINSTANCE module = standins::RegisterWindowClass(L"E2EStandInEditor", EditorFrameProc);
  editor.frame = CreateWindowExW(0, L"E2EStandInEditor", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 offset, offset, 500, 200, nullptr, nullptr, module, nullptr);
  if (editor.frame != nullptr) {
    editor.edit = CreateWindowExW(0, L"Edit", text.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 460,
                                  30, editor.frame, nullptr, module, nullptr);
  }
  // One test covers both failures, as the edit is only created inside a frame. It relies on
  // editor.edit being null on entry.
  if (editor.edit != nullptr) return true;
  // The error code is read before the cleanup, whose own calls could replace it.
  reply.Fail(L"CreateWindowExW failed, error " + Num(GetLastError()));
  CloseEditorWindow(editor);
  return false;
}

void CloseEditorWindow(EditorWindow& editor) {
  // Destroying the frame destroys its child edit as well. The reset below makes a second call do
  // nothing.
  if (editor.frame != nullptr) DestroyWindow(editor.frame);
  editor = EditorWindow{};
}

void SelectAndBringToFront(const EditorWindow& editor, const std::wstring& start,
                           const std::wstring& end, Reply& reply) {
  // Positions are decimal, counted from 0, with the end excluded: 2 and 5 select three characters.
  SendMessageW(editor.edit, EM_SETSEL, wcstoul(start.c_str(), nullptr, 10),
               wcstoul(end.c_str(), nullptr, 10));
  // Windows may refuse or delay the change of foreground, so it is asked for up to 50 times, 20 ms
  // apart, about one second in all.
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != editor.frame; ++attempt) {
    SetForegroundWindow(editor.frame);
    Sleep(20);
  }
  SetFocus(editor.edit);
  // Read afresh after the loop, so the reply tells 1 or 0 for the real outcome; giving up is
  // reported here, not treated as a failure.
  reply.Add(L"foreground", Num(GetForegroundWindow() == editor.frame ? 1 : 0));
}

}  // namespace e2e
