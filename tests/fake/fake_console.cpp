// The fake console: standard handles, output bytes and calls, titles, modes,
// the cursor, the control handler and the input buffer.
#include <deque>
#include <map>

#include "fake_internal.h"

namespace fake {
namespace {

// Keeps the console's state in one static ConsoleState, which the Windows functions at the bottom
// read and change and the functions in namespace fake set up and inspect for a test. Most Windows
// functions here follow one path: ShouldFail counts the call and may fail it, the handle or
// hasConsole is checked, the state changes, and Succeed ends the call. The handles live in the
// table of fake_core.cpp, so ResetConsole has to run after that table is emptied. Output arrives
// from WriteFile through WriteStream, and input waits in a queue from PushInput until
// ReadConsoleInputW takes it.
struct Stream {
    StreamKind kind = StreamKind::Console;
    HANDLE handle = nullptr;
};

struct ConsoleState {
    bool hasConsole = true;
    Stream streams[3];  // input, output, error
    // Keyed by handle value, so bytes written before SetStdOutputKind stay under the old handle
    // and Output() starts empty on the new one.
    std::map<HANDLE, std::string> written;
    // One element for each WriteStream call: writing "a" and then "b" gives two elements here but
    // "ab" in written.
    std::map<HANDLE, std::vector<std::string>> writes;
    std::vector<std::u16string> titles;
    // Holds only handles that SetConsoleMode has changed; a missing entry means the default mode.
    std::map<HANDLE, DWORD> modes;
    std::map<HANDLE, DWORD> cursorSizes;
    bool cursorRepaired = false;
    PHANDLER_ROUTINE handler = nullptr;
    std::deque<INPUT_RECORD> input;
    // The handle from the latest OpenConsoleInput; an earlier one stays in the handle table but is
    // no longer accepted for input.
    HANDLE consoleInput = nullptr;
    UINT outputCodePage = CONSOLE_OEM_CODE_PAGE;
    std::vector<UINT> codePagesSet;
};

ConsoleState& Console() {
    static ConsoleState state;
    return state;
}

int StreamIndex(DWORD which) {
    if (which == STD_INPUT_HANDLE) return 0;
    if (which == STD_OUTPUT_HANDLE) return 1;
    if (which == STD_ERROR_HANDLE) return 2;
    return -1;
}

// The order must match StreamIndex, because SetKind uses the same index here and in streams.
const DWORD STREAM_IDS[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

bool IsConsoleHandle(HANDLE handle) {
    ConsoleState& console = Console();
    if (!console.hasConsole || handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    // The lookup rejects a handle that was closed, since closing it does not clear consoleInput.
    if (handle == console.consoleInput && LookupHandle(handle) != nullptr) return true;
    for (const Stream& stream : console.streams)
        if (stream.handle == handle) return stream.kind == StreamKind::Console && LookupHandle(handle) != nullptr;
    return false;
}

// Gives the stream a fresh handle instead of changing the old one, so a handle fetched earlier
// stops working after the switch.
void SetKind(int index, StreamKind kind) {
    ConsoleState& console = Console();
    if (console.streams[index].handle != INVALID_HANDLE_VALUE) FreeHandle(console.streams[index].handle);
    console.streams[index].kind = kind;
    console.streams[index].handle = INVALID_HANDLE_VALUE;
    // An invalid stream keeps INVALID_HANDLE_VALUE, which GetStdHandle reports as
    // ERROR_INVALID_HANDLE.
    if (kind == StreamKind::Invalid) return;
    Handle handle{};
    handle.kind = HandleKind::Stream;
    handle.stdWhich = STREAM_IDS[index];
    console.streams[index].handle = NewHandle(handle);
    if (kind == StreamKind::Console) console.cursorSizes[console.streams[index].handle] = 25;
}

}  // namespace

void ResetConsole() {
    // Drops the old handle values without freeing them; Reset has already cleared the table they
    // were in.
    Console() = ConsoleState{};
    for (int i = 0; i < 3; ++i) SetKind(i, StreamKind::Console);
}

void SetStdOutputKind(StreamKind kind) { SetKind(1, kind); }
void SetStdErrorKind(StreamKind kind) { SetKind(2, kind); }
// Leaves the stream handles in place: without a console GetStdHandle and WriteFile still work on
// them, while the mode, cursor, title and code page calls fail.
void SetHasConsole(bool hasConsole) { Console().hasConsole = hasConsole; }
UINT ConsoleOutputCodePage() { return Console().outputCodePage; }
const std::vector<UINT>& ConsoleCodePagesSet() { return Console().codePagesSet; }

HANDLE StdHandle(DWORD which) {
    int index = StreamIndex(which);
    return index < 0 ? INVALID_HANDLE_VALUE : Console().streams[index].handle;
}

// Asking for a handle that has no output adds an empty entry, so the reference is valid and shows
// later writes until the console is reset.
const std::string& Written(HANDLE handle) { return Console().written[handle]; }
const std::vector<std::string>& Writes(HANDLE handle) { return Console().writes[handle]; }
const std::string& Output() { return Written(StdHandle(STD_OUTPUT_HANDLE)); }
const std::vector<std::string>& OutputWrites() { return Writes(StdHandle(STD_OUTPUT_HANDLE)); }
const std::vector<std::u16string>& Titles() { return Console().titles; }
PHANDLER_ROUTINE ControlHandler() { return Console().handler; }

// Returns 0xFFFFFFFF when no mode was set, which lets a test tell an untouched console from one
// explicitly set to 7, the value GetConsoleMode reports by default.
DWORD ConsoleModeOf(HANDLE handle) {
    auto found = Console().modes.find(handle);
    return found == Console().modes.end() ? 0xFFFFFFFF : found->second;
}

bool CursorWasRepaired() { return Console().cursorRepaired; }
void SetCursorSize(HANDLE handle, DWORD size) { Console().cursorSizes[handle] = size; }

void PushInput(const INPUT_RECORD& record) { Console().input.push_back(record); }

// Queues a key press followed by its release, so one call raises PendingInput by two and a reader
// has to cope with the release record.
void PushKey(WCHAR character, WORD scanCode, DWORD controlKeyState) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = controlKeyState;
    PushInput(record);
    record.Event.KeyEvent.bKeyDown = FALSE;
    PushInput(record);
}

size_t PendingInput() { return Console().input.size(); }

HANDLE OpenConsoleInput() {
    if (!Console().hasConsole) return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    Handle handle{};
    handle.kind = HandleKind::ConsoleInput;
    Console().consoleInput = NewHandle(handle);
    // CreateFileW has already called ShouldFail under its own name, so only the closing Succeed is
    // left to do here.
    Succeed("CreateFileW");
    return Console().consoleInput;
}

BOOL WriteStream(Handle&, HANDLE handle, const void* buffer, DWORD size, LPDWORD written) {
    // The explicit size keeps zero bytes in the output, where a plain C string would stop at the
    // first one.
    std::string bytes(static_cast<const char*>(buffer), size);
    Console().written[handle] += bytes;
    Console().writes[handle].push_back(bytes);
    if (written != nullptr) *written = size;
    return TRUE;
}

}  // namespace fake

using namespace fake;

HANDLE GetStdHandle(DWORD which) {
    if (ShouldFail("GetStdHandle")) return INVALID_HANDLE_VALUE;
    HANDLE handle = StdHandle(which);
    if (handle == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, handle);
    Succeed("GetStdHandle");
    return handle;
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
    if (ShouldFail("GetConsoleMode")) return FALSE;
    if (!IsConsoleHandle(console)) return Fail(ERROR_INVALID_HANDLE, FALSE);
    *mode = ConsoleModeOf(console) == 0xFFFFFFFF ? 7 : ConsoleModeOf(console);
    Succeed("GetConsoleMode");
    return TRUE;
}

BOOL SetConsoleMode(HANDLE console, DWORD mode) {
    if (ShouldFail("SetConsoleMode")) return FALSE;
    if (!IsConsoleHandle(console)) return Fail(ERROR_INVALID_HANDLE, FALSE);
    Console().modes[console] = mode;
    Succeed("SetConsoleMode");
    return TRUE;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (ShouldFail("SetConsoleCtrlHandler")) return FALSE;
    // Only one handler is kept, and removal clears it whichever handler is passed.
    Console().handler = add ? handler : nullptr;
    Succeed("SetConsoleCtrlHandler");
    return TRUE;
}

BOOL GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO* info) {
    if (ShouldFail("GetConsoleCursorInfo")) return FALSE;
    if (!IsConsoleHandle(console)) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // A console input handle passes the check but has no entry unless a size was set for it, so it
    // reads as size 0.
    info->dwSize = Console().cursorSizes[console];
    info->bVisible = TRUE;
    Succeed("GetConsoleCursorInfo");
    return TRUE;
}

