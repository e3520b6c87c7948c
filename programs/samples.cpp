// A few customers in every store of a new database, so that a new user can
// Read one straight away.
#include "programs/store.h"

namespace programs {

const std::vector<Customer>& SampleCustomers() {
    static const std::vector<Customer> samples = {
        {"00001", "SMITH", "John", {"1 High St", "Winchester", "Hampshire"}, 100},
        {"00002", "JONES", "Mary", {"22 Bridge Rd", "Southampton", ""}, 2500},
        {"00003", "BROWN", "David", {"7 Mill Lane", "Birmingham", "West Midlands"}, 730},
    };
    return samples;
}

}  // namespace programs
