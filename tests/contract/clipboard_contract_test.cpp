// What the conversion cycle relies on of the clipboard, global memory and synthetic
// input. The same tests run on the host against the simulation and, cross-compiled,
// under Wine against the real platform; where the two disagree the simulation is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/windows_api.h"
#ifndef _WIN32
#include "platform/sim/sim_control.h"
#endif

namespace {

// Opens the clipboard, waiting out a moment in which another program holds it (the
// real desktop may have clipboard viewers).
bool OpenClipboardSoon() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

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
  ASSERT_TRUE(OpenClipboardSoon());
  EmptyClipboard();
  const HGLOBAL block = NewBlock(text.c_str(), (text.size() + 1) * sizeof(char16_t));
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  CloseClipboard();
}

// Reads the Unicode text block back: its bytes up to GlobalSize, as code units.
std::u16string ReadTextBlock(SIZE_T* size = nullptr) {
  std::u16string text;
  EXPECT_TRUE(OpenClipboardSoon());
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

  ASSERT_TRUE(OpenClipboardSoon());
  GetClipboardData(CF_UNICODETEXT);
  CloseClipboard();
  EXPECT_EQ(GetClipboardSequenceNumber(), placed) << "opening and reading is no change";

  ASSERT_TRUE(OpenClipboardSoon());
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
  ASSERT_TRUE(OpenClipboardSoon());
  EmptyClipboard();
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "empty clipboard";
  EXPECT_NE(SetClipboardData(CF_DIB, NewBlock(picture, sizeof picture)), nullptr);
  CloseClipboard();

  ASSERT_TRUE(OpenClipboardSoon());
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

// Another program holding the clipboard open: on Windows a helper process of ours, on
// the host the simulation's other program.
class OtherProgramHoldingClipboard {
 public:
  OtherProgramHoldingClipboard() {
#ifdef _WIN32
    held_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardHeld");
    release_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardRelease");
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring holder(path, length);
    holder = holder.substr(0, holder.find_last_of(L'\\') + 1) + L"clipboard_holder.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(holder.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process_)) {
      holding_ = WaitForSingleObject(held_, 10000) == WAIT_OBJECT_0;
    }
#else
    sim::OtherProgramHoldsClipboard(true);
    holding_ = true;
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

 private:
  bool holding_ = false;
#ifdef _WIN32
  HANDLE held_;
  HANDLE release_;
  PROCESS_INFORMATION process_{};
#endif
};

TEST(ClipboardContract, OpenFailsWhileAnotherProgramHoldsTheClipboardOpen) {
  {
    OtherProgramHoldingClipboard other;
    ASSERT_TRUE(other.holding());
    EXPECT_FALSE(OpenClipboard(nullptr));
  }
  EXPECT_TRUE(OpenClipboardSoon()) << "free again once the other program closed it";
  CloseClipboard();
}

TEST(InputContract, KeyboardRecordHasThe64BitLayout) {
  EXPECT_EQ(sizeof(INPUT), 40u);
  EXPECT_EQ(offsetof(INPUT, ki), 8u);
  EXPECT_EQ(sizeof(KEYBDINPUT), 24u);
  EXPECT_EQ(offsetof(KEYBDINPUT, dwFlags), 4u);
  EXPECT_EQ(offsetof(KEYBDINPUT, dwExtraInfo), 16u);
}

}  // namespace
