// KVRTAB's screen: raw terminal, key decoding and the field editor.
//
// The form is drawn on the terminal's alternate screen, so that the
// messages printed before it are still there when it closes. Raw mode and
// the alternate screen are undone by restore_terminal(), which runs when
// the form ends, at exit, and from the handlers of the signals that end
// or stop the program; it only uses calls that are safe in a handler.
#include "tools/kvrtab/screen.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kvrtab {

namespace {

// ---- terminal state -------------------------------------------------------

struct termios saved_termios;
// Set by enter_raw() and cleared first thing in restore_terminal(), so restoring twice (from a
// handler, then from atexit) writes the leave sequence only once.
volatile sig_atomic_t terminal_raw = 0;
// Set by on_stop_signal() once the terminal is raw again; read_byte() and the main loop check it
// to redraw the whole form.
volatile sig_atomic_t redraw_wanted = 0;
bool is_tty = false;

// Resets attributes, shows the cursor and leaves the alternate screen; sizeof minus one drops the
// terminating NUL when it is written.
const char leave_screen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void write_all(const char* s, size_t n)
{
    // Loops because write() may take only part of the buffer; it gives up silently on any error
    // other than EINTR, or when nothing was written.
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

void restore_terminal()
{
    if (!terminal_raw)
        return;
    // Cleared before anything is written, so a signal arriving during the restore finds nothing
    // left to undo.
    terminal_raw = 0;
    write_all(leave_screen, sizeof leave_screen - 1);
    if (is_tty)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

void enter_raw()
{
    if (is_tty) {
        struct termios raw = saved_termios;
        // With ISIG off, Ctrl-C reaches the form as byte 3 and Ctrl-Z as a plain byte, so the
        // signal handlers only see signals sent from outside; VMIN 1 and VTIME 0 make read() wait
        // for a single byte.
        raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
        raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    }
    // Switches to the alternate screen and clears it. When input is not a terminal, only these
    // sequences are written and the termios settings are left alone.
    const char enter[] = "\x1b[?1049h\x1b[2J";
    write_all(enter, sizeof enter - 1);
    terminal_raw = 1;
}

void on_fatal_signal(int sig)
{
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_stop_signal(int sig)
{
    // Saved because restore_terminal() clears terminal_raw, and only a form that was running is
    // taken back after the stop.
    int was_raw = terminal_raw;
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
    // Continued: take the terminal back and draw the form again.
    signal(sig, on_stop_signal);
    if (was_raw) {
        enter_raw();
        redraw_wanted = 1;
    }
}

void install_handlers()
{
    // run_form() may run more than once, but the handlers and the atexit entry must be registered
    // only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        signal(sig, on_fatal_signal);
    signal(SIGTSTP, on_stop_signal);
    atexit(restore_terminal);
}

// ---- keys -------------------------------------------------------------------

// Waits up to ms milliseconds for a byte; -1 when none came.
int read_byte(int ms)
{
    for (;;) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        // Blocks for ms milliseconds; -1 waits with no limit. The result is -1 on timeout, -2 when
        // a signal asked for a redraw, -3 at end of input, otherwise the byte.
        int r = poll(&p, 1, ms);
        // A signal interrupted the wait; if it was the stop handler, the caller is told to redraw
        // instead of waiting on.
        if (r < 0 && errno == EINTR) {
            if (redraw_wanted)
                return -2;
            continue;
        }
        if (r <= 0)
            return -1;
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        // read() gave 0 bytes, or failed with something other than EINTR.
        return -3; // end of input
    }
}

struct sequence {
    const char* text; // after the ESC
    int code;
};

// Each text is what follows ESC, matched whole after modifiers are stripped; several terminals'
// spellings map to the same code.
constexpr sequence sequences[] = {
    {"[A", key_up},
    {"[B", key_down},
    {"[C", key_right},
    {"[D", key_left},
    {"OA", key_up},
    {"OB", key_down},
    {"OC", key_right},
    {"OD", key_left},
    {"[H", key_home},
    {"[F", key_end},
    {"OH", key_home},
    {"OF", key_end},
    {"[1~", key_home},
    {"[7~", key_home},
    {"[4~", key_end},
    {"[8~", key_end},
    {"[3~", key_delete},
    {"[Z", key_back_tab},
    {"OP", 0x3B00},
    {"OQ", 0x3C00},
    {"OR", 0x3D00},
    {"OS", 0x3E00},
    {"[11~", 0x3B00},
    {"[12~", 0x3C00},
    {"[13~", 0x3D00},
    {"[14~", 0x3E00},
    {"[15~", 0x3F00},
    {"[17~", 0x4000},
    {"[18~", 0x4100},
    {"[19~", 0x4200},
    {"[20~", key_f9},
    {"[21~", key_f10},
    {"[[A", 0x3B00},
    {"[[B", 0x3C00},
    {"[[C", 0x3D00},
    {"[[D", 0x3E00},
    {"[[E", 0x3F00},
};

// One key: a character, or an escape sequence decoded to its BIOS code.
// A lone ESC (nothing follows within 50 ms) is the ESC key.
int read_key()
{
    int c = read_byte(-1);
    // Non-ESC results, including -2 and -3 from read_byte(), pass through unchanged; only a plain
    // timeout becomes key_none.
    if (c != 27)
        return c == -1 ? key_none : c;
    int next = read_byte(50);
    if (next < 0)
        return key_esc;
    if (next != '[' && next != 'O')
        return key_none; // Alt-letter: no use here
    std::string seq(1, char(next));
    // Reads at most 8 more bytes, and stops at the first final byte (0x40 to 0x7E) or after a 50
    // ms gap.
    for (int i = 0; i < 8; ++i) {
        int b = read_byte(50);
        if (b < 0)
            break;
        seq += char(b);
        // "[[A" (Linux console F1) has a second "[" before its final byte.
        if (seq == "[[")
            continue;
        // The second "[" of "[[" also lies in the final-byte range, which is why that case is
        // skipped just above.
        if (b >= 0x40 && b <= 0x7e && seq.size() > 1)
            break;
    }
    // Modified keys ("[1;5A") count as the plain key.
    size_t semi = seq.find(';');
    // Example: "[3;5~" becomes "[3" plus "~", that is "[3~", Delete; "[1;5A" becomes "[1A" and
    // then "[A", Up.
    if (semi != std::string::npos && semi + 1 < seq.size()) {
        std::string plain = seq.substr(0, semi) + seq.back();
        if (plain == "[1A" || plain == "[1B" || plain == "[1C" || plain == "[1D" || plain == "[1H" || plain == "[1F")
            plain.erase(1, 1); // "[1A" is "[A"
        seq = plain;
    }
    for (const auto& s : sequences)
        if (seq == s.text)
            return s.code;
    return key_none;
}

// ---- drawing ----------------------------------------------------------------

bool utf8_locale()
{
    // The first variable that is set and non-empty decides, so LC_ALL=C with LANG=en_US.UTF-8
    // gives false.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(var);
        if (v && *v) {
            std::string s = v;
            for (char& c : s)
                c = char(tolower(static_cast<unsigned char>(c)));
            return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
        }
    }
    return false;
}

struct painter {
    std::string out;
    bool colour;
    bool lines; // box-drawing characters in UTF-8

    // Rows and columns are 0-based here and 1-based in the escape sequence, so at(0,0) sends
    // ESC[1;1H.
    void at(int row, int col) { out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }
    void normal() { out += colour ? "\x1b[0;37;44m" : "\x1b[0m"; }
    void frame_attr() { out += colour ? "\x1b[0;1;36;44m" : "\x1b[0;1m"; }
    void field_attr(bool current)
    {
        if (colour)
            out += current ? "\x1b[0;1;37;41m" : "\x1b[0;30;46m";
        else
            out += current ? "\x1b[0;1;7m" : "\x1b[0;7m";
    }
    void status_attr() { out += colour ? "\x1b[0;30;47m" : "\x1b[0;7m"; }
    const char* h_line() const { return lines ? "\u2550" : "="; }
    const char* v_line() const { return lines ? "\u2551" : "|"; }
    const char* corner(int which) const
    {
        static const char* const fancy[] = {"\u2554", "\u2557", "\u255a", "\u255d"};
        return lines ? fancy[which] : "+";
    }
};

// The frame covers rows 0 to 22 and columns 0 to 79, an 80-column screen; the status line sits
// below it on row 24.
constexpr int frame_top = 0, frame_bottom = 22, frame_left = 0, frame_right = 79;
constexpr int status_row = 24;

// Clears and repaints everything but the fields: background, frame, title, labels and the status
// line. It runs at start and after a stop and continue.
void draw_all(painter& p, const form& f)
{
    p.normal();
    p.out += "\x1b[2J";
    // Fill the frame's inside with the background colour.
    for (int r = frame_top; r <= frame_bottom; ++r) {
        p.at(r, frame_left);
        p.out += std::string(frame_right - frame_left + 1, ' ');
    }
    p.frame_attr();
    p.at(frame_top, frame_left);
    p.out += p.corner(0);
    for (int c = frame_left + 1; c < frame_right; ++c)
        p.out += p.h_line();
    p.out += p.corner(1);
    for (int r = frame_top + 1; r < frame_bottom; ++r) {
        p.at(r, frame_left);
        p.out += p.v_line();
        p.at(r, frame_right);
        p.out += p.v_line();
    }
    p.at(frame_bottom, frame_left);
    p.out += p.corner(2);
    for (int c = frame_left + 1; c < frame_right; ++c)
        p.out += p.h_line();
    p.out += p.corner(3);
    // The title is centred on the top frame line: a 20-character title starts at column 30.
    p.at(frame_top, (80 - int(f.title.size())) / 2);
    p.out += f.title;
    p.normal();
    for (const auto& l : f.labels) {
        p.at(l.row, l.col);
        p.out += l.text;
    }
    p.status_attr();
    p.at(status_row, 0);
    p.out += f.status;
    p.normal();
}

void draw_fields(painter& p, const form& f, size_t current, size_t cursor)
{
    for (size_t i = 0; i < f.fields.size(); ++i) {
        const auto& fl = f.fields[i];
        p.field_attr(i == current);
        p.at(fl.row, fl.col);
        std::string shown = fl.text;
        // Pads with spaces, or cuts the text down to the field width.
        shown.resize(size_t(fl.width), ' ');
        p.out += shown;
    }
    p.normal();
    const auto& cur = f.fields[current];
    // The cursor may sit one past the last character, but it is drawn on the last cell: width 4
    // and cursor 4 put it at col+3.
    int col = cur.col + int(cursor < size_t(cur.width) ? cursor : size_t(cur.width - 1));
    p.at(cur.row, col);
}

} // namespace

form_result run_form(form& f, const screen_options& options)
{
    // Decides whether termios is saved and changed; the screen is drawn either way.
    is_tty = isatty(STDIN_FILENO);
    if (is_tty)
        tcgetattr(STDIN_FILENO, &saved_termios);
    install_handlers();
    enter_raw();

    painter p;
    p.colour = options.colours != palette::mono;
    p.lines = !options.plain_lines && utf8_locale();
    draw_all(p, f);

    size_t current = 0, cursor = 0;
    bool fresh = true; // the first digit typed in a field replaces it
    form_result result = form_result::cancelled;
    auto move_to = [&](size_t field) {
        current = field;
        cursor = 0;
        fresh = true;
    };
    for (;;) {
        draw_fields(p, f, current, cursor);
        // Each round is sent to the terminal in one write; the buffer is then emptied for the next
        // round.
        write_all(p.out.data(), p.out.size());
        p.out.clear();

        int k = read_key();
        // Also checks the flag, in case the signal came between poll() calls and read_key() still
        // returned a key.
        if (k == -2 || redraw_wanted) {
            redraw_wanted = 0;
            draw_all(p, f);
            continue;
        }
        if (k == -3)
            break; // input closed: leave without saving
        auto& fl = f.fields[current];
        size_t n = f.fields.size();
        size_t cols = size_t(f.columns);
        if (k == key_f10) {
            result = form_result::accepted;
            break;
        }
        if (k == key_f9) {
            result = form_result::accepted_with_patch;
            break;
        }
        if (k == key_esc || k == 3)
            break;
        // Example: a fresh field "1F" of width 2 and the key 'a' give text "A" with the cursor at
        // 1. When the field is full, a digit at its end is dropped.
        if (k > 0 && k < 128 && isxdigit(k)) {
            if (fresh)
                fl.text.clear();
            fresh = false;
            char c = char(toupper(k));
            if (cursor < fl.text.size())
                fl.text[cursor] = c;
            else if (fl.text.size() < size_t(fl.width))
                fl.text += c;
            if (cursor < size_t(fl.width))
                ++cursor;
            // Keeps the cursor at most one past the text, so a full field of width 2 leaves it at
            // 2.
            if (cursor > fl.text.size())
                cursor = fl.text.size();
            continue;
        }
        switch (k) {
        case '\t':
        case '\r':
        case '\n':
            // Wraps around: with 5 fields, Tab on field 4 goes to field 0.
            move_to((current + 1) % n);
            break;
        case key_back_tab:
            move_to((current + n - 1) % n);
            break;
        case key_down:
            // Up and Down move a whole row of columns, wrapping: with 6 fields and 2 columns, Up
            // from field 1 gives (1+6-2)%6, field 5.
            move_to((current + cols) % n);
            break;
        case key_up:
            move_to((current + n - cols) % n);
            break;
        case key_right:
            // Right moves within the text and the width; past either limit it goes on to the next
            // field.
            if (cursor < fl.text.size() && cursor + 1 < size_t(fl.width)) {
                ++cursor;
                fresh = false;
            } else {
                move_to((current + 1) % n);
            }
            break;
        case key_left:
            if (cursor > 0) {
                --cursor;
                fresh = false;
            } else {
                move_to((current + n - 1) % n);
                // Left from the start of a field lands after the previous field's text, held to
                // its last cell.
                cursor = f.fields[current].text.size();
                if (cursor >= size_t(f.fields[current].width))
                    cursor = size_t(f.fields[current].width) - 1;
            }
            break;
        case key_home:
            cursor = 0;
            fresh = false;
            break;
        case key_end:
            cursor = fl.text.size();
            fresh = false;
            break;
        case 8:
        case 127:
            fresh = false;
            // Backspace deletes the character before the cursor; at the start of a field it does
            // nothing.
            if (cursor > 0) {
                fl.text.erase(cursor - 1, 1);
                --cursor;
            }
            break;
        case key_delete:
            fresh = false;
            if (cursor < fl.text.size())
                fl.text.erase(cursor, 1);
            break;
        default:
            break;
        }
    }
    // Runs on every way out of the loop, before the result is returned.
    restore_terminal();
    return result;
}

} // namespace kvrtab
