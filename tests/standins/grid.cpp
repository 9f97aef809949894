// A spreadsheet's grid: an Edit control showing the cells' values, tab-separated. With no
// cell being edited, Ctrl+C copies every cell (the cursor's and the range selected) as
// their values, tabs between them and a CRLF behind, beside the formats of the program it
// stands in for, and Ctrl+V sets the cells from the text pasted; the arrows move the cell
// cursor. A cell being typed into copies its selected text as any field does, until
// Ctrl+Shift+arrow ends the entry. Its frame renders an Office copy's "Embed Source" late.
#include "clipboard/clipboard_access.h"
#include "standins/standins.h"

namespace standins {

namespace {

constexpr DWORD kEmbedRenderMs = 3000;

struct GridState {
  HWND frame = nullptr;
  HWND edit_window = nullptr;
  Subclassed edit;
  std::vector<std::wstring> cells;
  std::wstring source;
  bool entering = false;
  unsigned copies = 0;
  unsigned pastes = 0;
  unsigned cursor_moves = 0;
  // The cursor moves when the cells were last copied.
  unsigned moves_at_copy = 0;
  unsigned embed_renders = 0;
};

GridState g_grid;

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

// A registered format's block: the bytes and a NUL behind them.
void PlaceNamedBytes(const wchar_t* name, const std::string& bytes) {
  const UINT format = RegisterClipboardFormatW(name);
  if (format != 0) PlaceClipboardBlock(format, bytes.data(), bytes.size() + 1);
}

const char kSheetsTable[] =
    "<google-sheets-html-origin><style type=\"text/css\"><!--td {border: 1px solid "
    "#cccccc;}--></style><table><tr><td>cells</td></tr></table>";

// The formats beside the text, as each program places them.
void PlaceSourceFormats(const std::wstring& source) {
  if (source == L"excel" || source == L"office") {
    PlaceNamedBytes(L"HTML Format", HtmlFormat("<table><tr><td>cells</td></tr></table>"));
    for (const wchar_t* name : {L"Biff12", L"Biff8", L"Biff5", L"XML Spreadsheet", L"Csv"})
      PlaceNamedBytes(name, "cells");
    PlaceClipboardBlock(CF_SYLK, "cells", 6);
    PlaceClipboardBlock(CF_DIF, "cells", 6);
  } else if (source == L"calc") {
    for (const wchar_t* name : {L"Biff8", L"Biff5"}) PlaceNamedBytes(name, "cells");
    PlaceClipboardBlock(CF_SYLK, "cells", 6);
    PlaceClipboardBlock(CF_DIF, "cells", 6);
  } else if (source == L"sheets") {
    PlaceNamedBytes(L"HTML Format", HtmlFormat(kSheetsTable));
  } else if (source == L"sheets-large") {
    PlaceNamedBytes(L"HTML Format", HtmlFormat(kSheetsTable + std::string(300 * 1024, ' ')));
  } else if (source == L"html") {
    // A page with no spreadsheet's mark: the mark's name deep inside it.
    PlaceNamedBytes(L"HTML Format", HtmlFormat("<p>" + std::string(2048, 'x') +
                                               "</p><code>google-sheets-html-origin</code>"));
  }
}

// The copy of the cells, with the program's own formats.
void CopyCells(HWND window) {
  if (!OpenClipboard(window)) return;
  EmptyClipboard();
  PlaceText(JoinCells(g_grid.cells) + L"\r\n");
  PlaceSourceFormats(g_grid.source);
  CloseClipboard();
  ++g_grid.copies;
  g_grid.moves_at_copy = g_grid.cursor_moves;
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  ReadOpenText(text);
  CloseClipboard();
  return text;
}

void ShowCells() { SetWindowTextW(g_grid.edit_window, JoinCells(g_grid.cells).c_str()); }

LRESULT CALLBACK GridEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (g_grid.entering) {
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT) && ctrl && shift) {
      // The entry ends: the cell takes the text typed, and the range widens.
      g_grid.cells.back() = WindowText(window);
      g_grid.entering = false;
      ShowCells();
      return 0;
    }
    return g_grid.edit.Original(window, message, wParam, lParam);
  }
  if (message == WM_COPY) {
    CopyCells(GetParent(window));
    return 0;
  }
  if (message == WM_PASTE) {
    const std::wstring text = ClipboardText();
    if (!text.empty()) {
      g_grid.cells = SplitCells(text);
      ++g_grid.pastes;
      ShowCells();
    }
    return 0;
  }
  if (message == WM_KEYDOWN &&
      (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)) {
    ++g_grid.cursor_moves;
    return 0;
  }
  // Typing over a cell is not modelled: the grid's text changes only by a paste.
  if (message == WM_CHAR && wParam >= 0x20) return 0;
  return g_grid.edit.Original(window, message, wParam, lParam);
}

