// Transfers on Windows: ReadFile and WriteFile at an offset on handles opened for plain
// (synchronous) use, as pread and pwrite are on POSIX (under Wine a seek and a plain
// transfer, which cost it less); and the reads of a pipe or device
// as bytes come. There is no early writeback: the flush before the move onto a target
// does it all.
#include <algorithm>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr std::int64_t kMostPerCall = 1 << 30;

OVERLAPPED at_offset(std::int64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
  return o;
}

DWORD chunk(std::int64_t n) { return static_cast<DWORD>(std::min(n, kMostPerCall)); }

// The end of a file or of a pipe reads as 0 bytes.
bool ended(DWORD err) { return err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE; }

// Wine answers for itself: ntdll exports its version there, and nowhere else.
bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct TransferState {
  bool wine = under_wine();  // looked up once, at start-up
  OffsetTransfer forced = OffsetTransfer::AsTheSystemIs;
};
TransferState Transfers;

enum class Form { Plain, Positioned, SeekFirst };

// How a transfer at an offset reaches f. On Windows the offset in the OVERLAPPED of a
// synchronous handle is one call (NtReadFile at a byte offset) and moves the position
// as a seek would; under Wine each such call is a round trip to its server (about 50 us
// against 1 us for a seek and a plain read, measured), and a seek is not. The offset
// form stays while the copier may be working on the file (a run it has not finished,
// whether the run has waited for it or not), since its transfers move the position
// between a seek and the transfer after it; and always for a spool's handles, which
// share one position, so that a copy from one could move it under a seek on another.
// A pipe or device written into has no positions: it takes the bytes in order.
Form transfer_form(const File& f) {
  const auto& w = io(f);
  if (w.stream) return Form::Plain;
  if (w.shared || copier_at_work(w.job_in) || copier_at_work(w.job_out)) return Form::Positioned;
  switch (Transfers.forced) {
    case OffsetTransfer::Positioned: return Form::Positioned;
    case OffsetTransfer::SeekFirst: return Form::SeekFirst;
    case OffsetTransfer::AsTheSystemIs: break;
  }
  return Transfers.wine ? Form::SeekFirst : Form::Positioned;
}

// Whether the offset goes in the call; otherwise the transfer is a plain one, after a
// seek where it needs one. A seek that fails leaves the offset to the call.
bool offset_in_call(File& f, std::int64_t at) {
  switch (transfer_form(f)) {
    case Form::Plain: return false;
    case Form::Positioned: return true;
    case Form::SeekFirst: break;
  }
  LARGE_INTEGER to{};
  to.QuadPart = at;
  stats().sys_seeks++;
  return ::SetFilePointerEx(handle_of(f), to, nullptr, FILE_BEGIN) == 0;
}

// One ReadFile or WriteFile, at the offset in o or (o null) at the handle's position.
std::int64_t read_once(HANDLE h, void* buf, std::int64_t n, OVERLAPPED* o, DWORD& err) {
  DWORD got = 0;
  err = 0;
  if (::ReadFile(h, buf, chunk(n), &got, o)) return got;
  err = ::GetLastError();
  if (ended(err)) return err = 0, 0;
  return -1;
}

std::int64_t write_once(HANDLE h, const void* buf, std::int64_t n, OVERLAPPED* o, DWORD& err) {
  DWORD put = 0;
  err = 0;
  if (::WriteFile(h, buf, chunk(n), &put, o)) return put;
  err = ::GetLastError();
  return -1;
}

std::int64_t file_read(File& f, void* buf, std::int64_t n, std::int64_t at, DWORD& err) {
  if (offset_in_call(f, at)) return win_pread(handle_of(f), buf, n, at, err);
  return read_once(handle_of(f), buf, n, nullptr, err);
}

std::int64_t file_write(File& f, const void* buf, std::int64_t n, std::int64_t at, DWORD& err) {
  if (offset_in_call(f, at)) return win_pwrite(handle_of(f), buf, n, at, err);
  return write_once(handle_of(f), buf, n, nullptr, err);
}

}  // namespace

