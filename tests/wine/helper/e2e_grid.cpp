// e2e_helper: a spreadsheet's grid (the stand-ins' grid), standing in for Excel,
// LibreOffice Calc or a spreadsheet in a browser page, and an Office copy left on the
// clipboard by the grid, whose "Embed Source" (a whole workbook) takes 3 s to render on
// request.

#include <string>
#include <vector>

#include "e2e_helper.h"

namespace e2e {

namespace {

bool OpenGridWindow(Reply& reply) {
  const DWORD error = standins::OpenGrid();
  if (error != 0) reply.Fail(L"CreateWindowExW failed, error " + Num(error));
  return error == 0;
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
  standins::SetGrid(args[1], args[2], args[3] == L"entry");
  HWND grid = standins::GridFrame();
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != grid; ++attempt) {
    SetForegroundWindow(grid);
    Sleep(20);
  }
  SetFocus(standins::GridEdit());
  reply.Add(L"foreground", Num(GetForegroundWindow() == grid ? 1 : 0));
}

// gridget: the cells (tab-separated), whether a cell is still being typed into, and the
// copies of cells and pastes so far, and the cell cursor's moves since the last copy.
void CmdGridGet(const Args&, Reply& reply) {
  PumpMessages();
  if (standins::GridFrame() == nullptr) {
    reply.Fail(L"no grid");
    return;
  }
  const standins::GridSeen seen = standins::SeeGrid();
  reply.Add(L"cells", seen.cells);
  reply.Add(L"entering", Num(seen.entering ? 1 : 0));
  reply.Add(L"copies", Num(seen.copies));
  reply.Add(L"pastes", Num(seen.pastes));
  reply.Add(L"movesaftercopy", Num(seen.moves_after_copy));
}

// gridoffice: the grid (opened if need be, behind the other windows) leaves an Office copy
// of a cell on the clipboard: its text, HTML and the grid's formats as data, and "Embed
// Source" rendered on request in 3 s.
void CmdGridOffice(const Args&, Reply& reply) {
  if (standins::GridFrame() == nullptr && !OpenGridWindow(reply)) return;
  const DWORD error = standins::LeaveOfficeCopy();
  if (error != 0) reply.Fail(L"OpenClipboard failed, error " + Num(error));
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
  reply.Add(L"renders", Num(standins::EmbedRenders()));
}

void CmdGridClose(const Args&, Reply&) { standins::CloseGrid(); }

}  // namespace e2e
