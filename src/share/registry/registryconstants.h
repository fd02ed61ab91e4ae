/*
 * Keeps the registry's key strings in one place, so that code building requests and code reading
 * replies can share one spelling. Constants at namespace scope have internal linkage, so several
 * sources can include the header without clashing definitions.
 */
#pragma once

// Parameter names of registry requests and field names of registry replies.
namespace BrevantMail {
namespace RegistryConstants {

// These are char arrays: comparing two of them with == compares addresses, not text.
constexpr const char kName[] = "NAME";
constexpr const char kPassword[] = "PASSWORD";
constexpr const char kVersion[] = "VERSION";
constexpr const char kEmail[] = "EMAIL";
constexpr const char kDomain[] = "DOMAIN";
constexpr const char kIP[] = "IP";
constexpr const char kPort[] = "PORT";
constexpr const char kCheckingCode[] = "CHECKING_CODE";
constexpr const char kExternalIP[] = "EXTERNAL_IP";
constexpr const char kSSL[] = "SSL";
constexpr const char kType[] = "TYPE";
constexpr const char kSender[] = "SENDER";
constexpr const char kRecipient[] = "RECIPIENT";
// One word, without the underscore that FIRST_NAME has.
constexpr const char kFileName[] = "FILENAME";
constexpr const char kSenderFullName[] = "SENDER_FULL_NAME";
constexpr const char kSubject[] = "SUBJECT";
constexpr const char kRequireAuth[] = "REQUIRE_AUTH";
// The text differs from the constant's name, so a search for one does not find the other.
constexpr const char kIsPro[] = "PRO_USER";
constexpr const char kKey[] = "KEY";
constexpr const char kServer[] = "SERVER";
constexpr const char kData[] = "DATA";
constexpr const char kUID[] = "UID";
constexpr const char kDeviceType[] = "DEVICE_TYPE";
constexpr const char kFrom[] = "FROM";
constexpr const char kTo[] = "TO";
constexpr const char kFirstName[] = "FIRST_NAME";
constexpr const char kLastName[] = "LAST_NAME";
constexpr const char kLapsed[] = "LAPSED";
constexpr const char kHipaa[] = "HIPAA";

} // namespace RegistryConstants
} // namespace BrevantMail
