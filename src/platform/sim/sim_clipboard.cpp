// Simulated clipboard and movable global memory.
//
// As on Windows: the clipboard is open for one holder at a time (this program, or
// another program); every EmptyClipboard and SetClipboardData changes the
// sequence number, and opening and closing without either changes nothing; a block
// that SetClipboardData accepted belongs to the system, and GetClipboardData of a
// format that is not there gives null. A change is complete when its changer closes the
// clipboard: then the listeners are told (WM_CLIPBOARDUPDATE) and a viewer, if one
// runs, comes to read it.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"
#include "platform/sim/sim_windows.h"

namespace sim {
namespace {

using internal::ClipboardState;
using internal::GlobalBlock;
using internal::Record;
using internal::Violation;

// Every global block in existence, the clipboard's included; the simulation owns them
// all and frees what is left when the process ends.
struct BlockRegistry {
  // A handle given to the program is the block's own address, so membership in this set is what
  // makes a handle valid.
  std::set<GlobalBlock*> blocks;
  // Deletes the blocks directly: DeleteGlobalBlock erases from the set, which would upset this
  // loop.
  ~BlockRegistry() {
    for (GlobalBlock* block : blocks) delete block;
  }
};

std::set<GlobalBlock*>& LiveBlocks() {
  static BlockRegistry registry;
  return registry.blocks;
}

GlobalBlock* FindBlock(HGLOBAL handle) { return internal::FindGlobalBlock(handle); }

GlobalBlock* NewBlock(std::size_t bytes) {
  return internal::NewGlobalBlock(bytes, internal::HandleKind::Memory);
}

void DeleteBlock(GlobalBlock* block) { internal::DeleteGlobalBlock(block); }

// Every emptying and every format placed is a change of its own (a new sequence
// number); a change the program makes is told to others when it closes the clipboard.
void ContentChanged(ClipboardState& clipboard) {
  ++clipboard.sequence;
  // Only the program's own changes wait for a close to be announced. Another program's changes are
  // made with `open` false and announced by an explicit ClipboardChanged.
  if (clipboard.open) clipboard.changed_while_open = true;
}

// Emptying counts as a change even when nothing was there. An item may hold a null block (a format
// offered but not rendered), which DeleteBlock takes without harm.
void RemoveAllFormats(ClipboardState& clipboard) {
  for (auto& item : clipboard.items) DeleteBlock(item.second);
  clipboard.items.clear();
  internal::ForgetRenderings(clipboard);
  ContentChanged(clipboard);
}

// Keeps one entry per format and takes over `block`. Replacing frees the old block, so a handle
// read earlier for that format is dead, but the entry keeps its place: text, then a DIB, then text
// again leaves text first.
void PlaceFormat(ClipboardState& clipboard, UINT format, GlobalBlock* block) {
  for (auto& item : clipboard.items) {
    if (item.first == format) {
      DeleteBlock(item.second);
      item.second = block;
      ContentChanged(clipboard);
      return;
    }
  }
  clipboard.items.emplace_back(format, block);
  ContentChanged(clipboard);
}

// Null has two meanings here: the format is absent, or it was offered and has no bytes yet.
GlobalBlock* FindFormat(const ClipboardState& clipboard, UINT format) {
  for (const auto& item : clipboard.items) {
    if (item.first == format) return item.second;
  }
  return nullptr;
}

std::vector<ClipboardItem> Snapshot(const ClipboardState& clipboard) {
  std::vector<ClipboardItem> items;
  // A format offered for rendering on request has no bytes until it is rendered.
  for (const auto& [format, block] : clipboard.items)
    items.push_back({format, block != nullptr ? block->bytes : std::vector<BYTE>{}});
  return items;
}

// The viewer's turn after a change: it opens the clipboard when it can (trying every
// millisecond, for up to a second), reads it, and keeps it open for its hold.
void ViewerTakesItsTurn(int attempts_left) {
  ClipboardState& clipboard = internal::Clipboard();
  if (!clipboard.viewer) return;
  if (ClipboardIsOpen()) {
    // Each retry is a new timer with one attempt less. Starting from 1000, the viewer gives up
    // after 1000 further tries, and viewer_reads then stays as it was.
    if (attempts_left > 0) After(1, [attempts_left] { ViewerTakesItsTurn(attempts_left - 1); });
    return;
  }
  ++clipboard.viewer_reads;
  internal::RenderBeforeRead(CF_UNICODETEXT, nullptr);
  if (clipboard.viewer_hold != 0) OtherProgramHoldsClipboardFor(clipboard.viewer_hold);
}

// Folds A to Z only, so names that differ in the case of other letters stay distinct. The sizes
// are compared first because std::equal takes its length from `a` alone and would run past a
// shorter `b`.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  auto lower = [](char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](auto x, auto y) { return lower(x) == lower(y); });
}

// A registered format's identifier is this base plus the name's index in format_names: the third
// name registered gets 0xC002.
constexpr UINT kFirstRegisteredFormat = 0xC000;

}  // namespace

