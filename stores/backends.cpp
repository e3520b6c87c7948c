/*
 * Resolves a store URL to the first table row whose takes accepts it; naming and password checks
 * go through that row, or through MaskedUrl when none does.
 */
#include "stores/backends.h"

#include "stores/postgres/postgres.h"
#include "stores/sqlite/sqlite.h"

namespace stores {
namespace {

constexpr const Backend* kBackends[] = {&kSqliteBackend, &kPostgresBackend};

const Backend* Find(const std::string& url) {
    for (const Backend* b : kBackends)
        if (b->takes(url)) return b;
    return nullptr;
}

// "neither sqlite:PATH nor postgresql://...", from the table.
std::string Forms() {
    std::string forms;
    for (const Backend* b : kBackends)
        forms += (forms.empty() ? "" : " nor ") + std::string(b->form);
    // One row would give just its form, since "neither" needs a second to pair with.
    return std::size(kBackends) > 1 ? "neither " + forms : forms;
}

}  // namespace

std::span<const Backend* const> Backends() { return kBackends; }

// error is written only when the result is null; the row returned is static and never freed.
const Backend* FindBackend(const std::string& url, std::string& error) {
    if (const Backend* b = Find(url)) return b;
    error = "store '" + MaskedUrl(url) + "' is " + Forms();
    return nullptr;
}

std::string StoreName(const std::string& url) {
    const Backend* b = Find(url);
    return b ? b->name(url) : MaskedUrl(url);
}

bool UrlCarriesPassword(const std::string& url) {
    const Backend* b = Find(url);
    return b ? b->carriesPassword(url) : MaskedUrl(url) != url;
}

}  // namespace stores
