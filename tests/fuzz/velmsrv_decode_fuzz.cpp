// libFuzzer target: velmsrv's decoding of what arrives on the wire — the
// protobuf request and the 131-byte communication area it carries — and
// the server program's parsing of that area, which is what a call reaches
// once its credentials are accepted. The store behind the program is out
// of this target's scope, so it has no records and changes nothing
// (velmsrv_store_fuzz runs the requests on a real store).
#include "programs/serve.h"
#include "programs/store.h"
#include "server/decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class NoRecords final : public programs::Store {
public:
    programs::StoreResult Create(const std::string&, programs::Customer& c, const programs::Caller&,
                                 const programs::Bounds&) override {
        c.accountNo = "00001";
        return programs::StoreResult::Ok;
    }
    programs::StoreResult Read(const std::string&, const std::string&, programs::Customer&,
                               const programs::Bounds&) override {
        return programs::StoreResult::NotFound;
    }
    programs::StoreResult Update(const std::string&, const programs::Customer&,
                                 const programs::Caller&, const programs::Bounds&) override {
        return programs::StoreResult::Ok;
    }
    programs::StoreResult Delete(const std::string&, const std::string&, const std::string&,
                                 const programs::Caller&, const programs::Bounds&) override {
        return programs::StoreResult::NotFound;
    }
    programs::StoreResult Check() override { return programs::StoreResult::Ok; }
    int ForgetRequests(std::chrono::system_clock::time_point, int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoRecords store;
    velmsrv::DecodedCall call;
    std::string reason;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (velmsrv::DecodeBytes(bytes, call, reason) != velmsrv::DecodeResult::Ok) {
        if (reason.empty()) abort();  // every refusal has its reason
        return 0;
    }
    if (call.userid.size() > velmsrv::kCredentialWidth ||
        call.password.size() > velmsrv::kCredentialWidth)
        abort();
    programs::Serve(store, call.programIndex, call.area, {call.userid, "fuzz"});
    if (call.area.chReturnValue != '0' && call.area.chReturnValue != '1')
        abort();  // a verdict, always
    return 0;
}
