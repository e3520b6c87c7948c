// The storage backends, chosen by a store URL's scheme: sqlite:PATH or a
// PostgreSQL connection URI (postgresql://... or postgres://...). This
// table is the one place that knows which backends there are.
#ifndef STORES_BACKENDS_H
#define STORES_BACKENDS_H

#include "stores/backend.h"

#include <span>
#include <string>

namespace stores {

// Every backend, in the order their URLs are tried.
std::span<const Backend* const> Backends();

// The backend of url; null, with the reason in error, for a URL that
// names none we have.
const Backend* FindBackend(const std::string& url, std::string& error);

// The store for messages and logs (never a password the URL carries); a URL
// of no backend (a mistyped one, say) with its passwords masked.
std::string StoreName(const std::string& url);

// Whether url carries a password (or might): a store URL as its backend
// reads it, any other text in the places a URL holds one.
bool UrlCarriesPassword(const std::string& url);

}  // namespace stores

#endif
