// What the conversion cycle relies on of the clipboard, global memory and synthetic
// input. The same tests run on the host against the simulation and, cross-compiled,
// under Wine against the real platform; where the two disagree the simulation is wrong.
// On a real desktop the clipboard text the tests find is put back when they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard/clipboard_text.h"
#include "clipboard/line_copy_mark.h"
#include "contract/contract_support.h"
#include "platform/windows_api.h"
#include "support/clipboard_writes.h"
#ifndef _WIN32
#include "platform/sim/sim_control.h"
#endif

namespace {

// The tests use the clipboard; the user's text on it comes back when they are over.
class ClipboardTextKept : public testing::Environment {
 public:
  void SetUp() override { kept_ = GetClipboardTextCopy(); }
  void TearDown() override {
    if (kept_ == nullptr) return;
    SetClipboardTextValue(kept_);
    std::free(kept_);
    kept_ = nullptr;
  }

 private:
  char16_t* kept_ = nullptr;
};

testing::Environment* const kClipboardTextKept =
    testing::AddGlobalTestEnvironment(new ClipboardTextKept);

HGLOBAL NewBlock(const void* bytes, SIZE_T size) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  void* locked = GlobalLock(block);
  if (locked != nullptr) std::memcpy(locked, bytes, size);
  GlobalUnlock(block);
  return block;
}

// Empties the clipboard and places the given text (with its terminator) as Unicode text.
void PlaceText(const std::u16string& text) {
  NUVREL_OPEN_CLIPBOARD("placing a text");
  EmptyClipboard();
  const HGLOBAL block = NewBlock(text.c_str(), (text.size() + 1) * sizeof(char16_t));
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  CloseClipboard();
}