namespace internal {

// The registry owns the new block; the returned pointer doubles as the handle and must be released
// through DeleteGlobalBlock, not a plain delete.
GlobalBlock* NewGlobalBlock(std::size_t bytes, HandleKind kind) {
  auto* block = new GlobalBlock;
  // Fresh memory from GlobalAlloc without GMEM_ZEROINIT is not zeroed: fill it with a
  // pattern so that code relying on zeroes shows up.
  block->bytes.assign(bytes, 0xCD);
  block->kind = kind;
  LiveBlocks().insert(block);
  return block;
}

// Looks the address up without dereferencing it, so a freed or made-up handle gives null instead
// of a read of dead memory.
GlobalBlock* FindGlobalBlock(HANDLE handle) {
  auto* block = static_cast<GlobalBlock*>(handle);
  return LiveBlocks().count(block) != 0 ? block : nullptr;
}

void DeleteGlobalBlock(GlobalBlock* block) {
  LiveBlocks().erase(block);
  delete block;
}

// Cuts the name to fit and always terminates it when there is room for anything: a six-letter name
// with capacity 5 gives four letters, a zero and the result 4. With no capacity the buffer is left
// untouched.
int CopyNameOut(const std::u16string& name, WCHAR* buffer, int capacity) {
  if (capacity <= 0) return 0;
  const std::size_t length = std::min(name.size(), static_cast<std::size_t>(capacity - 1));
  name.copy(buffer, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

// Runs once per completed change, with `open` already false, so that whoever is told can open the
// clipboard. The snapshot is taken first: it records what the changer left, before a listener can
// react and alter it.
void ClipboardChanged() {
  ClipboardState& clipboard = Clipboard();
  clipboard.changes.push_back({Now(), Snapshot(clipboard)});
  NotifyClipboardListeners();
  if (clipboard.viewer) After(clipboard.viewer_read_after, [] { ViewerTakesItsTurn(1000); });
}

ClipboardState& Clipboard() {
  static ClipboardState state;
  return state;
}

bool ClipboardOpenByProgram() { return Clipboard().open; }

// Puts everything back to the initial state. The registered names go too, so identifiers are
// handed out from 0xC000 again and one kept from before the reset may come to mean another name.
void ResetClipboard() {
  ClipboardState& clipboard = Clipboard();
  for (auto& item : clipboard.items) DeleteBlock(item.second);
  ForgetRenderings(clipboard);
  clipboard = ClipboardState{};
  // Walks a copy of the set, since DeleteBlock erases from the original and would invalidate the
  // loop's iterator. This also frees blocks the program still held, so their handles are dead
  // afterwards.
  for (GlobalBlock* block : std::set<GlobalBlock*>(LiveBlocks())) DeleteBlock(block);
  ResetClipboardRender();
}

// Another program's items, handed over rather than copied: a test's large blocks exist once.
static void PlaceOtherProgramsItems(ClipboardState& clipboard, std::vector<ClipboardItem>& items) {
  // The block starts with zero bytes because the item's own buffer is moved in. Marking it
  // system_owned makes a GlobalFree by the program a violation and keeps it out of
  // ProgramGlobalBlocks.
  for (ClipboardItem& item : items) {
    GlobalBlock* block = NewGlobalBlock(0, KindOfFormat(item.format));
    block->bytes = std::move(item.bytes);
    block->system_owned = true;
    PlaceFormat(clipboard, item.format, block);
  }
}

// Returns false and changes nothing while anyone holds the clipboard. Otherwise it is one change
// to the listeners but several to the sequence number: one for the emptying and one per item, so
// two items raise it by 3.
bool OtherProgramReplacesClipboard(std::vector<ClipboardItem> items, HWND owner) {
  ClipboardState& clipboard = Clipboard();
  if (clipboard.open || clipboard.other_holds) return false;
  ClipboardEmptied(false);
  if (owner != nullptr) OtherOwnerTakesClipboard(owner);
  RemoveAllFormats(clipboard);
  PlaceOtherProgramsItems(clipboard, items);
  ClipboardChanged();
  return true;
}

// Unlike a replacement, this neither empties the clipboard nor touches its owner: formats already
// there stay, and one that is placed again is replaced where it stands.
bool OtherProgramAddsToClipboard(std::vector<ClipboardItem> items) {
  ClipboardState& clipboard = Clipboard();
  if (clipboard.open || clipboard.other_holds) return false;
  PlaceOtherProgramsItems(clipboard, items);
  ClipboardChanged();
  return true;
}

// Reads the stored bytes without opening the clipboard or asking for a rendering, so text merely
// offered gives nullopt, as absent text does. It stops at the first zero unit or at the end of the
// block, and ignores an odd last byte: of 5 bytes, two units are read.
std::optional<std::u16string> ReadClipboardText() {
  const GlobalBlock* block = FindFormat(Clipboard(), CF_UNICODETEXT);
  if (block == nullptr) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < block->bytes.size(); i += 2) {
    char16_t unit;
    std::memcpy(&unit, &block->bytes[i], sizeof unit);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// A name already known, in whatever letter case, gives its first identifier again, and the
// spelling registered first is the one kept.
UINT RegisterFormatName(const std::u16string& name) {
  if (const UINT known = RegisteredClipboardFormat(name)) return known;
  std::vector<std::u16string>& names = Clipboard().format_names;
  names.push_back(name);
  return kFirstRegisteredFormat + static_cast<UINT>(names.size() - 1);
}

}  // namespace internal

void OtherProgramSetsClipboard(std::vector<ClipboardItem> items) {
  if (!internal::OtherProgramReplacesClipboard(std::move(items))) {
    Violation("test: another program could not set the clipboard (it is open)");
  }
}

void OtherProgramSetsClipboardAsOwner(std::vector<ClipboardItem> items) {
  if (!internal::OtherProgramReplacesClipboard(std::move(items), OtherProgramOwnerWindow())) {
    Violation("test: another program could not set the clipboard (it is open)");
  }
}

void OtherProgramSetsClipboardText(const std::u16string& text) {
  OtherProgramSetsClipboard({TextItem(text)});
}

// Without the terminator the block ends right after the last unit, which lets a reader be tried on
// unterminated text: "ab" takes 4 bytes instead of 6. The resize fills with zeroes, so the
// terminator needs no write of its own.
ClipboardItem TextItem(const std::u16string& text, bool with_terminator) {
  ClipboardItem item{CF_UNICODETEXT, {}};
  item.bytes.resize((text.size() + (with_terminator ? 1 : 0)) * sizeof(char16_t), 0);
  std::memcpy(item.bytes.data(), text.data(), text.size() * sizeof(char16_t));
  return item;
}

ClipboardItem PictureItem() {
  // A 1x1 device-independent bitmap: header of 40 bytes and one pixel.
  ClipboardItem item{CF_DIB, std::vector<BYTE>(44, 0)};
  item.bytes[0] = 40;
  return item;
}

// Lists formats in the order placed, including those offered but not yet rendered.
std::vector<UINT> ClipboardFormats() {
  std::vector<UINT> formats;
  for (const auto& item : internal::Clipboard().items) formats.push_back(item.first);
  return formats;
}

std::optional<std::u16string> ClipboardText() { return internal::ReadClipboardText(); }
DWORD ClipboardSequence() { return internal::Clipboard().sequence; }
void SetClipboardSequence(DWORD value) { internal::Clipboard().sequence = value; }
// Two separate flags: `open` is the program's own hold, `other_holds` that of another program.
// Either one keeps everyone else out.
bool ClipboardIsOpen() { return internal::Clipboard().open || internal::Clipboard().other_holds; }
void OtherProgramHoldsClipboard(bool holds) { internal::Clipboard().other_holds = holds; }

// When the clipboard is already held this returns false and schedules no release, so the present
// hold is left alone.
bool OtherProgramHoldsClipboardFor(std::uint64_t duration_ms) {
  if (ClipboardIsOpen()) return false;
  OtherProgramHoldsClipboard(true);
  After(duration_ms, [] { OtherProgramHoldsClipboard(false); });
  return true;
}

UINT RegisteredClipboardFormat(const std::u16string& name) {
  const std::vector<std::u16string>& names = internal::Clipboard().format_names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameNameIgnoringCase(names[i], name)) return kFirstRegisteredFormat + static_cast<UINT>(i);
  }
  return 0;
}

std::u16string RegisteredClipboardFormatName(UINT format) {
  const std::vector<std::u16string>& names = internal::Clipboard().format_names;
  // Predefined formats, such as CF_UNICODETEXT, lie below the base and have no name here. With two
  // names registered, 0xC001 is the last identifier that gives one.
  if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= names.size()) return {};
  return names[format - kFirstRegisteredFormat];
}

