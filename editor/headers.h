// The header table: the 31 header lines the system knows, each with the
// value of the message read or being written, and the copies of the last
// message's headers that replies and followups are built from.
//
// Every message file is read into this one table and written from it, so
// the table order is also the order of the header lines in every message
// this system writes. Values stored here are at most 88 characters; values
// read from files are cut to 80 first.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

enum header_flag : unsigned {
  hdr_protected = 1,  // never offered in the header dialogue
  hdr_ignore = 2,     // hidden when a message is shown (static list "ignore")
  hdr_alter = 4,      // offered in the header dialogue (static list "alter")
};

// Indexes into the table, in table order.
enum header_id : int {
  h_received,
  h_to,
  h_cc,
  h_path,
  h_newsgroups,
  h_subject,
  h_keywords,
  h_summary,
  h_return_path,
  h_from,
  h_errors_to,
  h_reply_to,
  h_followup_to,
  h_comments,
  h_control,
  h_distribution,
  h_message_id,
  h_references,
  h_date,
  h_expires,
  h_sender,
  h_in_reply_to,
  h_priority,
  h_organization,
  h_approved,
  h_lines,
  h_content_type,
  h_xref,
  h_x_mailer,
  h_nntp_posting_host,
  h_article_id,
  header_count,
  h_none = -1,
};

struct header_def {
  const char* name;
  unsigned preset;  // flags every run starts with
};

inline constexpr header_def header_defs[header_count] = {
    {"Received", 0},
    {"To", hdr_protected},
    {"Cc", hdr_protected},
    {"Path", 0},
    {"Newsgroups", hdr_protected},
    {"Subject", 0},
    {"Keywords", 0},
    {"Summary", 0},
    {"Return-Path", 0},
    {"From", 0},
    {"Errors-To", 0},
    {"Reply-To", 0},
    {"Followup-To", 0},
    {"Comments", 0},
    {"Control", 0},
    {"Distribution", 0},
    {"Message-ID", 0},
    {"References", 0},
    {"Date", 0},
    {"Expires", 0},
    {"Sender", 0},
    {"In-Reply-To", 0},
    {"Priority", 0},
    {"Organization", 0},
    {"Approved", 0},
    {"Lines", 0},
    {"Content-Type", 0},
    {"XRef", hdr_protected},
    {"X-Mailer", 0},
    {"Nntp-Posting-Host", hdr_protected},
    {"Article-I.D.", hdr_protected},
};

constexpr size_t header_value_max = 88;  // any value in the table
constexpr size_t header_file_max = 80;   // a value taken from a file
constexpr size_t remembered_max = 84;    // a remembered copy

struct header_entry {
  const char* name;
  std::string value;
  unsigned flags;
};
using header_table = std::array<header_entry, header_count>;
// The headers of the message shown or being written. A finished message
// leaves the editor with a copy of them (editor/draft.h).
extern header_table headertable;
// A table with every name and preset flag and no values.
header_table fresh_header_table();

// The headers of the message read last, kept for replies and followups.
struct remembered_headers {
  std::string from, subject, keywords, reply_to, newsgroups, followup_to, references, message_id;
};
extern remembered_headers remembered;

// Set the ignore and alter flags from the static lists "ignore" and
// "alter" (names matched without regard to case). Run once at start-up,
// after the static file is read; the first use of the table runs it too.
void load_header_flags();

const std::string& header_value(header_id id);
void set_header(header_id id, std::string_view value);  // cut to 88
// The same for the headers of a draft.
const std::string& header_value(const header_table& t, header_id id);
void set_header(header_table& t, header_id id, std::string_view value);
// The entry named (any case), or h_none.
header_id find_header(std::string_view name);

// Parse one line of a message's header block. A "From " separator line
// (or any ">From " line) sets From and Date; a line "Name: value" for a
// header of the table sets that header. Answers the header that matched.
header_id parse_header_line(std::string_view line);

void clear_headers();
void remember_headers();
void forget_remembered();
// Build the headers of an answer from the remembered copies and show the
// resulting subject.
void reply_headers();
// Fill what a finished message needs: Message-ID, Reply-To, Organization,
// From (from the template when given) and Date.
void fill_default_headers(const std::string* from_template);
void fill_default_headers(header_table& t, const std::string* from_template);
std::string make_message_id();
// Does any header value contain the text (any case)?
bool search_headers(std::string_view text);
// Ask for every empty header of these names.
void ask_headers(const std::vector<std::string>& names);
// Let the caller edit the headers flagged alter.
void header_dialogue();
// "16 Dec 92" from a Date value, for mail listings.
std::string short_date(std::string_view date);
