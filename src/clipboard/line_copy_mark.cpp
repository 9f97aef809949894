#include "clipboard/line_copy_mark.h"

#include "platform/windows_api.h"

namespace {

// Registered formats that editors place beside the text when Ctrl+C with nothing
// selected copies the caret's whole line, so that a paste inserts it as a line of its
// own. Visual Studio writes both; Notepad++ (8.9.7, its editor component being
// Scintilla) writes both, measured; Scintilla's documentation of SCI_COPYALLOWLINE says
// that it adds the first on Windows. A copy of a selection carries neither.
constexpr const WCHAR* kLineCopyMarkFormats[] = {
    NUVREL_TEXT("MSDEVLineSelect"),
    NUVREL_TEXT("VisualStudioEditorOperationsLineCutCopyClipboardTag"),
};

}  // namespace

bool ClipboardHoldsLineCopyMark() {
  for (const WCHAR* name : kLineCopyMarkFormats) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0 && IsClipboardFormatAvailable(format)) return true;
  }
  return false;
}