const std::vector<ClipboardChange>& ClipboardChanges() { return internal::Clipboard().changes; }

// Takes effect from the next completed change. A hold of 0 makes the viewer read without keeping
// the clipboard from others.
void ClipboardViewerHolds(std::uint64_t hold_ms, std::uint64_t read_after_ms) {
  internal::Clipboard().viewer = true;
  internal::Clipboard().viewer_hold = hold_ms;
  internal::Clipboard().viewer_read_after = read_after_ms;
}

int ClipboardViewerReads() { return internal::Clipboard().viewer_reads; }

int UnwipedGlobalFrees() { return internal::Clipboard().unwiped_frees; }

// Counts the blocks that were neither freed nor accepted by SetClipboardData, so a leak shows as a
// count that does not return to its earlier value.
std::size_t ProgramGlobalBlocks() {
  return static_cast<std::size_t>(std::count_if(LiveBlocks().begin(), LiveBlocks().end(),
                                                [](auto* block) { return !block->system_owned; }));
}

}  // namespace sim

using sim::internal::Clipboard;
using sim::internal::ClipboardOpenByProgram;
using sim::internal::Record;
using sim::internal::Violation;

BOOL OpenClipboard(HWND owner) {
  Record("OpenClipboard");
  sim::internal::ClipboardState& clipboard = Clipboard();
  if (sim::internal::ShouldFail(sim::Call::OpenClipboard)) return FALSE;
  if (clipboard.other_holds || clipboard.open) {
    // Another thread of the program's holding it is as another program holding it.
    if (sim::internal::ClipboardOpenByThisThread()) Violation("OpenClipboard while already open");
    return FALSE;
  }
  clipboard.open = true;
  // Starts each session clean, so that CloseClipboard announces only what was changed since this
  // opening.
  clipboard.changed_while_open = false;
  sim::internal::ClipboardOpenedFor(owner);
  sim::internal::ClipboardOpenedOnThread(GetCurrentThreadId());
  return TRUE;
}

