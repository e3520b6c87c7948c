#include "server/storeopen.h"

namespace velmsrv {
namespace {

// What a store that is not there yet needs. A URL that is its own name is
// repeated in the hint; one that is not (it may carry a password) is not.
std::string InitHint(const stores::Backend& backend, const std::string& url) {
    if (backend.name(url) != url) return "; run 'velmsrv store init' on it first";
    return "; run 'velmsrv store init --store " + url + "' first";
}

// The error of an opening, with the hint when store init would mend it.
bool Answer(stores::Opened opened, const stores::Backend& backend, const std::string& url,
            std::string& error) {
    if (opened == stores::Opened::NotMade) error += InitHint(backend, url);
    return opened == stores::Opened::Ok;
}

// "SQLite": the backends whose stores velmsrv copies itself.
std::string CopyableKinds() {
    std::string kinds;
    for (const stores::Backend* b : stores::Backends())
        if (b->backup) kinds += (kinds.empty() ? "" : " or ") + std::string(b->label);
    return kinds;
}

}  // namespace

bool OpenStore(const std::string& url, OpenedStore& out, std::string& error) {
    const stores::Backend* backend = stores::FindBackend(url, error);
    if (!backend) return false;
    return Answer(backend->serve(url, kBusyTimeoutMs, out, error), *backend, url, error);
}

std::unique_ptr<programs::Audit> OpenAudit(const std::string& url, std::string& error) {
    const stores::Backend* backend = stores::FindBackend(url, error);
    if (!backend) return nullptr;
    std::unique_ptr<programs::Audit> audit;
    if (!Answer(backend->audit(url, kBusyTimeoutMs, audit, error), *backend, url, error))
        return nullptr;
    return audit;
}

bool BackupStore(const std::string& url, const std::string& to, bool replace, std::string& error) {
    const stores::Backend* backend = stores::FindBackend(url, error);
    if (!backend) return false;
    if (!backend->backup) {
        error = "store " + backend->name(url) + " is not a " + CopyableKinds() + " store (" +
                backend->noBackup + ")";
        return false;
    }
    stores::Opened copied = backend->backup(url, to, replace, kBusyTimeoutMs, error);
    if (copied == stores::Opened::Failed) error = "no backup made: " + error;
    return Answer(copied, *backend, url, error);
}

bool InitStore(const std::string& url, const std::string& grantTo, std::string& error) {
    const stores::Backend* backend = stores::FindBackend(url, error);
    if (!backend) return false;
    return backend->init(url, {.grantTo = grantTo, .busyTimeoutMs = kBusyTimeoutMs}, error);
}

}  // namespace velmsrv
