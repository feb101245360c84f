// The article store of NNTP forums: the store operations over the call's
// connection to the news server.
#pragma once
#include "sections/news/article_store.h"

extern const storeops nntp_store;