BOOL CloseClipboard() {
  Record("CloseClipboard");
  if (!sim::internal::ClipboardOpenByThisThread()) {
    Violation("CloseClipboard without having it open");
    return FALSE;
  }
  sim::internal::ClipboardState& clipboard = Clipboard();
  // Both flags are cleared before the change is announced, because a listener may open the
  // clipboard in response. Closing without a change announces nothing.
  clipboard.open = false;
  if (clipboard.changed_while_open) {
    clipboard.changed_while_open = false;
    sim::internal::ClipboardChanged();
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  Record("EmptyClipboard");
  if (!sim::internal::ClipboardOpenByThisThread()) {
    Violation("EmptyClipboard without having it open");
    return FALSE;
  }
  // A refused emptying returns before anything is touched: the formats and the sequence number
  // stay as they were.
  if (sim::internal::EmptyClipboardShouldFail()) {
    Record("EmptyClipboard -> FALSE");
    sim::SetError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  sim::internal::ClipboardEmptied(true);
  sim::RemoveAllFormats(Clipboard());
  return TRUE;
}

HANDLE GetClipboardData(UINT format) {
  Record("GetClipboardData " + std::to_string(format));
  if (!sim::internal::ClipboardOpenByThisThread()) {
    Violation("GetClipboardData without having it open");
    return nullptr;
  }
  // Rendering comes before the lookup, because a format offered on request has no bytes to hand
  // out until then.
  sim::internal::RenderBeforeRead(format, nullptr);
  return sim::internal::ClipboardDataOf(format);
}

// Ownership passes only when the handle itself is returned. After a null answer for a real block,
// the block is still the program's to free. Besides the open clipboard, a call is accepted while
// the owner is rendering, when it is the reader that has the clipboard open.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  Record("SetClipboardData " + std::to_string(format) + (data == nullptr ? " null" : ""));
  if (!ClipboardOpenByProgram() && !sim::internal::OwnerRenders()) {
    Violation("SetClipboardData without having it open");
    return nullptr;
  }
  // A null handle offers the format for later rendering. Only a refused offer sets the last error
  // here, as the return value cannot tell the two outcomes apart.
  if (data == nullptr) {
    // Rendered on request: null is the answer whether or not the offer took.
    if (!sim::internal::OfferFormat(format)) SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  sim::internal::GlobalBlock* block = sim::FindBlock(data);
  // The system_owned test also stops a handle from being placed twice, which would leave two
  // entries freeing the same block.
  if (block == nullptr || block->system_owned) {
    Violation("SetClipboardData with a block that is not the program's");
    return nullptr;
  }
  if (block->kind != sim::internal::KindOfFormat(format)) {
    Violation("SetClipboardData " + std::to_string(format) + " with a handle of another kind");
    return nullptr;
  }
  if (block->locks != 0) Violation("SetClipboardData with a locked block");
  if (sim::internal::ShouldFail(sim::Call::SetClipboardData)) return nullptr;
  // A block given in answer to a rendering request goes to RenderingTakes rather than PlaceFormat,
  // and changes hands only if that accepts it.
  if (sim::internal::OwnerRenders()) {
    if (!sim::internal::RenderingTakes(format, block)) return nullptr;
    block->system_owned = true;
    return data;
  }
  block->system_owned = true;
  sim::PlaceFormat(Clipboard(), format, block);
  return data;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
  std::u16string text;
  for (LPCWSTR unit = name; unit != nullptr && *unit != 0; ++unit) text += *unit;
  Record("RegisterClipboardFormatW " + std::string(text.begin(), text.end()));
  // A null name and an empty one both end here, with 0 for failure.
  if (text.empty()) return 0;
  return sim::internal::RegisterFormatName(text);
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int capacity) {
  const std::u16string known = sim::RegisteredClipboardFormatName(format);
  return known.empty() ? 0 : sim::internal::CopyNameOut(known, name, capacity);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Record("IsClipboardFormatAvailable " + std::to_string(format));
  // Offered for rendering on request counts too.
  const std::vector<UINT> offered = sim::internal::OfferedFormats();
  return std::find(offered.begin(), offered.end(), format) != offered.end() ? TRUE : FALSE;
}

DWORD GetClipboardSequenceNumber() {
  Record("GetClipboardSequenceNumber");
  return Clipboard().sequence;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  Record("GlobalAlloc " + std::to_string(flags) + " " + std::to_string(bytes));
  if (sim::internal::ShouldFail(sim::Call::GlobalAlloc)) return nullptr;
  sim::internal::GlobalBlock* block = sim::NewBlock(bytes);
  // Without GMEM_ZEROINIT the block keeps the 0xCD pattern of NewGlobalBlock.
  if ((flags & GMEM_ZEROINIT) != 0) std::fill(block->bytes.begin(), block->bytes.end(), 0);
  return block;
}

LPVOID GlobalLock(HGLOBAL handle) {
  Record("GlobalLock");
  sim::internal::GlobalBlock* block = sim::FindBlock(handle);
  if (block == nullptr || block->kind != sim::internal::HandleKind::Memory) {
    Violation("GlobalLock of an unknown block");
    return nullptr;
  }
  // A simulated failure leaves the lock count alone, so the caller must not unlock afterwards.
  if (sim::internal::ShouldFail(sim::Call::GlobalLock)) return nullptr;
  ++block->locks;
  block->locked_once = true;
  // A zero-byte block still gives a valid address.
  return block->bytes.empty() ? static_cast<void*>(block) : block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Record("GlobalUnlock");
  sim::internal::GlobalBlock* block = sim::FindBlock(handle);
  if (block == nullptr || block->locks == 0) {
    Violation("GlobalUnlock of a block that is not locked");
    return FALSE;
  }
  // As on Windows, FALSE after the last unlock means no locks are left, not failure: a block
  // locked twice gives TRUE, then FALSE.
  return --block->locks != 0;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  sim::internal::GlobalBlock* block = sim::FindBlock(handle);
  if (block == nullptr || block->kind != sim::internal::HandleKind::Memory) return 0;
  return block->bytes.size();
}

// Success is null; failure gives the handle back. A block accepted by the clipboard is refused,
// since the system frees it.
HGLOBAL GlobalFree(HGLOBAL handle) {
  Record("GlobalFree");
  sim::internal::GlobalBlock* block = sim::FindBlock(handle);
  if (block == nullptr || block->system_owned || block->kind != sim::internal::HandleKind::Memory) {
    Violation("GlobalFree of a block that is not the program's");
    return handle;
  }
  // Counts a freed block that still holds a nonzero byte. Blocks never locked are left out: the
  // program had no address to write through, and their 0xCD fill would otherwise count as unwiped
  // content.
  if (block->locked_once &&
      std::any_of(block->bytes.begin(), block->bytes.end(), [](BYTE b) { return b != 0; }))
    ++Clipboard().unwiped_frees;
  sim::DeleteBlock(block);
  return nullptr;
}
