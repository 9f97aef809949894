// The word before the caret in right-to-left text, as the kit checks it: one press of the
// hotkey with nothing selected, and a report of which word changed (the one before the
// caret in the text's order, the one after it, none), since which way the arrow keys move
// there is the platform's and the control's.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "contract/contract_support.h"
#include "kit/kit_support.h"
// After windows.h (kit_support.h).
#include <oleauto.h>
#include <shlobj.h>

namespace kit {

using contract::LastErrorText;

// Lines of a chat box, each a <p>: the caret in the last line, the row's caret counted in it.
const WordRow kParagraphRows[2] = {
    {"a word at the start of the last <p> line", L"first\nakuo", 4,
     L"first\n\u05E9\u05DC\u05D5\u05DD", nullptr},
    {"a Hebrew word after the <p> line break",
     L"\u05E9\u05DC\u05D5\u05DD\n\u05D9\u05E7\u05DA\u05DA\u05DD", 5,
     L"\u05E9\u05DC\u05D5\u05DD\nhello", nullptr},
};

const WordRow kRightToLeftRows[2] = {
    {"the caret at the paragraph's end", L"\u05E9\u05DC\u05D5\u05DD akuo", 9,
     L"\u05E9\u05DC\u05D5\u05DD \u05E9\u05DC\u05D5\u05DD", nullptr},
    {"the caret in the middle, after akuo", L"ok akuo \u05E2\u05D5\u05DC\u05DD", 7,
     L"ok \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", L"ok akuo guko"},
};

namespace {

// Compares whole texts, not words, so a conversion that also touches a neighbouring word or a
// space falls through to the last answer.
const char* WhichWord(const WordRow& row, const std::wstring& after) {
  if (after == row.before_converted) return "the word before the caret was converted";
  // The null check must come first: comparing a std::wstring with a null pointer is undefined.
  if (row.after_converted != nullptr && after == row.after_converted)
    return "the word AFTER the caret was converted";
  if (after == row.text) return "nothing was converted";
  return "the text changed otherwise";
}

// Presses the hotkey and waits for the cycle as RunCycle does: it is over when the text
// reads `expected` and the clipboard has been quiet for 600 ms, or after 6 s.
std::wstring PressAndWait(const std::function<std::wstring()>& text_now,
                          const std::wstring& expected, bool pump) {
  // Read before the press, so that even a clipboard change made at once is seen as a change.
  DWORD sequence = GetClipboardSequenceNumber();
  LARGE_INTEGER last_change = PressHotkey(Hands::kAltFirst);
  // Without this flag, a text that reads `expected` from the start would end the wait after 600 ms
  // of silence, before anything was copied. Excel's rows are such a case.
  bool changed = false;
  const ULONGLONG deadline = GetTickCount64() + 6000;
  for (;;) {
    // A window of this thread gets its messages only while they are pumped here; another program's
    // window has its own loop, so sleeping is enough.
    if (pump) {
      Pump(1);
    } else {
      Sleep(1);
    }
    const DWORD now_sequence = GetClipboardSequenceNumber();
    // Each change starts the quiet time anew: with changes 200 ms and 900 ms after the press, the
    // wait can end no sooner than 1500 ms after it.
    if (now_sequence != sequence) {
      sequence = now_sequence;
      last_change = Now();
      changed = true;
    }
    // text_now() stands last so that it runs only once the clipboard is quiet. It may be a call
    // into another program, which would otherwise be made about every millisecond while the cycle
    // is at work.
    if (ElapsedMs(last_change, Now()) > 600 && changed && text_now() == expected) break;
    // Running out of time is no failure here: the text is returned as it stands and the caller's
    // comparison decides.
    if (GetTickCount64() > deadline) break;
  }
  if (pump) Pump(20);
  return text_now();
}

// Call it only after PressAndWait has returned, since it opens the clipboard. Both checks are
// EXPECTs, so a wrong word and a lost clipboard text are reported together.
void ExpectTheWordBefore(const char* where, const WordRow& row, const std::wstring& after) {
  std::printf("[ WORD     ] %s, %s: %s\n", where, row.name, WhichWord(row, after));
  EXPECT_EQ(Utf8(after), Utf8(row.before_converted))
      << where << ", " << row.name << ": " << WhichWord(row, after) << "; the text is "
      << Quoted(after) << " - a user of this PC typing right to left would see the wrong word "
      << "change, or none";
  const ClipboardRead clipboard = ReadClipboard();
  EXPECT_TRUE(clipboard.has_text && clipboard.text == kUsersClipboardText)
      << where << ", " << row.name << ": the user's clipboard text did not come back";
}

// Adds the failure itself, so a caller that gets false only has to stop, without a second report.
bool PlaceUsersText() {
  std::string why;
  if (PlaceClipboardText(kUsersClipboardText, why)) return true;
  ADD_FAILURE() << "the user's clipboard text could not be placed: " << why;
  return false;
}

}  // namespace

// The order matters: the text, the optional after_text step, the caret, the clipboard text, then
// the foreground and the focus, and the hotkey last. ASSERT, SKIP and plain returns all leave the
// function early, which is fine as it holds nothing that needs releasing.
void CheckTypedWord(const char* where, const Target& target, const WordRow& row,
                    const std::function<void()>& after_text) {
  // Both ends are the caret, so nothing is selected: the hotkey has to find the word by itself.
  if (!SetUpText(target, row.text, false, row.caret, row.caret)) {
    ADD_FAILURE() << where << " does not take the text " << Quoted(row.text);
    return;
  }
  if (after_text) after_text();
  DWORD_PTR ignored = 0;
  // SetUpText has already put the caret there, but after_text has run since; setting it again
  // keeps the row's position whatever that step did.
  SendMessageTimeoutW(target.control, EM_SETSEL, row.caret, static_cast<LPARAM>(row.caret),
                      SMTO_ABORTIFHUNG, 1000, &ignored);
  if (!PlaceUsersText()) return;
  const Foreground foreground = BringToForeground(target.top);
  if (!foreground.ok) GTEST_SKIP() << foreground.step;
  // SetFocus works only on windows attached to this thread's input. For another program's control
  // it does nothing, and the focus stays where that program has it.
  SetFocus(target.control);
  const std::wstring after =
      PressAndWait([&target] { return TextOf(target); }, row.before_converted, target.ours);
  ExpectTheWordBefore(where, row, after);
}

// ---------------------------------------------------------------- Microsoft Edge

namespace {

// Gives "" when the folder is not known. The path is freed on failure too, as the shell function
// asks of its caller; freeing null is harmless.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// Tries the 32-bit program folder first, then the other one, and gives "" when neither holds the
// program; the caller takes that as not installed.
std::wstring EdgeProgram() {
  for (const KNOWNFOLDERID& id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
    const std::wstring path = KnownFolder(id) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  return L"";
}

// A page with one field, made from its address's fragment (kind, dir, text, caret): the
// field has the focus and the caret, and the page's title carries the field's text,
// percent-encoded, after "nuvrel-kit:", from the start and after every change.
constexpr char kPage[] = R"(<!doctype html>
<meta charset="utf-8"><title>nuvrel-kit:</title>
<body style="font-size:20px"><script>
const q = new URLSearchParams(location.hash.slice(1));
const textarea = q.get("kind") === "textarea", lines = q.get("kind") === "p";
const field = document.createElement(textarea ? "textarea" : "div");
const text = q.get("text"), caret = Number(q.get("caret"));
if (textarea) field.value = text; else { field.contentEditable = "true"; field.textContent = text; }
if (lines) {
  field.textContent = "";
  for (const line of text.split("\n")) {
    const p = document.createElement("p");
    p.textContent = line;
    field.appendChild(p);
  }
}
field.dir = q.get("dir");
field.style.cssText = "width:400px;height:80px;border:1px solid";
document.body.appendChild(field);
field.focus();
if (textarea) {
  field.setSelectionRange(caret, caret);
} else {
  const range = document.createRange();
  range.setStart(lines ? field.lastChild.firstChild : field.firstChild, caret);
  range.collapse(true);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}
const report = () => {
  const now = textarea ? field.value
      : lines ? Array.from(field.children, (p) => p.textContent).join("\n") : field.textContent;
  document.title = "nuvrel-kit:" + encodeURIComponent(now);
};
field.addEventListener("input", report);
report();
</script>
)";

// Works on UTF-8 bytes, as the page's URLSearchParams expects: U+05E9 is the bytes D7 A9 and
// becomes "%D7%A9", a space "%20", a line break "%0A". Encoding all but letters and digits also
// keeps "&", "#" and quotation marks from cutting the address or the command line short.
std::string PercentEncoded(const std::wstring& text) {
  std::string encoded;
  for (const char unit : Utf8(text)) {
    // Where char is signed, a byte such as D7 is negative: isalnum would be undefined for it, and
    // %02X would print FFFFFFD7.
    const auto byte = static_cast<unsigned char>(unit);
    if (std::isalnum(byte) != 0) {
      encoded += unit;
    } else {
      // Room for "%", two digits and the closing null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    }
  }
  return encoded;
}

// The way back from the page's title: the bytes are gathered first and turned from UTF-8 only at
// the end, because one letter spans several escapes. "%D7%A9" gives D7 A9, then U+05E9. Empty
// input gives zero units and an empty string.
std::wstring PercentDecoded(const std::wstring& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two more characters after the "%"; an escape cut off at the end of a title is copied
    // as it stands.
    if (text[i] == L'%' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::wcstoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      bytes += static_cast<char>(text[i]);
    }
  }
  // The first call only counts the UTF-16 units, the second fills a string of just that size.
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring decoded(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), decoded.data(),
                      units);
  return decoded;
}

// What one search for the page found: a null window and an empty text when no window carries the
// mark. The handle is only borrowed and may go stale once the window closes.
struct EdgeWindow {
  HWND window = nullptr;
  std::wstring text;
};

// Called by EnumWindows for each top-level window: TRUE goes on to the next, FALSE ends the
// search, so the first visible window with the mark wins.
BOOL CALLBACK FindPage(HWND window, LPARAM found) {
  // A Hebrew letter takes six characters in the title, so 1023 characters less the 11 of the mark
  // hold about 168 such letters. A longer text would be cut and could not equal the row's.
  WCHAR title[1024] = {};
  if (!IsWindowVisible(window) || GetWindowTextW(window, title, 1024) == 0) return TRUE;
  const wchar_t* mark = std::wcsstr(title, L"nuvrel-kit:");
  if (mark == nullptr) return TRUE;
  std::wstring encoded = mark + std::wcslen(L"nuvrel-kit:");
  // encodeURIComponent writes a space as "%20", so a plain space can only start something added
  // behind the page's title. With no space, find gives npos and the whole rest is kept.
  encoded = encoded.substr(0, encoded.find(L' '));
  auto* edge = reinterpret_cast<EdgeWindow*>(found);
  edge->window = window;
  edge->text = PercentDecoded(encoded);
  return FALSE;
}

// Searches all windows anew on each call, so it serves both to wait for the page and to read its
// present text. EnumWindows's result is ignored because it is also FALSE when the callback stops
// at a match.
EdgeWindow FindEdgePage() {
  EdgeWindow edge;
  EnumWindows(FindPage, reinterpret_cast<LPARAM>(&edge));
  return edge;
}

}  // namespace