BOOL SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* info) {
    if (ShouldFail("SetConsoleCursorInfo")) return FALSE;
    if (!IsConsoleHandle(console)) return Fail(ERROR_INVALID_HANDLE, FALSE);
    Console().cursorSizes[console] = info->dwSize;
    // Set by a successful call with whatever size; SetCursorSize leaves it alone, so a test can
    // prepare a cursor without raising the flag.
    Console().cursorRepaired = true;
    Succeed("SetConsoleCursorInfo");
    return TRUE;
}

BOOL SetConsoleTitleW(LPCWSTR title) {
    if (ShouldFail("SetConsoleTitleW")) return FALSE;
    if (!Console().hasConsole) return Fail(ERROR_INVALID_HANDLE, FALSE);
    Console().titles.push_back(title);
    Succeed("SetConsoleTitleW");
    return TRUE;
}

namespace {

// What a peek and a read share: the first `length` records copied out, and
// for a read taken off the queue.
BOOL HandOutInput(const char* function, HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead,
                  bool remove) {
    *eventsRead = 0;
    if (ShouldFail(function)) return FALSE;
    // Only the handle opened through CONIN$ is accepted, not the standard input handle. Before it
    // is opened consoleInput is null, and IsConsoleHandle then turns a null argument away.
    if (console != Console().consoleInput || !IsConsoleHandle(console)) return Fail(ERROR_INVALID_HANDLE, FALSE);
    std::deque<INPUT_RECORD>& input = Console().input;
    DWORD count = 0;
    // Stops at the shorter of buffer and queue: with length 4 and two records queued, two are
    // copied. An empty queue gives success with a count of 0 instead of waiting.
    while (count < length && count < input.size()) {
        buffer[count] = input[count];
        ++count;
    }
    if (remove) input.erase(input.begin(), input.begin() + count);
    *eventsRead = count;
    Succeed(function);
    return TRUE;
}

}  // namespace

BOOL PeekConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead) {
    return HandOutInput("PeekConsoleInputW", console, buffer, length, eventsRead, false);
}

BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead) {
    return HandOutInput("ReadConsoleInputW", console, buffer, length, eventsRead, true);
}

UINT GetConsoleOutputCP() {
    if (ShouldFail("GetConsoleOutputCP")) return 0;
    if (!Console().hasConsole) return Fail(ERROR_INVALID_HANDLE, 0u);
    Succeed("GetConsoleOutputCP");
    return Console().outputCodePage;
}

BOOL SetConsoleOutputCP(UINT codePage) {
    if (ShouldFail("SetConsoleOutputCP")) return FALSE;
    if (!Console().hasConsole) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Other code pages fail before anything is stored, so codePagesSet lists only the successful
    // changes, in order.
    if (codePage != CONSOLE_OEM_CODE_PAGE && codePage != 1252 && codePage != CP_UTF8)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Console().outputCodePage = codePage;
    Console().codePagesSet.push_back(codePage);
    Succeed("SetConsoleOutputCP");
    return TRUE;
}
