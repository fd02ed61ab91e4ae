#pragma once

// An address's account type as the registry reports it; Profile stores it as an int.
enum AccountType {
    AccountLookupFailed = 0,
    AccountUnregisteredService = 1,
    AccountExternal = 2,
    AccountMobile = 3,
    AccountPro = 4,
    AccountHipaa = 5,
};