// Reads the Unicode text block back: its bytes up to GlobalSize, as code units.
std::u16string ReadTextBlock(SIZE_T* size = nullptr) {
  std::u16string text;
  std::string why;
  if (!contract::OpenClipboardWithin(1000, why)) {
    ADD_FAILURE() << "reading the text back: " << why;
    return text;
  }
  const HANDLE block = GetClipboardData(CF_UNICODETEXT);
  EXPECT_NE(block, nullptr);
  if (block != nullptr) {
    const SIZE_T bytes = GlobalSize(block);
    if (size != nullptr) *size = bytes;
    const void* locked = GlobalLock(block);
    EXPECT_NE(locked, nullptr);
    if (locked != nullptr) {
      text.resize(bytes / sizeof(char16_t));
      std::memcpy(text.data(), locked, text.size() * sizeof(char16_t));
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}

TEST(ClipboardContract, SequenceNumberChangesExactlyWhenTheContentDoes) {
  PlaceText(u"start");
  const DWORD placed = GetClipboardSequenceNumber();

  NUVREL_OPEN_CLIPBOARD("opening to read");
  GetClipboardData(CF_UNICODETEXT);
  CloseClipboard();
  EXPECT_EQ(GetClipboardSequenceNumber(), placed) << "opening and reading is no change";

  NUVREL_OPEN_CLIPBOARD("opening to empty");
  EmptyClipboard();
  CloseClipboard();
  const DWORD emptied = GetClipboardSequenceNumber();
  EXPECT_NE(emptied, placed) << "emptying is a change";

  PlaceText(u"start");
  EXPECT_NE(GetClipboardSequenceNumber(), emptied) << "placing the same text again is a change";
}

TEST(ClipboardContract, TextBlockHoldsTheTextAndItsTerminator) {
  for (const std::u16string& text : {std::u16string(u"שלום \U0001F600\r\n"), std::u16string()}) {
    PlaceText(text);
    SIZE_T size = 0;
    const std::u16string block = ReadTextBlock(&size);
    EXPECT_GE(size, (text.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(std::u16string(block.c_str()), text);
    ASSERT_GT(block.size(), text.size());
    EXPECT_EQ(block[text.size()], 0) << "the block holds the terminator";
  }
}

TEST(ClipboardContract, MissingFormatGivesNull) {
  // A 1x1 bitmap: a 40-byte header and one 32-bit pixel.
  unsigned char picture[44] = {40};
  picture[4] = 1;    // width
  picture[8] = 1;    // height
  picture[12] = 1;   // planes
  picture[14] = 32;  // bits per pixel
  NUVREL_OPEN_CLIPBOARD("opening to place a picture");
  EmptyClipboard();
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "empty clipboard";
  EXPECT_NE(SetClipboardData(CF_DIB, NewBlock(picture, sizeof picture)), nullptr);
  CloseClipboard();

  NUVREL_OPEN_CLIPBOARD("opening to read the picture back");
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "a picture is not text";
  EXPECT_NE(GetClipboardData(CF_DIB), nullptr);
  CloseClipboard();
}

TEST(ClipboardContract, GlobalBlockIsAtLeastTheSizeAsked) {
  for (const SIZE_T size : {SIZE_T{2}, SIZE_T{14}, SIZE_T{1} << 20}) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(GlobalSize(block), size);
    EXPECT_NE(GlobalLock(block), nullptr);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

// Another program holding the clipboard open, until it goes out of scope or, given a
// number of milliseconds, for that long: on Windows a helper process of ours, on the host
// the simulation's other program.
class OtherProgramHoldingClipboard {
 public:
  explicit OtherProgramHoldingClipboard(DWORD hold_ms = 0) {
#ifdef _WIN32
    held_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardHeld");
    release_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardRelease");
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring holder(path, length);
    holder = holder.substr(0, holder.find_last_of(L'\\') + 1) + L"clipboard_holder.exe";
    std::wstring command = L"\"" + holder + L"\" " + std::to_wstring(hold_ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(holder.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      problem_ = "could not start clipboard_holder.exe beside the test program, " +
                 contract::LastErrorText();
    } else if (WaitForSingleObject(held_, 10000) != WAIT_OBJECT_0) {
      problem_ = "clipboard_holder.exe did not take the clipboard within 10 s";
    } else {
      holding_ = true;
    }
#else
    if (hold_ms == 0) sim::OtherProgramHoldsClipboard(true);
    holding_ = hold_ms == 0 || sim::OtherProgramHoldsClipboardFor(hold_ms);
    if (!holding_) problem_ = "the simulated other program could not take the clipboard";
#endif
  }

  ~OtherProgramHoldingClipboard() {
#ifdef _WIN32
    SetEvent(release_);
    if (process_.hProcess != nullptr) {
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(held_);
    CloseHandle(release_);
#else
    sim::OtherProgramHoldsClipboard(false);
#endif
  }

  bool holding() const { return holding_; }
  const std::string& problem() const { return problem_; }

 private:
  bool holding_ = false;
  std::string problem_;
#ifdef _WIN32
  HANDLE held_;
  HANDLE release_;
  PROCESS_INFORMATION process_{};
#endif
};

TEST(ClipboardContract, OpenFailsWhileAnotherProgramHoldsTheClipboardOpen) {
  {
    OtherProgramHoldingClipboard other;
    ASSERT_TRUE(other.holding()) << other.problem();
    if (OpenClipboard(nullptr)) {
      CloseClipboard();
      ADD_FAILURE() << "opened while another program holds it";
    }
  }
  std::string why;
  EXPECT_TRUE(contract::OpenClipboardWithin(1000, why))
      << "free again once the other program closed it: " << why;
  CloseClipboard();
}

// The program's own clipboard steps, opened with no owner window, place, read and empty
// Unicode text.
TEST(ClipboardContract, ProgramsStepsPlaceReadAndEmptyText) {
  const std::u16string text = u"akuo שלום \U0001F600\r\n";
  SetClipboardTextValue(text.c_str());
  char16_t* copy = GetClipboardTextCopy();
  ASSERT_NE(copy, nullptr) << "the text placed could not be read back; "
                           << contract::ClipboardHolder();
  EXPECT_EQ(std::u16string(copy), text);
  std::free(copy);
  ClearClipboard();
  EXPECT_EQ(GetClipboardTextCopy(), nullptr) << "the clipboard still holds text after emptying";
}

// Another program holds the clipboard for 200 ms and lets go: each of the program's
// clipboard steps waits it out and then succeeds.
TEST(ClipboardContract, ProgramsStepsSucceedAfterAnotherProgramsShortHold) {
  struct Step {
    const char* name;
    bool (*run)();  // true when the step reached the clipboard
  };
  const Step steps[] = {
      {"taking a copy of the text",
       [] {
         char16_t* copy = GetClipboardTextCopy();
         const bool reached = copy != nullptr && std::u16string(copy) == u"before the hold";
         std::free(copy);
         return reached;
       }},
      {"placing a text",
       [] {
         SetClipboardTextValue(u"placed after the hold");
         char16_t* copy = GetClipboardTextCopy();
         const bool reached = copy != nullptr && std::u16string(copy) == u"placed after the hold";
         std::free(copy);
         return reached;
       }},
      {"emptying",
       [] {
         ClearClipboard();
         return GetClipboardTextCopy() == nullptr;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    SetClipboardTextValue(u"before the hold");
    OtherProgramHoldingClipboard other(200);
    ASSERT_TRUE(other.holding()) << other.problem();
    if (OpenClipboard(nullptr)) {
      CloseClipboard();
      ADD_FAILURE() << "opened while another program holds it: the hold did not take";
    }
    EXPECT_TRUE(step.run()) << "the step did not reach the clipboard after a 200 ms hold; "
                            << contract::ClipboardHolder();
  }
}

// The marks that the program's text carries for clipboard histories, the cloud clipboard
// and viewers: any program that registers the same name gets the same format, and finds
// a DWORD 0 there.
TEST(ClipboardContract, ProgramsTextReadsBackWithItsFourMarks) {
  const std::u16string text = u"akuo שלום";
  SetClipboardTextValue(text.c_str());
  NUVREL_OPEN_CLIPBOARD("opening to read the marks");
  const HANDLE text_block = GetClipboardData(CF_UNICODETEXT);
  EXPECT_NE(text_block, nullptr) << "the text is not there";
  for (const WCHAR* name :
       {NUVREL_TEXT("ExcludeClipboardContentFromMonitorProcessing"),
        NUVREL_TEXT("CanIncludeInClipboardHistory"), NUVREL_TEXT("CanUploadToCloudClipboard"),
        NUVREL_TEXT("Clipboard Viewer Ignore")}) {
    std::string narrow;
    for (const WCHAR* unit = name; *unit != 0; ++unit) narrow += static_cast<char>(*unit);
    SCOPED_TRACE(narrow);
    SetLastError(0);
    const UINT format = RegisterClipboardFormatW(name);
    EXPECT_GE(format, 0xC000u) << "RegisterClipboardFormatW: " << contract::LastErrorText();
    WCHAR back[64] = {};
    EXPECT_EQ(GetClipboardFormatNameW(format, back, 64), static_cast<int>(narrow.size()));
    EXPECT_TRUE(std::equal(name, name + narrow.size() + 1, back)) << "the format's name";
    const HANDLE block = GetClipboardData(format);
    if (block == nullptr) {
      ADD_FAILURE() << "the mark is not on the clipboard, " << contract::LastErrorText();
      continue;
    }
    EXPECT_GE(GlobalSize(block), sizeof(DWORD));
    const void* locked = GlobalLock(block);
    EXPECT_NE(locked, nullptr) << contract::LastErrorText();
    if (locked != nullptr) {
      DWORD value = 1;
      std::memcpy(&value, locked, sizeof value);
      EXPECT_EQ(value, 0u);
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
}

// A hidden window of ours listening for clipboard changes, as clipboard histories do.
class ClipboardListener {
 public:
  ClipboardListener() {
    window_ = contract::NewTestWindow(NUVREL_TEXT("NuvrelContractListener"), Procedure,
                                      NUVREL_TEXT("listener"), 0);
    if (window_ == nullptr) {
      problem_ = "CreateWindowExW failed, " + contract::LastErrorText();
    } else if (!AddClipboardFormatListener(window_)) {
      problem_ = "AddClipboardFormatListener failed, " + contract::LastErrorText();
    }
    Updates() = 0;
  }
  ~ClipboardListener() {
    if (window_ == nullptr) return;
    RemoveClipboardFormatListener(window_);
    DestroyWindow(window_);
  }
  const std::string& problem() const { return problem_; }
  // WM_CLIPBOARDUPDATE messages handled so far.
  static int& Updates() {
    static int updates = 0;
    return updates;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLIPBOARDUPDATE) ++Updates();
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
  std::string problem_;
};

// Before each keystroke the program waits for a free clipboard by opening and closing it:
// that must be no change to anyone, or every history would record one and every viewer
// would come to read it.
TEST(ClipboardContract, OpeningAndClosingWithoutChangeTellsNoListener) {
  ClipboardListener listener;
  ASSERT_TRUE(listener.problem().empty()) << listener.problem();
  SetClipboardTextValue(u"listened to");
  contract::PumpMessagesFor(300);
  ASSERT_GE(ClipboardListener::Updates(), 1)
      << "the listener was not told of a text placed: the check below would prove nothing";

  ClipboardListener::Updates() = 0;
  const DWORD sequence = GetClipboardSequenceNumber();
  for (int check = 0; check < 3; ++check) EXPECT_TRUE(WaitForFreeClipboard()) << "check " << check;
  NUVREL_OPEN_CLIPBOARD("opening and closing by hand");
  CloseClipboard();
  contract::PumpMessagesFor(300);
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "opening and closing changed the number";
  EXPECT_EQ(ClipboardListener::Updates(), 0) << "the listener was told of a change";
}

// An editor's line copy is its text with a registered mark beside it. The program asks
// for the mark without opening the clipboard: it reads back with the text it was placed
// with, and a text placed alone, or the program's own text, carries none.
TEST(ClipboardContract, TextPlacedWithARegisteredMarkReadsBackWithIt) {
  for (const WCHAR* name : {NUVREL_TEXT("MSDEVLineSelect"),
                            NUVREL_TEXT("VisualStudioEditorOperationsLineCutCopyClipboardTag")}) {
    std::string narrow;
    for (const WCHAR* unit = name; *unit != 0; ++unit) narrow += static_cast<char>(*unit);
    SCOPED_TRACE(narrow);
    SetLastError(0);
    const UINT format = RegisterClipboardFormatW(name);
    ASSERT_GE(format, 0xC000u) << "RegisterClipboardFormatW: " << contract::LastErrorText();
    {
      NUVREL_OPEN_CLIPBOARD("placing a text with the mark");
      EmptyClipboard();
      const std::u16string line = u"this is akuo\r\n";
      const HGLOBAL text = NewBlock(line.c_str(), (line.size() + 1) * sizeof(char16_t));
      EXPECT_NE(SetClipboardData(CF_UNICODETEXT, text), nullptr) << contract::LastErrorText();
      const BYTE zero = 0;
      const HGLOBAL mark = NewBlock(&zero, sizeof zero);
      EXPECT_NE(SetClipboardData(format, mark), nullptr) << contract::LastErrorText();
      CloseClipboard();
    }
    EXPECT_TRUE(IsClipboardFormatAvailable(format)) << contract::LastErrorText();
    EXPECT_TRUE(ClipboardHoldsLineCopyMark());
    EXPECT_EQ(ReadTextBlock().c_str(), std::u16string(u"this is akuo\r\n")) << "the text beside it";
  }
  PlaceText(u"akuo");
  EXPECT_FALSE(ClipboardHoldsLineCopyMark()) << "a text placed alone";
  SetClipboardTextValue(u"akuo");
  EXPECT_FALSE(ClipboardHoldsLineCopyMark()) << "the program's own text, with its four marks";
}

TEST(InputContract, KeyboardRecordHasThe64BitLayout) {
  EXPECT_EQ(sizeof(INPUT), 40u);
  EXPECT_EQ(offsetof(INPUT, ki), 8u);
  EXPECT_EQ(sizeof(KEYBDINPUT), 24u);
  EXPECT_EQ(offsetof(KEYBDINPUT, dwFlags), 4u);
  EXPECT_EQ(offsetof(KEYBDINPUT, dwExtraInfo), 16u);
}

}  // namespace

namespace {

// The clipboard's CF_LOCALE and CF_TEXT as a reader of CF_TEXT gets them: "" when a
// format cannot be had.
struct TextAsAnsi {
  std::string locale;
  std::string ansi;  // the bytes before the terminator, in hexadecimal
};

TextAsAnsi ReadTextAsAnsi() {
  TextAsAnsi read;
  std::string why;
  if (!contract::OpenClipboardWithin(1000, why)) {
    ADD_FAILURE() << "reading CF_TEXT: " << why;
    return read;
  }
  char hex[16];
  if (const HANDLE block = GetClipboardData(CF_LOCALE)) {
    if (const void* locked = GlobalLock(block)) {
      DWORD locale = 0;
      std::memcpy(&locale, locked, sizeof locale);
      std::snprintf(hex, sizeof hex, "0x%04lX", static_cast<unsigned long>(locale));
      read.locale = hex;
      GlobalUnlock(block);
    }
  }
  if (const HANDLE block = GetClipboardData(CF_TEXT)) {
    if (const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block))) {
      for (SIZE_T i = 0; i < GlobalSize(block) && bytes[i] != 0; ++i) {
        std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        read.ansi += hex;
      }
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return read;
}

}  // namespace

// A reader of CF_TEXT gets the Unicode text in the code page of the clipboard's CF_LOCALE;
// with none placed, in that of the placing thread's input language (English here), where
// Hebrew is '?'. The program's placement names the text's locale: Hebrew for a Hebrew
// text, US English for a Latin one.
TEST(ClipboardContract, CfTextFollowsTheLocalePlacedBesideTheText) {
  const std::u16string hebrew = u"שלום ₪";
  const DWORD hebrew_locale = 0x040D;
  struct Row {
    const char* name;
    std::u16string text;
    bool place_hebrew_locale;
    bool the_programs;  // placed by the program's own conversion step
    const char* locale;
    const char* ansi;
  };
  const Row rows[] = {
      {"Unicode text alone", hebrew, false, false, "0x0409", "3F 3F 3F 3F 20 3F"},
      {"with CF_LOCALE 0x040D beside it", hebrew, true, false, "0x040D", "F9 EC E5 ED 20 A4"},
      {"the program's placement, Hebrew", hebrew, false, true, "0x040D", "F9 EC E5 ED 20 A4"},
      {"the program's placement, Latin", u"akuo", false, true, "0x0409", "61 6B 75 6F"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.the_programs) {
      ClipboardPlacement placement{};
      ASSERT_TRUE(OfferClipboardText(row.text.c_str(), placement));
    } else {
      NUVREL_OPEN_CLIPBOARD("placing the text");
      EmptyClipboard();
      EXPECT_NE(
          SetClipboardData(CF_UNICODETEXT, NewBlock(row.text.c_str(), (row.text.size() + 1) * 2)),
          nullptr);
      if (row.place_hebrew_locale) {
        EXPECT_NE(SetClipboardData(CF_LOCALE, NewBlock(&hebrew_locale, sizeof hebrew_locale)),
                  nullptr)
            << contract::LastErrorText();
      }
      CloseClipboard();
    }
    const TextAsAnsi read = ReadTextAsAnsi();
    EXPECT_EQ(read.locale, row.locale) << "CF_LOCALE";
    EXPECT_EQ(read.ansi, row.ansi) << "CF_TEXT";
  }
}
