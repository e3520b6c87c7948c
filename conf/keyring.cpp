// The keyring module (libpelmic-keyring.so): the one place that links
// libsecret, loaded by KeyringLookup only when the settings ask for the
// keyring, so that pelmic does not load libsecret, GIO and their kin at every
// start. Its search of the Secret Service never unlocks.
#include "conf/keyring.h"
#include "conf/keyringmodule.h"

#include <libsecret/secret.h>

namespace conf {
namespace {

struct ServiceRef {
    SecretService* service = nullptr;
    ~ServiceRef() {
        if (service) g_object_unref(service);
    }
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

std::string TakeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

GHashTable* Attributes(const std::string& userid) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("pelmic"));
    g_hash_table_insert(attributes, const_cast<char*>("userid"), const_cast<char*>(userid.c_str()));
    return attributes;
}

enum class Read { None, Held, TooLong, Control };

// The secret of an unlocked item whose secret the search loaded, straight
// from libsecret's own memory into the holder.
Read ReadSecret(SecretItem* item, Secret& password) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return Read::None;
    gsize length = 0;
    const gchar* secret = secret_value_get(value, &length);
    std::string_view text(secret, length);
    Read read = length > kSecretMax  ? Read::TooLong
                : HoldsControl(text) ? Read::Control
                                     : Read::Held;
    if (read == Read::Held) password.Assign(text);
    secret_value_unref(value);
    return read;
}

}  // namespace

}  // namespace conf

extern "C" __attribute__((visibility("default"))) conf::KeyringResult
PelmicKeyringLookup(const std::string& userid, conf::Secret& password, std::string& why) {
    using namespace conf;
    password.Clear();
    GError* error = nullptr;
    ServiceRef ref;
    ref.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!ref.service) {
        why = TakeMessage(error);
        return KeyringResult::NoService;
    }
    GHashTable* attributes = Attributes(userid);
    ItemList found;
    found.items = secret_service_search_sync(
        ref.service, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(attributes);
    if (error) {
        why = TakeMessage(error);
        return KeyringResult::NoService;
    }
    bool locked = false;
    for (GList* l = found.items; l; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        switch (ReadSecret(item, password)) {
        case Read::Held: return KeyringResult::Found;
        case Read::TooLong: return KeyringResult::TooLong;
        case Read::Control: return KeyringResult::Control;
        case Read::None: break;
        }
    }
    return locked ? KeyringResult::Locked : KeyringResult::NoEntry;
}
