// The record's fields as every backend's tables name them: those a change
// writes, in the order every statement binds and reads them (first name,
// three address lines, balance). The key (store, account_no, surname)
// comes before them in the customer table; the audit trail keeps them
// again with _before and _after.
#ifndef STORES_FIELDS_H
#define STORES_FIELDS_H

#include <iterator>
#include <string>

namespace stores {

inline constexpr const char* kFieldColumns[] = {"first_name", "address1", "address2", "address3",
                                                "balance"};
inline constexpr int kFieldCount = static_cast<int>(std::size(kFieldColumns));
inline constexpr const char* kKeyColumns = "store, account_no, surname";
inline constexpr int kKeyCount = 3;

// The number of an account number as the stores write them (five digits,
// 00001 to 99999); 0 for any other text.
inline int AccountNumber(const std::string& accountNo) {
    if (accountNo.size() != 5 || accountNo.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(accountNo);
}

// The field columns joined with ", ", each as each(name, its index) writes it.
template <class Each> std::string JoinFields(Each each) {
    std::string out;
    for (int i = 0; i < kFieldCount; ++i) {
        if (i) out += ", ";
        out += each(std::string(kFieldColumns[i]), i);
    }
    return out;
}

}  // namespace stores

#endif
