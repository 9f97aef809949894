// e2e_helper: SciTE, built from Debian's source package (scripts/build-scite.sh), whose
// editor is Scintilla's: its text in UTF-8, the selection, the foreground. Scintilla's
// messages that carry text take a pointer into SciTE's own memory: the text goes through
// a block allocated there (Scintilla reads WM_SETTEXT's text as bytes, whatever Windows
// carried across).

#include "e2e_helper.h"

namespace e2e {

namespace {

// Scintilla's messages, as its documentation numbers them.
constexpr UINT kSciSetCodePage = 2037;
constexpr UINT kSciGetCurrentPos = 2008;
constexpr UINT kSciGetAnchor = 2009;
constexpr UINT kSciSetSel = 2160;
constexpr UINT kSciEmptyUndoBuffer = 2175;
constexpr UINT kSciGetText = 2182;
constexpr UINT kSciSetText = 2181;
constexpr UINT kSciGetLength = 2006;

struct SciteWindows {
  HWND main = nullptr;
  HWND editor = nullptr;
};

// SciTE's main window, and its first Scintilla child: the editing pane (the output pane
// comes after it).
SciteWindows FindScite() {
  SciteWindows found;
  found.main = FindWindowW(L"SciTEWindow", nullptr);
  if (found.main == nullptr) return found;
  for (HWND child : ChildWindows(found.main)) {
    if (ClassOf(child) == L"Scintilla") {
      found.editor = child;
      break;
    }
  }
  return found;
}

LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 3000, &result);
  return static_cast<LRESULT>(result);
}

HWND SciteEditor(Reply& reply) {
  const SciteWindows scite = FindScite();
  if (scite.editor == nullptr) reply.Fail(L"no SciTE editor window");
  return scite.editor;
}

// A byte position in the editor's UTF-8 text as a position in UTF-16 code units.
size_t UnitsBefore(const std::wstring& text, LRESULT bytes) {
  size_t units = 0;
  LRESULT counted = 0;
  while (units < text.size() && counted < bytes) {
    const wchar_t unit = text[units];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      counted += 4;
      units += 2;
      continue;
    }
    counted += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    ++units;
  }
  return units;
}

// A block of memory in SciTE's process, freed when it goes out of scope.
class RemoteBlock {
 public:
  RemoteBlock(HWND window, SIZE_T size) : size_(size) {
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                           ProcessOf(window));
    if (process_ != nullptr)
      base_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (base_ != nullptr) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;
  bool Ok() const { return base_ != nullptr; }
  LPARAM Address() const { return reinterpret_cast<LPARAM>(base_); }
  bool Write(const void* data, SIZE_T bytes) {
    SIZE_T done = 0;
    return bytes <= size_ && WriteProcessMemory(process_, base_, data, bytes, &done) &&
           done == bytes;
  }
  bool Read(void* data, SIZE_T bytes) {
    SIZE_T done = 0;
    return bytes <= size_ && ReadProcessMemory(process_, base_, data, bytes, &done) &&
           done == bytes;
  }

 private:
  HANDLE process_ = nullptr;
  void* base_ = nullptr;
  SIZE_T size_;
};

bool SetEditorText(HWND editor, const std::wstring& text) {
  const std::string bytes = ToUtf8(text);
  RemoteBlock block(editor, bytes.size() + 1);
  if (!block.Ok() || !block.Write(bytes.c_str(), bytes.size() + 1)) return false;
  Send(editor, kSciSetText, 0, block.Address());
  return true;
}

std::wstring EditorText(HWND editor) {
  const auto length = static_cast<SIZE_T>(Send(editor, kSciGetLength, 0, 0));
  RemoteBlock block(editor, length + 1);
  std::string bytes(length + 1, '\0');
  if (!block.Ok()) return L"";
  Send(editor, kSciGetText, length + 1, block.Address());
  if (!block.Read(bytes.data(), length + 1)) return L"";
  bytes.resize(length);
  return FromUtf8(bytes);
}

LRESULT BytesBefore(const std::wstring& text, size_t units) {
  return static_cast<LRESULT>(ToUtf8(text.substr(0, units)).size());
}

}  // namespace