// Writes the page to a temporary file, starts Edge on it with the row in the address, waits until
// the title shows the row's text, presses the hotkey and reads the result from the title again.
// Once the browser runs, failures are only recorded, with ADD_FAILURE or EXPECT, so that control
// reaches the closing steps at the end.
void CheckTypedWordInEdge(const wchar_t* kind, const wchar_t* dir, const WordRow& row,
                          bool under_wine) {
  const std::string where = "Edge, a " + Utf8(kind) + " with dir=" + Utf8(dir);
  const std::wstring program = EdgeProgram();
  if (program.empty()) {
    // The release check under Wine counts a skip as a failure: there the row only notes it.
    if (under_wine) {
      std::printf("[ NOTE     ] %s: Microsoft Edge is not installed\n", where.c_str());
      return;
    }
    GTEST_SKIP() << "Microsoft Edge is not installed: " << where << " is not checked";
  }
  WCHAR temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring page = std::wstring(temp) + L"nuvrel-kit-typed-word.html";
  // With a profile folder of its own Edge starts as a separate instance. With the user's profile,
  // a browser already open would take over the page and the process started here would end at
  // once.
  const std::wstring profile = std::wstring(temp) + L"nuvrel-kit-edge";
  const HANDLE file = CreateFileW(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // The size less one leaves out the string's closing null, which is no part of the page.
  const bool saved = file != INVALID_HANDLE_VALUE &&
                     WriteFile(file, kPage, sizeof kPage - 1, &written, nullptr) &&
                     written == sizeof kPage - 1;
  // The file was opened without sharing, so the browser could not read it while this handle is
  // open.
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  ASSERT_TRUE(saved) << "the page " << Utf8(page) << " could not be written, " << LastErrorText();
  std::wstring address = L"file:///" + page + L"#kind=" + kind + L"&dir=" + dir + L"&caret=" +
                         std::to_wstring(row.caret) + L"&text=";
  // The encoded text is pure ASCII, so widening it byte by byte changes nothing.
  for (const char byte : PercentEncoded(row.text)) address += static_cast<wchar_t>(byte);
  std::wstring command = L"\"" + program + L"\" --user-data-dir=\"" + profile +
                         L"\" --no-first-run --no-default-browser-check --app=\"" + address + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the string's own writable buffer and not
  // a constant.
  ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << "Microsoft Edge does not start, " << LastErrorText();
  EdgeWindow edge;
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while ((edge = FindEdgePage()).text != row.text && GetTickCount64() < deadline) Sleep(50);
  // PlaceUsersText is tried only once the page shows the text. It reports its own failure, and the
  // else branch therefore tests the text again, so that a clipboard failure is not reported as a
  // page that did not come up.
  if (edge.text == row.text && PlaceUsersText()) {
    const Foreground foreground = BringToForeground(edge.window);
    if (foreground.ok) {
      Sleep(300);
      // No control is read here: the page rewrites its title on each input event, and the title is
      // the only way the text comes back.
      const std::wstring after =
          PressAndWait([] { return FindEdgePage().text; }, row.before_converted, false);
      ExpectTheWordBefore(where.c_str(), row, after);
    } else {
      ADD_FAILURE() << where << ": Edge's window did not come to the front: " << foreground.step;
    }
  } else if (edge.text != row.text) {
    ADD_FAILURE() << where << ": the page did not come up with its text within 20 s";
  }
  // The window may be set though the text was wrong, so it is closed in that case too. Posting
  // does not wait for the browser's answer.
  if (edge.window != nullptr) PostMessageW(edge.window, WM_CLOSE, 0, 0);
  // Gives Edge 5 s to close by itself before its process is ended by force, so that it does not go
  // on holding the profile folder the next row uses.
  if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// ---------------------------------------------------------------- Microsoft Word

namespace {

// Word's object model, late bound: a property got or put, or a method called, by name.
HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD kind, VARIANT* result,
               std::initializer_list<VARIANT> arguments = {}) {
  // Done before the first return, so that a caller may test and clear the result even when the
  // call fails.
  if (result != nullptr) VariantInit(result);
  // A null object fails like any other call, so calls can be chained without a check after each: a
  // step that gave null makes the later ones fail as well.
  if (object == nullptr) return E_POINTER;
  DISPID id = 0;
  auto* wide_name = const_cast<LPOLESTR>(name);
  HRESULT status = object->GetIDsOfNames(IID_NULL, &wide_name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(status)) return status;
  // Arguments go in the reverse order.
  std::vector<VARIANT> reversed(arguments.begin(), arguments.end());
  // COM wants the last argument first: {a, b, c} becomes {c, b, a} by one swap, the middle one
  // staying put. The copies are shallow, so a string in an argument still belongs to the caller,
  // who clears it afterwards.
  for (std::size_t i = 0; i < reversed.size() / 2; ++i)
    std::swap(reversed[i], reversed[reversed.size() - 1 - i]);
  DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  DISPID put = DISPID_PROPERTYPUT;
  // Automation passes a property's new value as an argument named DISPID_PROPERTYPUT; a put
  // without that name is refused as a rule.
  if (kind == DISPATCH_PROPERTYPUT) {
    parameters.rgdispidNamedArgs = &put;
    parameters.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, nullptr,
                        nullptr);
}

// Holds no memory, so it can be passed as a temporary and needs no VariantClear.
VARIANT Number(long value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_I4;
  variant.lVal = value;
  return variant;
}

// The object a property or a method gives, or null.
IDispatch* Object(IDispatch* object, const wchar_t* name, WORD kind,
                  std::initializer_list<VARIANT> arguments = {}) {
  VARIANT result;
  if (FAILED(Invoke(object, name, kind, &result, arguments)) || result.vt != VT_DISPATCH) {
    VariantClear(&result);
    return nullptr;
  }
  // The reference that came in the result passes to the caller, who has to release it; the variant
  // is therefore not cleared on this path.
  return result.pdispVal;
}

// Null entries are skipped, so a caller can list whatever it tried to get, whether or not it got
// it.
void ReleaseAll(std::initializer_list<IDispatch*> objects) {
  for (IDispatch* object : objects) {
    if (object != nullptr) object->Release();
  }
}

// The document's text, without the final paragraph's mark ('\r' in Word's text).
std::wstring DocumentText(IDispatch* document) {
  IDispatch* content = Object(document, L"Content", DISPATCH_PROPERTYGET);
  VARIANT text;
  std::wstring read;
  // A null content, a failed call or another type leaves the text empty. The length comes from the
  // BSTR itself, so a null character inside the text does not cut it short.
  if (SUCCEEDED(Invoke(content, L"Text", DISPATCH_PROPERTYGET, &text)) && text.vt == VT_BSTR &&
      text.bstrVal != nullptr)
    read.assign(text.bstrVal, SysStringLen(text.bstrVal));
  VariantClear(&text);
  ReleaseAll({content});
  while (!read.empty() && (read.back() == L'\r' || read.back() == L'\n')) read.pop_back();
  return read;
}

}  // namespace

// Drives Word through its object model to set up the text and to read it back, while the hotkey
// goes to its window as real key presses. Failures after Word has started are recorded without
// returning, so that the document is closed, Word quits and the references are released.
void CheckTypedWordInWord(const WordRow& row, bool under_wine) {
  const std::string where = "Word, a right-to-left Hebrew paragraph";
  CLSID word_class{};
  if (FAILED(CLSIDFromProgID(L"Word.Application", &word_class))) {
    // As Edge's rows: under Wine a note, since the release check counts a skip as a failure.
    if (under_wine) {
      std::printf("[ NOTE     ] %s, %s: Microsoft Word is not installed\n", where.c_str(),
                  row.name);
      return;
    }
    GTEST_SKIP() << "Microsoft Word is not installed: " << where << " is not checked";
  }
  // The result is kept because CoUninitialize is owed only for a success, S_FALSE included. If the
  // thread already runs in another COM mode the call fails, and COM must then not be closed here.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDispatch* word = nullptr;
  const HRESULT created = CoCreateInstance(word_class, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                           reinterpret_cast<void**>(&word));
  IDispatch* documents = nullptr;
  IDispatch* document = nullptr;
  if (FAILED(created)) {
    ADD_FAILURE() << where << ": Word does not start, HRESULT 0x" << std::hex
                  << static_cast<unsigned long>(created);
  } else {
    VARIANT visible;
    VariantInit(&visible);
    visible.vt = VT_BOOL;
    visible.boolVal = VARIANT_TRUE;
    // Word starts hidden when it is created this way, and a hidden window could not take the keys.
    Invoke(word, L"Visible", DISPATCH_PROPERTYPUT, nullptr, {visible});
    documents = Object(word, L"Documents", DISPATCH_PROPERTYGET);
    document = Object(documents, L"Add", DISPATCH_METHOD);
  }
  if (document != nullptr) {
    IDispatch* content = Object(document, L"Content", DISPATCH_PROPERTYGET);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(row.text);
    Invoke(content, L"Text", DISPATCH_PROPERTYPUT, nullptr, {text});
    VariantClear(&text);
    // wdReadingOrderRtl (0): the paragraph runs right to left, as a Hebrew user's does.
    IDispatch* paragraphs = Object(document, L"Paragraphs", DISPATCH_PROPERTYGET);
    // Word counts its collections from 1, so this is the first paragraph.
    IDispatch* paragraph = Object(paragraphs, L"Item", DISPATCH_METHOD, {Number(1)});
    Invoke(paragraph, L"ReadingOrder", DISPATCH_PROPERTYPUT, nullptr, {Number(0)});
    const long caret = static_cast<long>(row.caret);
    // A range whose start and end are equal selects nothing and becomes a bare caret. Offsets
    // count from 0: with a 9-character text, 9 lies just before the paragraph's closing mark.
    IDispatch* range = Object(document, L"Range", DISPATCH_METHOD, {Number(caret), Number(caret)});
    Invoke(range, L"Select", DISPATCH_METHOD, nullptr);
    ReleaseAll({range, paragraph, paragraphs, content});
    const HWND window = FindWindowW(L"OpusApp", nullptr);
    // Read back before any key is sent, as a document that differs already would make the row's
    // result mean nothing.
    if (DocumentText(document) != row.text) {
      ADD_FAILURE() << where << ": Word's document does not read " << Quoted(row.text) << " but "
                    << Quoted(DocumentText(document));
    } else if (window == nullptr) {
      ADD_FAILURE() << where << ": Word's window (OpusApp) is not found";
    } else if (PlaceUsersText()) {
      const Foreground foreground = BringToForeground(window);
      if (foreground.ok) {
        Sleep(500);
        // Word runs in its own process with its own message loop, so nothing is pumped for it.
        const std::wstring after = PressAndWait([document] { return DocumentText(document); },
                                                row.before_converted, false);
        ExpectTheWordBefore(where.c_str(), row, after);
      } else {
        ADD_FAILURE() << where << ": Word's window did not come to the front: " << foreground.step;
      }
    }
    // wdDoNotSaveChanges (0).
    Invoke(document, L"Close", DISPATCH_METHOD, nullptr, {Number(0)});
  }
  // Runs even if no document was made, since Word itself was started; the argument is again the
  // one for not saving.
  if (word != nullptr) Invoke(word, L"Quit", DISPATCH_METHOD, nullptr, {Number(0)});
  // Must come before CoUninitialize, after which these pointers may no longer be used.
  ReleaseAll({document, documents, word});
  if (SUCCEEDED(com)) CoUninitialize();
}

// ---------------------------------------------------------------- Microsoft Excel

namespace {

// The formulas of the active sheet's cells `address` (one cell, or a row of them), or "".
std::wstring FormulasOf(IDispatch* sheet, const wchar_t* address) {
  VARIANT where;
  VariantInit(&where);
  where.vt = VT_BSTR;
  where.bstrVal = SysAllocString(address);
  IDispatch* range = Object(sheet, L"Range", DISPATCH_PROPERTYGET, {where});
  // The call has been made and the string is still ours, so it is freed here, once.
  VariantClear(&where);
  std::wstring formulas;
  IDispatch* cells = Object(range, L"Cells", DISPATCH_PROPERTYGET);
  VARIANT count;
  // A refused call counts as 0 cells and ends in "". CheckCellsInExcel relies on this to tell that
  // the sheet does not answer yet.
  const long total =
      SUCCEEDED(Invoke(range, L"Count", DISPATCH_PROPERTYGET, &count)) && count.vt == VT_I4
          ? count.lVal
          : 0;
  // Cells are counted from 1. For A1:C1 as filled below the result is =1+2.14|=12/5|="akuo", with
  // the bar put before each cell but the first.
  for (long i = 1; i <= total; ++i) {
    IDispatch* cell = Object(cells, L"Item", DISPATCH_PROPERTYGET, {Number(i)});
    VARIANT formula;
    if (SUCCEEDED(Invoke(cell, L"Formula", DISPATCH_PROPERTYGET, &formula)) &&
        formula.vt == VT_BSTR && formula.bstrVal != nullptr)
      formulas += (i == 1 ? L"" : L"|") + std::wstring(formula.bstrVal);
    VariantClear(&formula);
    ReleaseAll({cell});
  }
  ReleaseAll({cells, range});
  return formulas;
}

// Formula takes the English notation whatever the PC's regional settings, so the point in 2.14 and
// the slash read the same everywhere. A failed put is not reported here; it shows when the
// formulas are read back.
void PutFormula(IDispatch* sheet, const wchar_t* address, const wchar_t* formula) {
  VARIANT where;
  VariantInit(&where);
  where.vt = VT_BSTR;
  where.bstrVal = SysAllocString(address);
  IDispatch* range = Object(sheet, L"Range", DISPATCH_PROPERTYGET, {where});
  VariantClear(&where);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(formula);
  Invoke(range, L"Formula", DISPATCH_PROPERTYPUT, nullptr, {value});
  VariantClear(&value);
  ReleaseAll({range});
}

void SelectCells(IDispatch* sheet, const wchar_t* address) {
  VARIANT where;
  VariantInit(&where);
  where.vt = VT_BSTR;
  where.bstrVal = SysAllocString(address);
  IDispatch* range = Object(sheet, L"Range", DISPATCH_PROPERTYGET, {where});
  VariantClear(&where);
  Invoke(range, L"Select", DISPATCH_METHOD, nullptr);
  ReleaseAll({range});
}

// The virtual-key codes of letters equal their capital ASCII codes, so 'a' is sent as 0x41. Only
// letters and digits can be given, and the characters that arrive are those of the keyboard layout
// in force in the window.
void TypeKeys(const wchar_t* letters) {
  for (const wchar_t* letter = letters; *letter != 0; ++letter) {
    const auto key = static_cast<WORD>(std::towupper(*letter));
    Key(key, false);
    Key(key, true);
    Sleep(30);
  }
}

}  // namespace

// Checks that the hotkey leaves cells alone: the three formulas must read the same after each row,
// and an entry being typed must stay as typed. The workbook is shared by the rows, so a change
// made by one would show in the next as well.
void CheckCellsInExcel(bool under_wine) {
  CLSID excel_class{};
  if (FAILED(CLSIDFromProgID(L"Excel.Application", &excel_class))) {
    if (under_wine) {
      std::printf("[ NOTE     ] Excel's cells: Microsoft Excel is not installed\n");
      return;
    }
    GTEST_SKIP() << "Microsoft Excel is not installed: its cells are not checked";
  }
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDispatch* excel = nullptr;
  const HRESULT created = CoCreateInstance(excel_class, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                           reinterpret_cast<void**>(&excel));
  IDispatch* books = nullptr;
  IDispatch* book = nullptr;
  IDispatch* sheet = nullptr;
  if (FAILED(created)) {
    ADD_FAILURE() << "Excel does not start, HRESULT 0x" << std::hex
                  << static_cast<unsigned long>(created);
  } else {
    VARIANT visible;
    VariantInit(&visible);
    visible.vt = VT_BOOL;
    visible.boolVal = VARIANT_TRUE;
    Invoke(excel, L"Visible", DISPATCH_PROPERTYPUT, nullptr, {visible});
    books = Object(excel, L"Workbooks", DISPATCH_PROPERTYGET);
    book = Object(books, L"Add", DISPATCH_METHOD);
    sheet = Object(book, L"ActiveSheet", DISPATCH_PROPERTYGET);
  }
  const HWND window = FindWindowW(L"XLMAIN", nullptr);
  if (sheet != nullptr && window == nullptr)
    ADD_FAILURE() << "Excel's window (XLMAIN) is not found";
  if (sheet != nullptr && window != nullptr) {
    // The same three formulas as put into A1 to C1, in the form FormulasOf gives them; change both
    // together.
    const wchar_t* formulas = L"=1+2.14|=12/5|=\"akuo\"";
    PutFormula(sheet, L"A1", L"=1+2.14");
    PutFormula(sheet, L"B1", L"=12/5");
    PutFormula(sheet, L"C1", L"=\"akuo\"");
    struct Row {
      const char* name;
      const wchar_t* selected;
      bool typed_into;  // A2 is being typed into ("akuo"), the cell cursor there
    };
    const Row rows[] = {
        {"the cell cursor on a formula", L"A1", false},
        {"A1:C1 selected", L"A1:C1", false},
        {"A2 being typed into", L"A2", true},
    };
    for (const Row& row : rows) {
      SelectCells(sheet, row.selected);
      // A break and not a return, here and below, so that the workbook and Excel are still closed.
      if (!PlaceUsersText()) break;
      const Foreground foreground = BringToForeground(window);
      if (!foreground.ok) {
        ADD_FAILURE() << row.name
                      << ": Excel's window did not come to the front: " << foreground.step;
        break;
      }
      Sleep(500);
      // The letters open an entry in A2 and no Enter follows, so the hotkey comes in the middle of
      // it.
      if (row.typed_into) TypeKeys(L"akuo");
      // During an entry the object model refuses every call: the row reads the sheet
      // only once Enter has ended it.
      PressAndWait(
          [&] { return row.typed_into ? std::wstring(formulas) : FormulasOf(sheet, L"A1:C1"); },
          formulas, false);
      if (row.typed_into) {
        Key(VK_RETURN, false);
        Key(VK_RETURN, true);
      }
      // The sheet answers again once the entry has ended.
      std::wstring after;
      // An empty string means that the sheet refused the call or could not be read; it is asked
      // again every 50 ms for up to 5 s.
      for (const ULONGLONG deadline = GetTickCount64() + 5000;
           (after = FormulasOf(sheet, L"A1:C1")).empty() && GetTickCount64() < deadline;)
        Sleep(50);
      std::printf("[ CELLS    ] Excel, %s: %s\n", row.name, Utf8(after).c_str());
      EXPECT_EQ(Utf8(after), Utf8(formulas)) << "Excel, " << row.name << ": the formulas changed";
      if (row.typed_into) {
        // Neither converted nor wiped: the hotkey must leave the half-typed entry as it was.
        EXPECT_EQ(Utf8(FormulasOf(sheet, L"A2")), "akuo")
            << "Excel, " << row.name << ": the entry holds what was typed";
      }
      const ClipboardRead clipboard = ReadClipboard();
      EXPECT_TRUE(clipboard.has_text && clipboard.text == kUsersClipboardText)
          << "Excel, " << row.name << ": the user's clipboard text did not come back";
    }
  }
  // Closed without saving.
  VARIANT no;
  VariantInit(&no);
  no.vt = VT_BOOL;
  no.boolVal = VARIANT_FALSE;
  // The changed book is closed first, with the answer "do not save": Quit is called without
  // arguments and would otherwise stop at a question to the user.
  if (book != nullptr) Invoke(book, L"Close", DISPATCH_METHOD, nullptr, {no});
  if (excel != nullptr) Invoke(excel, L"Quit", DISPATCH_METHOD, nullptr);
  ReleaseAll({sheet, book, books, excel});
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace kit