LRESULT CALLBACK GridFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS && g_grid.edit_window != nullptr) {
    SetFocus(g_grid.edit_window);
    return 0;
  }
  if (message == WM_RENDERFORMAT && wParam == RegisterClipboardFormatW(L"Embed Source")) {
    // Excel saves the workbook for the first program that asks.
    ++g_grid.embed_renders;
    Sleep(kEmbedRenderMs);
    PlaceNamedBytes(L"Embed Source", "workbook");
    return 0;
  }
  if (message == WM_RENDERALLFORMATS) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

DWORD OpenGrid() {
  CloseGrid();
  const HINSTANCE module = RegisterWindowClass(L"E2EGrid", GridFrameProc);
  g_grid.frame = CreateWindowExW(0, L"E2EGrid", L"grid", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 140, 140,
                                 500, 200, nullptr, nullptr, module, nullptr);
  if (g_grid.frame != nullptr) {
    g_grid.edit_window =
        CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10,
                        460, 30, g_grid.frame, nullptr, module, nullptr);
  }
  if (g_grid.edit_window == nullptr) {
    const DWORD error = GetLastError();
    CloseGrid();
    return error != 0 ? error : ERROR_INVALID_WINDOW_HANDLE;
  }
  g_grid.edit = Subclassed(g_grid.edit_window, GridEditProc);
  return 0;
}

void SetGrid(const std::wstring& source, const std::wstring& cells, bool entering) {
  g_grid.source = source;
  g_grid.cells = SplitCells(cells);
  g_grid.entering = entering;
  g_grid.copies = g_grid.pastes = g_grid.cursor_moves = g_grid.moves_at_copy = 0;
  if (entering) {
    SetWindowTextW(g_grid.edit_window, g_grid.cells.back().c_str());
    const auto end = static_cast<WPARAM>(g_grid.cells.back().size());
    SendMessageW(g_grid.edit_window, EM_SETSEL, end, static_cast<LPARAM>(end));
  } else {
    ShowCells();
  }
}

void CloseGrid() {
  if (g_grid.frame != nullptr) DestroyWindow(g_grid.frame);
  g_grid.edit = Subclassed();
  g_grid.frame = nullptr;
  g_grid.edit_window = nullptr;
}

HWND GridFrame() { return g_grid.frame; }

HWND GridEdit() { return g_grid.edit_window; }

GridSeen SeeGrid() {
  GridSeen seen;
  seen.cells = g_grid.entering ? WindowText(g_grid.edit_window) : JoinCells(g_grid.cells);
  seen.entering = g_grid.entering;
  seen.copies = g_grid.copies;
  seen.pastes = g_grid.pastes;
  seen.moves_after_copy = g_grid.cursor_moves - g_grid.moves_at_copy;
  return seen;
}

DWORD LeaveOfficeCopy() {
  g_grid.embed_renders = 0;
  if (!OpenClipboard(g_grid.frame)) return GetLastError();
  EmptyClipboard();
  PlaceText(L"3.14\r\n");
  PlaceSourceFormats(L"office");
  SetClipboardData(RegisterClipboardFormatW(L"Embed Source"), nullptr);
  CloseClipboard();
  return 0;
}

unsigned EmbedRenders() { return g_grid.embed_renders; }

}  // namespace standins