// scite TIMEOUT_MS: waits for SciTE's window.
void CmdScite(const Args& args, Reply& reply) {
  const DWORD timeout =
      args.size() > 1 ? static_cast<DWORD>(wcstoul(args[1].c_str(), nullptr, 10)) : 0;
  const DWORD start = GetTickCount();
  SciteWindows scite = FindScite();
  while (scite.editor == nullptr) {
    if (GetTickCount() - start >= timeout) {
      reply.Fail(L"no SciTE window");
      return;
    }
    PumpMessages();
    Sleep(20);
    scite = FindScite();
  }
  reply.Add(L"main", Hwnd(scite.main));
  reply.Add(L"editor", Hwnd(scite.editor));
  reply.Add(L"pid", Num(ProcessOf(scite.main)));
}

// scitesettext TEXT ANCHOR CARET: the text in UTF-8, the selection (in code units), SciTE
// in front.
void CmdSciteSetText(const Args& args, Reply& reply) {
  const HWND editor = SciteEditor(reply);
  if (editor == nullptr) return;
  if (args.size() < 4) {
    reply.Fail(L"scitesettext TEXT ANCHOR CARET");
    return;
  }
  const std::wstring& text = args[1];
  const size_t anchor = wcstoul(args[2].c_str(), nullptr, 10);
  const size_t caret = wcstoul(args[3].c_str(), nullptr, 10);
  // SciTE sets its own code page (0 without properties) once it has started.
  Send(editor, kSciSetCodePage, 65001, 0);
  if (!SetEditorText(editor, text)) {
    reply.Fail(L"no memory in SciTE's process for the text");
    return;
  }
  Send(editor, kSciEmptyUndoBuffer, 0, 0);
  Send(editor, kSciSetSel, static_cast<WPARAM>(BytesBefore(text, anchor)),
       BytesBefore(text, caret));
  const HWND main = FindScite().main;
  SetForegroundWindow(main);
  SetFocus(editor);
  reply.Add(L"foreground", Num(GetForegroundWindow() == main ? 1 : 0));
}

// sciteget: the text, and the selection's anchor and caret in code units.
void CmdSciteGet(const Args&, Reply& reply) {
  const HWND editor = SciteEditor(reply);
  if (editor == nullptr) return;
  const std::wstring text = EditorText(editor);
  reply.Add(L"text", text);
  reply.Add(L"anchor", Num(UnitsBefore(text, Send(editor, kSciGetAnchor, 0, 0))));
  reply.Add(L"caret", Num(UnitsBefore(text, Send(editor, kSciGetCurrentPos, 0, 0))));
}

// scitewatch TIMEOUT_MS QUIET_MS: times one cycle in SciTE as `watch` does in notepad: from
// the H key going down to the editor's text changing (the paste) and to the clipboard's
// last change (the restore), reading the text every two milliseconds.
void CmdSciteWatch(const Args& args, Reply& reply) {
  const HWND editor = SciteEditor(reply);
  if (editor == nullptr) return;
  if (args.size() < 3) {
    reply.Fail(L"scitewatch TIMEOUT_MS QUIET_MS");
    return;
  }
  const double timeout = wcstod(args[1].c_str(), nullptr);
  const double quiet = wcstod(args[2].c_str(), nullptr);
  const double start = NowMs();
  const std::wstring original = EditorText(editor);
  DWORD seq = GetClipboardSequenceNumber();
  double key_down = -1;
  double paste = -1;
  double last_change = -1;
  if (!ArmKeyDownWatch()) {
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  timeBeginPeriod(1);
  double next_read = 0;
  for (;;) {
    PumpMessages();
    const double t = NowMs() - start;
    if (key_down < 0 && g_h_key_down >= 0) key_down = g_h_key_down - start;
    const DWORD current = GetClipboardSequenceNumber();
    if (current != seq) {
      seq = current;
      last_change = t;
    }
    if (paste < 0 && t >= next_read) {
      if (EditorText(editor) != original) paste = t;
      next_read = t + 2;
    }
    if (paste >= 0 && t - (last_change > paste ? last_change : paste) >= quiet) break;
    if (t >= timeout) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  timeEndPeriod(1);
  DisarmKeyDownWatch();
  reply.Add(L"keydown", std::to_wstring(key_down));
  reply.Add(L"paste", std::to_wstring(paste));
  reply.Add(L"restore", std::to_wstring(last_change));
  reply.Add(L"text", EditorText(editor));
  AddWatchedSteps(start, reply);
}

}  // namespace e2e
