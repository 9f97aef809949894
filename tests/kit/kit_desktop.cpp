// The desktop as the kit's tests drive it: texts for the report, the clipboard, the
// screen, keys through SendInput, and the foreground.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "contract/contract_support.h"
#include "keys/key_input.h"
#include "kit/kit_support.h"
#include "standins/standins.h"

namespace kit {

using contract::LastErrorText;

// ------------------------------------------------------------------------------ text

std::string Utf8(const std::wstring& text) {
  // An empty string is answered here, since WideCharToMultiByte treats a length of zero as an
  // error.
  if (text.empty()) return "";
  // The first call only measures. With the length given explicitly, no terminator is counted: a
  // lone "é" gives 2 bytes, not 3.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  // A failed measurement gives 0, so the result is an empty string and never a negative size cast
  // to a huge one.
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

std::string Quoted(const std::wstring& text) {
  std::string quoted(1, '"');
  quoted += Utf8(text);
  quoted += '"';
  return quoted;
}

std::string ClassOf(HWND window) {
  // Zeroed first, so a window that is gone or null gives "" instead of stray characters; a class
  // name beyond 127 characters is cut.
  WCHAR name[128] = {};
  GetClassNameW(window, name, 128);
  return Utf8(name);
}

double ElapsedMs(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // The counter runs at `frequency` ticks a second: at 10,000,000 a second, a difference of
  // 2,500,000 ticks is 250 ms.
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

void Pump(DWORD milliseconds) {
  const ULONGLONG until = GetTickCount64() + milliseconds;
  // The body runs before the time is checked, so even Pump(0) empties the queue once.
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps at most 1 ms and wakes early for new input, so the loop neither spins nor leaves a
    // message lying until the time is up.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  } while (GetTickCount64() < until);
}

// ------------------------------------------------------------------------- clipboard

ClipboardRead ReadClipboard() {
  ClipboardRead read;
  // On failure `readable` stays false and `why` is filled; a clipboard that opens but holds no
  // text gives `readable` true with `has_text` false.
  if (!contract::OpenClipboardWithin(2000, read.why)) return read;
  read.readable = true;
  read.has_text = standins::ReadOpenText(read.text);
  CloseClipboard();
  return read;
}

bool PlaceClipboardText(const std::wstring& text, std::string& why) {
  if (!contract::OpenClipboardWithin(2000, why)) return false;
  // Drops every format of the old content; otherwise those would remain beside the new text.
  EmptyClipboard();
  const bool placed = standins::PlaceText(text);
  // The error is read before CloseClipboard, which could replace the thread's last error.
  if (!placed) why = "SetClipboardData failed, " + LastErrorText();
  CloseClipboard();
  return placed;
}

// --------------------------------------------------------------------- screenshots

bool SaveScreen(const std::wstring& path) {
  // The origin is negative when a monitor stands left of or above the primary one: with two
  // 1920-wide monitors, the second on the left, `left` is -1920 and `width` 3840. BitBlt therefore
  // starts at `left`, `top` and not at 0, 0.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return false;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, picture);
  // CAPTUREBLT takes layered windows into the picture too.
  BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
  // GetDIBits requires a bitmap that is not selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, previous);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A positive height means rows from the bottom up, the usual order in a BMP file.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  // At 4 bytes a pixel each row is already a multiple of 4, so no row padding is needed: 1920 x
  // 1080 takes 8,294,400 bytes.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height) * 4);
  const int rows = GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
                             reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Checked only after the GDI objects are released, so this return leaks none of them.
  if (rows != height) return false;
  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;  // "BM"
  // The pixels follow both headers: 14 + 40 = 54 bytes. This relies on the file header being
  // packed, as the Windows headers declare it.
  file_header.bfOffBits = sizeof file_header + sizeof header;
  file_header.bfSize = static_cast<DWORD>(file_header.bfOffBits + pixels.size());
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  std::fwrite(&file_header, sizeof file_header, 1, file);
  std::fwrite(&header, sizeof header, 1, file);
  std::fwrite(pixels.data(), 1, pixels.size(), file);
  // Closing writes out what is still buffered, so a failure there also makes the result false.
  return std::fclose(file) == 0;
}

// ---------------------------------------------------------------------------- keys

void Key(WORD key, bool up) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  // Right Alt and right Ctrl share their scan codes with the left keys and differ only by the
  // extended flag. Right Shift has a scan code of its own and needs no flag.
  const bool extended = key == VK_RMENU || key == VK_RCONTROL;
  event.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0u) | (extended ? KEYEVENTF_EXTENDEDKEY : 0u);
  // Cleared so that the message below cannot quote an error left by an earlier call.
  SetLastError(0);
  const UINT inserted = SendInput(1, &event, static_cast<int>(sizeof(INPUT)));
  // EXPECT, not ASSERT: the test is marked failed but the sequence goes on, so PressHotkey still
  // sends the key-ups for what it pressed.
  EXPECT_EQ(inserted, 1u) << "SendInput refused a key, " << LastErrorText()
                          << " (a window of a program running as administrator in front "
                             "blocks injected keys)";
}

const char* Describe(Hands hands) {
  switch (hands) {
    case Hands::kAltFirst:
      return "Alt, then Shift, then H";
    case Hands::kShiftFirst:
      return "Shift, then Alt, then H";
    case Hands::kRightShift:
      return "Alt, then the right-hand Shift, then H";
  }
  return "";
}

const char* Describe(Release release) {
  switch (release) {
    case Release::kReverse:
      return "let go of H, then in the reverse order";
    case Release::kPressOrder:
      return "let go of H, then in the order pressed";
    case Release::kModifiersFirst:
      return "let go of both modifiers, then of H";
  }
  return "";
}

LARGE_INTEGER PressHotkey(Hands hands, Release release) {
  const WORD alt = VK_LMENU;
  const WORD shift = hands == Hands::kRightShift ? VK_RSHIFT : VK_LSHIFT;
  // Only kShiftFirst swaps the modifiers; kRightShift still starts with Alt, followed by
  // VK_RSHIFT.
  const WORD first = hands == Hands::kShiftFirst ? shift : alt;
  const WORD second = hands == Hands::kShiftFirst ? alt : shift;
  Key(first, false);
  Pump(30);
  Key(second, false);
  Pump(30);
  // Taken just before the H is sent, so a time measured from here includes the injection itself.
  const LARGE_INTEGER pressed = Now();
  Key('H', false);
  Pump(kChordHoldMs);
  // The rows stand in the order of Release's enumerators, which index them; change both together.
  // With Alt pressed first, kPressOrder picks row 1: H, Alt, Shift.
  const WORD order[3][3] = {{'H', second, first}, {'H', first, second}, {second, first, 'H'}};
  const WORD* ups = order[static_cast<int>(release)];
  for (int i = 0; i < 3; ++i) {
    // No pause before the first key-up, as the chord has already been held for kChordHoldMs.
    if (i > 0) Pump(20);
    Key(ups[i], true);
  }
  return pressed;
}

namespace {

struct Modifier {
  const char* name;
  int code;
};

// The neutral codes stand beside the sided ones, so a held left Shift is reported as "Shift, left
// Shift".
const Modifier kWatchedKeys[] = {
    {"Shift", VK_SHIFT},  {"left Shift", VK_LSHIFT},        {"right Shift", VK_RSHIFT},
    {"Ctrl", VK_CONTROL}, {"left Ctrl", VK_LCONTROL},       {"right Ctrl", VK_RCONTROL},
    {"Alt", VK_MENU},     {"left Alt", VK_LMENU},           {"right Alt", VK_RMENU},
    {"H", 'H'},           {"the mask key", kNuvrelMaskKey},
};

}  // namespace

std::string KeysDown() {
  std::string down;
  // The high bit says that the key is down now; the other bits are masked out because they do not
  // tell that.
  for (const Modifier& key : kWatchedKeys)
    if ((GetAsyncKeyState(key.code) & 0x8000) != 0)
      down += std::string(down.empty() ? "" : ", ") + key.name;
  return down;
}

// -------------------------------------------------------------------- foreground

bool IsForeground(HWND window, DWORD within_ms) {
  const ULONGLONG until = GetTickCount64() + within_ms;
  for (;;) {
    // Looked at before the deadline, so a `within_ms` of 0 still gives one check. Pumping between
    // checks lets a window of this thread handle its activation.
    if (GetForegroundWindow() == window) return true;
    if (GetTickCount64() >= until) return false;
    Pump(10);
  }
}

Foreground BringToForeground(HWND window) {
  if (GetForegroundWindow() == window) return {true, "already in the foreground"};
  ShowWindow(window, SW_SHOWNORMAL);
  // The return value is not used: IsForeground decides, as the change may take effect a little
  // later.
  SetForegroundWindow(window);
  if (IsForeground(window, 300)) return {true, "ShowWindow and SetForegroundWindow"};

  // The foreground can be null for a moment while activation moves, and a thread cannot be
  // attached to itself; both cases skip this step.
  const HWND other = GetForegroundWindow();
  const DWORD other_thread = GetWindowThreadProcessId(other, nullptr);
  const DWORD own_thread = GetCurrentThreadId();
  if (other != nullptr && other_thread != own_thread &&
      AttachThreadInput(own_thread, other_thread, TRUE)) {
    BringWindowToTop(window);
    SetForegroundWindow(window);
    // Detached before the wait, so that this thread shares its input state with the other program
    // only for the two calls above.
    AttachThreadInput(own_thread, other_thread, FALSE);
    if (IsForeground(window, 300)) return {true, "AttachThreadInput to the foreground thread"};
  }

  // An input event of our own lets this process set the foreground; the tap reaches the
  // window in front now, never ours.
  Key(VK_MENU, false);
  // The key-up follows at once, so that Alt is not still down when the hotkey is pressed later.
  Key(VK_MENU, true);
  SetForegroundWindow(window);
  if (IsForeground(window, 500)) return {true, "a short Alt tap"};

  // Asked again, since the window in front may have changed during the attempts; the message names
  // the present one.
  const HWND holder = GetForegroundWindow();
  DWORD holder_process = 0;
  GetWindowThreadProcessId(holder, &holder_process);
  return {false, "this desktop is not clean: the foreground is refused (a window of class \"" +
                     ClassOf(holder) + "\" of process " + std::to_string(holder_process) +
                     " keeps it after ShowWindow and SetForegroundWindow, AttachThreadInput and "
                     "an Alt tap), so keys typed here would go to another window"};
}

}  // namespace kit
