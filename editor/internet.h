// Messages as they leave the system for the Internet, and as they come in
// from it.
//
// The system keeps its messages in the PC's character set (code page 437)
// with the bare node name in addresses, as it always has. What is handed
// to the news transport is rewritten on the way out into what a news
// server accepts from a poster: addresses with a dotted domain, headers in
// ASCII with RFC 2047 encoded words for anything else, and a body in UTF-8
// announced by MIME headers. Text that is already valid UTF-8 (a static
// file written with a UTF-8 editor) goes out as it is.
#pragma once
#include <string>
#include <vector>

// This system's domain: "node" itself when it holds a dot, else the
// classic UUCP form "node.UUCP".
std::string internet_domain();

// Does the text hold a byte above ASCII, and is it valid UTF-8 as a whole?
bool has_8bit(const std::string& text);
bool valid_utf8(const std::string& text);
// The text in UTF-8: code page 437 translated (control codes stay as they
// are), text that is valid UTF-8 already unchanged.
std::string to_utf8(const std::string& text);
// The text as RFC 2047 encoded words (UTF-8, Q encoding, at most 75
// characters each, folded onto continuation lines) when it holds 8-bit
// characters; pure ASCII unchanged.
std::string encode_words(const std::string& text);

// A whole message (headers, an empty line, the body) rewritten for the
// Internet; extra header lines ("Name: value") are added after the others.
std::string internet_message(const std::string& message, const std::vector<std::string>& extra_headers);
// The same for a message file, rewritten in place. False when the file
// cannot be read or written (reported).
bool internet_form(const std::string& path, const std::vector<std::string>& extra_headers);

// Incoming text in the PC's character set, "?" where it has no printable
// character: a header value with encoded words (UTF-8, ISO-8859-1,
// US-ASCII; B and Q), and a body line in the charset of its Content-Type
// ("utf-8", "iso-8859-1", ...; anything else is left as it is).
std::string decode_words(const std::string& value);
std::string from_charset(const std::string& text, const std::string& charset);
// One line of a quoted-printable body decoded; a soft break at its end is
// dropped (the line ends there).
std::string unquote_printable_line(const std::string& line);
// The charset parameter of a Content-Type value, in lower case; empty for
// none.
std::string content_charset(const std::string& content_type);