std::int64_t win_pread(HANDLE h, void* buf, std::int64_t n, std::int64_t at, DWORD& err) {
  OVERLAPPED o = at_offset(at);
  return read_once(h, buf, n, &o, err);
}

std::int64_t win_pwrite(HANDLE h, const void* buf, std::int64_t n, std::int64_t at, DWORD& err) {
  OVERLAPPED o = at_offset(at);
  return write_once(h, buf, n, &o, err);
}

Result write_all(File& f, const unsigned char* p, std::int64_t n, std::int64_t at) {
  while (n > 0) {
    DWORD err = 0;
    std::int64_t k = file_write(f, p, n, at, err);
    stats().sys_writes++;
    if (k <= 0) {
      if (io(f).failed_at < 0 || at < io(f).failed_at) io(f).failed_at = at;
      return k < 0 ? win_result(err, Op::Write) : kDiskFull;
    }
    stats().bytes_written += static_cast<std::uint64_t>(k);
    p += k;
    n -= k;
    at += k;
  }
  return 0;
}

std::int64_t read_all(File& f, unsigned char* p, std::int64_t n, std::int64_t at, Result& rc) {
  std::int64_t got = 0;
  rc = 0;
  while (got < n) {
    DWORD err = 0;
    std::int64_t k = file_read(f, p + got, n - got, at + got, err);
    stats().sys_reads++;
    if (k < 0) {
      rc = win_result(err, Op::Read);
      break;
    }
    if (k == 0) break;
    stats().bytes_read += static_cast<std::uint64_t>(k);
    got += k;
  }
  return got;
}

namespace {

// Ctrl-C typed during a console read ends it with no bytes, maybe before the handler's
// thread has set the break: that is waited for a moment, so what looks like the end of
// the input is taken as the break it is.
bool console_break(HANDLE h, DWORD err, std::string_view name) {
  constexpr int kHandlerGraceMs = 500;
  DWORD mode = 0;
  bool console = ::GetConsoleMode(h, &mode) != 0;
  if (faulted(Sys::ConsoleAbort, name)) console = true, err = ERROR_OPERATION_ABORTED;
  if (!console) return false;
  if (err == ERROR_OPERATION_ABORTED && !break_pending()) wait_ready(nullptr, kHandlerGraceMs);
  return break_pending();
}

}  // namespace

// A break that arrives while a read waits on an idle pipe is seen once the read returns,
// at the caller's next break point; one that ends a console read ends the run here.
Result read_stream(File& f, unsigned char* p, std::int64_t want, std::size_t& done, bool breaks) {
  auto& w = io(f);
  Result rc = 0;
  while (static_cast<std::int64_t>(done) < want) {
    DWORD got = 0;
    ::SetLastError(0);
    BOOL ok = ::ReadFile(handle_of(f), p + done, chunk(want - static_cast<std::int64_t>(done)),
                         &got, nullptr);
    DWORD err = ::GetLastError();
    stats().sys_reads++;
    if (got == 0 && console_break(handle_of(f), err, f.name)) {
      if (!breaks) {
        rc = kInterrupted;
        break;
      }
      breakpoint(Site::ConsoleRead);
    }
    if (!ok && !ended(err)) rc = win_result(err, Op::Read);
    if (!ok || got == 0) break;
    stats().bytes_read += got;
    done += got;
  }
  w.pos += static_cast<std::int64_t>(done);
  w.size = std::max(w.size, w.pos);
  return rc;
}

void set_offset_transfer(OffsetTransfer form) { Transfers.forced = form; }

// A read costs the system's round trip (Wine's server), dearer than copying 64 KiB.
std::int64_t dense_walk_below() { return 64 * 1024; }

void set_writeback(File&, std::string_view) {}

}  // namespace tavo::host
