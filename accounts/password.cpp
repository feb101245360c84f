// Checking and setting passwords. Only a salted yescrypt hash is kept (in
// the reserved bytes of the record); pw_password holds a marker that says
// which rule the hash was made by, so that "empty" and "*" keep the meaning
// every other part of the system gives them.
#include "accounts/password.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "accounts/pwfile.h"

namespace {

// The full form: what was typed, up to password_max characters, case kept.
constexpr char full_marker[] = "$full";
constexpr char full_locked_marker[] = "*$full";
// The old form: the first 8 characters in lower case.
constexpr char old_marker[] = "$hashed";
constexpr char old_locked_marker[] = "*$hashed";
static_assert(sizeof old_locked_marker <= sizeof pwrec::pw_password);
static_assert(sizeof full_locked_marker <= sizeof pwrec::pw_password);

enum class form { none, clear, old_hash, full_hash };

std::string field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

std::string stored_hash(const pwrec& rec) {
  const char* h = reinterpret_cast<const char*>(rec.pw_reserved.data());
  return field(h, pw_hash_size);
}

void store_hash(pwrec& rec, const std::string& hash) {
  std::fill(rec.pw_reserved.begin(), rec.pw_reserved.begin() + pw_hash_size, 0);
  memcpy(rec.pw_reserved.data(), hash.data(), std::min(hash.size(), size_t{pw_hash_size - 1}));
}

void store_password_field(pwrec& rec, const std::string& text) {
  memset(rec.pw_password, 0, sizeof rec.pw_password);
  memcpy(rec.pw_password, text.data(), std::min(text.size(), sizeof rec.pw_password - 1));
}

// The marker alone says "hashed": a marker whose hash went missing opens
// nothing rather than taking the marker text for a clear password.
form form_of(const pwrec& rec) {
  std::string pw = field(rec.pw_password, sizeof rec.pw_password);
  if (pw.empty()) return form::none;
  if (pw == full_marker || pw == full_locked_marker) return form::full_hash;
  if (pw == old_marker || pw == old_locked_marker) return form::old_hash;
  return form::clear;
}

// What the comparison looks at, by the form's rule.
std::string old_key(const std::string& typed) {
  std::string key = field(typed.c_str(), 8);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Trailing blanks never count: some prompts remove them from the answer
// (signup, the account editor) and the login prompt does not.
std::string full_key(const std::string& typed) {
  std::string key = field(typed.c_str(), password_max);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

bool make_hash(const std::string& key, std::string& out) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return false;
  auto data = std::make_unique<crypt_data>();
  const char* h = crypt_r(key.c_str(), salt, data.get());
  if (!h || h[0] != '$' || strlen(h) >= static_cast<size_t>(pw_hash_size)) return false;
  out = h;
  return true;
}

bool hash_matches(const std::string& key, const std::string& hash) {
  if (!hash.starts_with("$")) return false;
  auto data = std::make_unique<crypt_data>();
  const char* h = crypt_r(key.c_str(), hash.c_str(), data.get());
  if (!h || h[0] != '$') return false;
  size_t n = strlen(h);
  if (n != hash.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
  return diff == 0;
}

// Hash `key` and store it with the form's marker, locked or not.
bool store_hashed(pwrec& rec, const std::string& key, form f, bool locked) {
  std::string hash;
  if (!make_hash(key, hash)) return false;
  const char* marker = f == form::full_hash ? (locked ? full_locked_marker : full_marker)
                                            : (locked ? old_locked_marker : old_marker);
  store_password_field(rec, marker);
  store_hash(rec, hash);
  return true;
}

}  // namespace

bool has_password(const pwrec& rec) { return rec.pw_password[0] != 0; }

bool password_locked(const pwrec& rec) { return rec.pw_password[0] == '*'; }

bool password_in_clear(const pwrec& rec) {
  if (form_of(rec) != form::clear) return false;
  return !(password_locked(rec) && rec.pw_password[1] == 0);  // a bare "*" hides nothing
}

bool password_old_form(const pwrec& rec) {
  form f = form_of(rec);
  return f == form::clear || f == form::old_hash;
}

bool check_password(pwrec& rec, const std::string& typed) {
  if (password_locked(rec)) return false;
  switch (form_of(rec)) {
    case form::none: return true;
    case form::full_hash: return hash_matches(full_key(typed), stored_hash(rec));
    case form::old_hash: return hash_matches(old_key(typed), stored_hash(rec));
    case form::clear: break;
  }
  if (old_key(typed) != old_key(field(rec.pw_password, sizeof rec.pw_password))) return false;
  if (convert_password(rec) && rec.pw_recno > 0) savepw(rec);
  return true;
}

bool set_password(pwrec& rec, const std::string& typed) {
  if (typed.empty()) {
    store_password_field(rec, "");
    store_hash(rec, "");
    return true;
  }
  bool locked = typed[0] == '*';
  std::string body = locked ? typed.substr(1) : typed;
  if (body.empty()) {
    store_password_field(rec, "*");
    store_hash(rec, "");
    return true;
  }
  std::string key = full_key(body);
  if (key.empty()) return false;  // blanks only: no password to keep
  return store_hashed(rec, key, form::full_hash, locked);
}

void lock_password(pwrec& rec) {
  if (password_locked(rec)) return;
  if (!has_password(rec)) {
    store_password_field(rec, "*");
    return;
  }
  if (!convert_password(rec)) {
    store_password_field(rec, "*");
    store_hash(rec, "");
    return;
  }
  store_password_field(rec, form_of(rec) == form::full_hash ? full_locked_marker : old_locked_marker);
}

void unlock_password(pwrec& rec) {
  // A bare "*" has no password behind it; unlocking it would open the
  // account to anyone, so it stays locked until a password is set.
  if (!password_locked(rec) || rec.pw_password[1] == 0) return;
  std::string rest = field(rec.pw_password + 1, sizeof rec.pw_password - 1);
  store_password_field(rec, rest);
}

bool convert_password(pwrec& rec) {
  if (!password_in_clear(rec)) return true;
  bool locked = password_locked(rec);
  std::string clear = field(rec.pw_password + (locked ? 1 : 0), sizeof rec.pw_password - (locked ? 1 : 0));
  return store_hashed(rec, old_key(clear), form::old_hash, locked);
}
