// The response writer: the one path by which page bytes reach standard output,
// and the toolkit's one way of writing a line to standard error.
#include "sysio.h"
#include "webform.h"
#include "webform_internal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Zero-initialised, so nothing runs before main. A page fits in one buffer,
// which makes a typical response a single write at exit.
char out_buf[64 * 1024];
bool started;
bool failed;

void write_all(const char* data, std::size_t len)
{
    if (failed || sysio::write_all(1, {data, len}))
        return;
    failed = true;
    webform_out::end = webform_out::pos;
    webform_internal::log_line("webform: writing the response failed (%s); the rest is dropped",
                               std::strerror(errno));
}

// Run at a normal exit, after the handlers registered at run time, like the
// program's other finalisers: nothing to register at each start.
[[gnu::destructor]] void flush_at_exit()
{
    flush_out();
}

void start()
{
    started = true;
    webform_out::end = out_buf + sizeof out_buf;
    // A client that went away must not kill the process before the
    // configuration has been saved; the failed write is reported instead.
    // sigaction, as the store calls it: one library function less to bind.
    // Static, so that it starts zeroed without a memset to bind (MIPS).
    static struct sigaction ignore;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

namespace webform_out {

char* pos = out_buf;
char* end = out_buf;

namespace {

// The first byte of the piece: pos for one in the response buffer; a block
// of its own keeps its start just past its room.
char* piece_start(Piece piece)
{
    if (piece.limit == end)
        return pos;
    char* start;
    std::memcpy(&start, piece.limit, sizeof start);
    return start;
}

// The used bytes at start moved to a block of their own, with room for n
// more; start is freed when it is a block itself.
Piece move_to_block(char* start, std::size_t used, bool own, std::size_t n)
{
    const std::size_t capacity = std::max({2 * used, used + n, std::size_t{4096}});
    char* const block = new char[capacity + sizeof block];
    if (used != 0)
        std::memcpy(block, start, used);
    std::memcpy(block + capacity, &block, sizeof block);
    if (own)
        delete[] start;
    return {block + used, block + capacity};
}

} // namespace

Piece make_room(Piece piece, std::size_t n)
{
    if (piece.limit != end) {
        // A block of its own; none yet for a text begun.
        if (piece.at == nullptr)
            return move_to_block(nullptr, 0, false, n);
        char* const start = piece_start(piece);
        return move_to_block(start, static_cast<std::size_t>(piece.at - start), true, n);
    }
    if (!started)
        start();
    // The output before the piece goes, and the piece moves to the buffer's
    // start. After a failed write the piece takes a block of its own, which
    // end_write drops like any other output.
    char* const start = pos;
    const std::size_t used = static_cast<std::size_t>(piece.at - start);
    if (!failed && start != out_buf) {
        flush_out();
        if (!failed)
            std::memmove(out_buf, start, used);
    }
    if (!failed && used + n <= sizeof out_buf)
        return {out_buf + used, end};
    return move_to_block(failed ? start : out_buf, used, false, n);
}

void end_block(Piece piece)
{
    if (piece.at == nullptr)
        return;
    char* const start = piece_start(piece);
    echo({start, static_cast<std::size_t>(piece.at - start)});
    delete[] start;
}

void echo_slow(std::string_view text)
{
    if (!started)
        start();
    if (failed)
        return;
    if (text.size() > static_cast<std::size_t>(end - pos)) {
        flush_out();
        if (failed)
            return;
        if (text.size() >= sizeof out_buf) {
            write_all(text.data(), text.size());
            return;
        }
    }
    if (!text.empty())
        std::memcpy(pos, text.data(), text.size());
    pos += text.size();
}

} // namespace webform_out

namespace webform_internal {

void log_line(const char* format, ...)
{
    char line[200];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    sysio::error_line({{line, std::min(static_cast<std::size_t>(n), sizeof line - 2)}});
}

void reset_output()
{
    failed = false;
    webform_out::pos = out_buf;
    webform_out::end = started ? out_buf + sizeof out_buf : out_buf;
}

} // namespace webform_internal

void flush_out()
{
    const std::size_t len = static_cast<std::size_t>(webform_out::pos - out_buf);
    webform_out::pos = out_buf;
    if (failed)
        webform_out::end = out_buf;
    write_all(out_buf, len);
}
