#pragma once

// An address's account type as the registry reports it; Profile stores it as an int.
enum AccountType {
    AccountTypeLookupFailed = 0,
    AccountTypeUnregisteredService = 1,
    AccountTypeUnregisteredExternal = 2,
    AccountTypeMobile = 3,
    AccountTypePro = 4,
    AccountTypeHipaa = 5,
};
