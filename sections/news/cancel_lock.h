// Cancel locks (RFC 8315): every posting handed to the news transport
// carries a Cancel-Lock, and a cancel of it the matching Cancel-Key, so
// that a news server acts on this system's cancels and on nobody else's.
//
// The key of an article is the HMAC-SHA256 of its Message-ID under a
// secret that only this system knows: the file "cancel.secret" in the
// system directory (R/system), made on first use from the kernel's random
// source, readable by the system's owner only, and never written into an
// article.
#pragma once
#include <string>

// "sha256:" and the lock for a posting with this Message-ID; empty when
// the secret cannot be had (reported; the posting goes out without).
std::string cancel_lock(const std::string& message_id);
// "sha256:" and the key that opens that lock; empty likewise.
std::string cancel_key(const std::string& message_id);
