// KeyringLookup: a search of the Secret Service that never unlocks.
#include "conf/keyring.h"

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

enum class Read { None, Held, TooLong };

// The secret of an unlocked item whose secret the search loaded, straight
// from libsecret's own memory into the holder.
Read ReadSecret(SecretItem* item, Secret& password) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return Read::None;
    gsize length = 0;
    const gchar* secret = secret_value_get(value, &length);
    Read read = length > kSecretMax ? Read::TooLong : Read::Held;
    if (read == Read::Held) password.Assign(std::string_view(secret, length));
    secret_value_unref(value);
    return read;
}

}  // namespace

KeyringResult KeyringLookup(const std::string& userid, Secret& password, std::string& why) {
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
        case Read::None: break;
        }
    }
    return locked ? KeyringResult::Locked : KeyringResult::NoEntry;
}

std::string KeyringProblem(KeyringResult result, const std::string& userid,
                           const std::string& why) {
    switch (result) {
    case KeyringResult::NoService:
        return "no desktop keyring (Secret Service) could be reached (" + why +
               "); no password is sent";
    case KeyringResult::Locked:
        return "the desktop keyring that holds the password of user ID " + userid +
               " is locked; unlock it (for example by logging in to the desktop) and"
               " start pelmic again; no password is sent";
    case KeyringResult::NoEntry:
        return "the desktop keyring holds no password for user ID " + userid +
               " (store one with: secret-tool store --label=pelmic service pelmic userid " +
               userid + " and start pelmic again); no password is sent";
    case KeyringResult::TooLong:
        return "the desktop keyring's password for user ID " + userid +
               " is longer than 8 characters; no password is sent";
    case KeyringResult::Found: break;
    }
    return "";
}

}  // namespace conf
