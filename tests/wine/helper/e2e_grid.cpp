// e2e_helper: a spreadsheet's grid of our own. Its cells hold shown values; with no cell
// being edited, Ctrl+C copies every cell (the cursor's and the range selected) as their
// values, tabs between them and a CRLF behind, beside the formats of the program it
// stands in for (Excel, LibreOffice Calc, a spreadsheet in a browser page), and Ctrl+V
// sets the cells from the text pasted; the arrows move the cell cursor. A cell being
// typed into copies its selected text as any field does, until Ctrl+Shift+arrow ends
// the entry (its text becomes the cell's value) and widens the range. And an Office copy
// left on the clipboard by the grid, whose "Embed Source" (a whole workbook) takes 3 s to
// render on request.

#include <string>
#include <vector>

#include "e2e_helper.h"

namespace e2e {

namespace {

HWND g_grid = nullptr;
HWND g_gridEdit = nullptr;
WNDPROC g_gridEditProc = nullptr;
std::vector<std::wstring> g_cells;
std::wstring g_source;
bool g_entering = false;
unsigned g_gridCopies = 0;
unsigned g_gridPastes = 0;
unsigned g_cursorMoves = 0;
// The cursor moves when the cells were last copied.
unsigned g_movesAtCopy = 0;
unsigned g_embedRenders = 0;
constexpr DWORD kEmbedRenderMs = 3000;

std::wstring JoinCells(const std::vector<std::wstring>& cells) {
  std::wstring text;
  for (std::size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? L"" : L"\t") + cells[i];
  return text;
}

std::vector<std::wstring> SplitCells(const std::wstring& text) {
  std::vector<std::wstring> cells(1);
  for (const wchar_t unit : text) {
    if (unit == L'\t' || unit == L'\n') {
      cells.emplace_back();
    } else if (unit != L'\r') {
      cells.back() += unit;
    }
  }
  while (cells.size() > 1 && cells.back().empty()) cells.pop_back();
  return cells;
}

void PlaceBytes(const wchar_t* name, const std::string& bytes) {
  const UINT format = RegisterClipboardFormatW(name);
  if (format != 0) PlaceClipboardBlock(format, bytes.data(), bytes.size() + 1);
}

// An "HTML Format" block: the header with the byte offsets, then the page.
std::string HtmlFormat(const std::string& fragment) {
  const std::string before = "<html><body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body></html>";
  const char* layout =
      "Version:0.9\r\nStartHTML:%010u\r\nEndHTML:%010u\r\nStartFragment:%010u\r\n"
      "EndFragment:%010u\r\n";
  char header[200];
  const unsigned header_size =
      static_cast<unsigned>(snprintf(header, sizeof header, layout, 0u, 0u, 0u, 0u));
  const unsigned start = header_size + static_cast<unsigned>(before.size());
  const unsigned end = start + static_cast<unsigned>(fragment.size());
  snprintf(header, sizeof header, layout, header_size, end + static_cast<unsigned>(after.size()),
           start, end);
  return header + before + fragment + after;
}

const char kSheetsTable[] =
    "<google-sheets-html-origin><style type=\"text/css\"><!--td {border: 1px solid "
    "#cccccc;}--></style><table><tr><td>cells</td></tr></table>";

// The formats beside the text, as each program places them.
void PlaceSourceFormats(const std::wstring& source) {
  if (source == L"excel" || source == L"office") {
    PlaceBytes(L"HTML Format", HtmlFormat("<table><tr><td>cells</td></tr></table>"));
    for (const wchar_t* name : {L"Biff12", L"Biff8", L"Biff5", L"XML Spreadsheet", L"Csv"})
      PlaceBytes(name, "cells");
    PlaceClipboardBlock(CF_SYLK, "cells", 6);
    PlaceClipboardBlock(CF_DIF, "cells", 6);
  } else if (source == L"calc") {
    for (const wchar_t* name : {L"Biff8", L"Biff5"}) PlaceBytes(name, "cells");
    PlaceClipboardBlock(CF_SYLK, "cells", 6);
    PlaceClipboardBlock(CF_DIF, "cells", 6);
  } else if (source == L"sheets") {
    PlaceBytes(L"HTML Format", HtmlFormat(kSheetsTable));
  } else if (source == L"sheets-large") {
    PlaceBytes(L"HTML Format", HtmlFormat(kSheetsTable + std::string(300 * 1024, ' ')));
  } else if (source == L"html") {
    // A page with no spreadsheet's mark: the mark's name deep inside it.
    PlaceBytes(L"HTML Format", HtmlFormat("<p>" + std::string(2048, 'x') +
                                          "</p><code>google-sheets-html-origin</code>"));
  }
}

void PlaceText(const std::wstring& text) {
  PlaceClipboardBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// The copy of the cells, with the program's own formats.
void CopyCells(HWND window) {
  if (!OpenClipboard(window)) return;
  EmptyClipboard();
  PlaceText(JoinCells(g_cells) + L"\r\n");
  PlaceSourceFormats(g_source);
  CloseClipboard();
  ++g_gridCopies;
  g_movesAtCopy = g_cursorMoves;
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (const HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(block))) {
      text = units;
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}

void ShowCells() { SetWindowTextW(g_gridEdit, JoinCells(g_cells).c_str()); }

LRESULT CALLBACK GridEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (g_entering) {
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT) && ctrl && shift) {
      // The entry ends: the cell takes the text typed, and the range widens.
      g_cells.back() = TextOf(window);
      g_entering = false;
      ShowCells();
      return 0;
    }
    return CallWindowProcW(g_gridEditProc, window, message, wParam, lParam);
  }
  if (message == WM_COPY) {
    CopyCells(GetParent(window));
    return 0;
  }
  if (message == WM_PASTE) {
    const std::wstring text = ClipboardText();
    if (!text.empty()) {
      g_cells = SplitCells(text);
      ++g_gridPastes;
      ShowCells();
    }
    return 0;
  }
  if (message == WM_KEYDOWN &&
      (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)) {
    ++g_cursorMoves;
    return 0;
  }
  // Typing over a cell is not modelled: the grid's text changes only by a paste.
  if (message == WM_CHAR && wParam >= 0x20) return 0;
  return CallWindowProcW(g_gridEditProc, window, message, wParam, lParam);
}

LRESULT CALLBACK GridProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS && g_gridEdit != nullptr) {
    SetFocus(g_gridEdit);
    return 0;
  }
  if (message == WM_RENDERFORMAT && wParam == RegisterClipboardFormatW(L"Embed Source")) {
    // Excel saves the workbook for the first program that asks.
    ++g_embedRenders;
    Sleep(kEmbedRenderMs);
    PlaceBytes(L"Embed Source", "workbook");
    return 0;
  }
  if (message == WM_RENDERALLFORMATS) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

void CloseGrid() {
  if (g_grid != nullptr) DestroyWindow(g_grid);
  g_grid = nullptr;
  g_gridEdit = nullptr;
}

bool OpenGridWindow(Reply& reply) {
  CloseGrid();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = GridProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"E2EGrid";
  RegisterClassW(&windowClass);  // fails harmlessly once the class exists
  g_grid = CreateWindowExW(0, L"E2EGrid", L"grid", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 140, 140, 500,
                           200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (g_grid != nullptr) {
    g_gridEdit =
        CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10,
                        460, 30, g_grid, nullptr, windowClass.hInstance, nullptr);
  }
  if (g_gridEdit == nullptr) {
    CloseGrid();
    reply.Fail(L"CreateWindowExW failed, error " + Num(GetLastError()));
    return false;
  }
  g_gridEditProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_gridEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GridEditProc)));
  return true;
}

}  // namespace

// gridopen SOURCE CELLS MODE: opens (replacing any earlier one) the grid standing in for
// SOURCE (excel, calc, sheets, sheets-large; html: a page with no spreadsheet's mark)
// with CELLS (tab-separated shown values) in the foreground. MODE ready: the cells are
// copied whatever the caret; entry: the last cell is being typed into, its text CELLS'
// last value and the caret behind it.
void CmdGridOpen(const Args& args, Reply& reply) {
  if (args.size() < 4) {
    reply.Fail(L"gridopen SOURCE CELLS MODE");
    return;
  }
  if (!OpenGridWindow(reply)) return;
  g_source = args[1];
  g_cells = SplitCells(args[2]);
  g_entering = args[3] == L"entry";
  g_gridCopies = g_gridPastes = g_cursorMoves = g_movesAtCopy = 0;
  if (g_entering) {
    SetWindowTextW(g_gridEdit, g_cells.back().c_str());
    const auto end = static_cast<WPARAM>(g_cells.back().size());
    SendMessageW(g_gridEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
  } else {
    ShowCells();
  }
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != g_grid; ++attempt) {
    SetForegroundWindow(g_grid);
    Sleep(20);
  }
  SetFocus(g_gridEdit);
  reply.Add(L"foreground", Num(GetForegroundWindow() == g_grid ? 1 : 0));
}

// gridget: the cells (tab-separated), whether a cell is still being typed into, and the
// copies of cells and pastes so far, and the cell cursor's moves since the last copy.
void CmdGridGet(const Args&, Reply& reply) {
  PumpMessages();
  if (g_grid == nullptr) {
    reply.Fail(L"no grid");
    return;
  }
  reply.Add(L"cells", g_entering ? TextOf(g_gridEdit) : JoinCells(g_cells));
  reply.Add(L"entering", Num(g_entering ? 1 : 0));
  reply.Add(L"copies", Num(g_gridCopies));
  reply.Add(L"pastes", Num(g_gridPastes));
  reply.Add(L"movesaftercopy", Num(g_cursorMoves - g_movesAtCopy));
}

// gridoffice: the grid (opened if need be, behind the other windows) leaves an Office copy
// of a cell on the clipboard: its text, HTML and the grid's formats as data, and "Embed
// Source" rendered on request in 3 s.
void CmdGridOffice(const Args&, Reply& reply) {
  if (g_grid == nullptr && !OpenGridWindow(reply)) return;
  g_embedRenders = 0;
  if (!OpenClipboard(g_grid)) {
    reply.Fail(L"OpenClipboard failed, error " + Num(GetLastError()));
    return;
  }
  EmptyClipboard();
  PlaceText(L"3.14\r\n");
  PlaceSourceFormats(L"office");
  SetClipboardData(RegisterClipboardFormatW(L"Embed Source"), nullptr);
  CloseClipboard();
}

// gridformats: the names of the formats the clipboard lists, none of them read (a read
// of "Embed Source" would render it), and how often the workbook was rendered.
void CmdGridFormats(const Args&, Reply& reply) {
  PumpMessages();
  std::vector<std::wstring> names;
  if (OpenClipboard(nullptr)) {
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
      wchar_t name[128] = {};
      names.push_back(GetClipboardFormatNameW(format, name, 128) > 0 ? std::wstring(name)
                                                                     : Num(format));
    }
    CloseClipboard();
  }
  reply.Add(L"formats", Join(names));
  reply.Add(L"renders", Num(g_embedRenders));
}

void CmdGridClose(const Args&, Reply&) { CloseGrid(); }

}  // namespace e2e
