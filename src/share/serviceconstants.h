#pragma once

// Values of the service that the build fixes: its mail domains, the web-mail provider
// whose addresses ignore dots, and the built-in registry endpoint with its root certificate.
// config.cfg can point the client at another registry and CA file.

#include <QtGlobal>

namespace BrevantMail {

// The service's own mail domain and its second one.
constexpr char kServiceMailDomain[] = "brevant.example";
constexpr char kServiceSecondMailDomain[] = "brevantmail.example";
// The public web-mail provider whose mailboxes ignore dots in the local part.
constexpr char kDotlessWebMailDomain[] = "gmail.com";

// The registry the client asks unless config.cfg names another one.
constexpr char kRegistryHost[] = "registry.brevant.example";
constexpr quint16 kRegistryPort = 443;

// The IP-echo web service (plain HTTP) that tells the client its external address, unless
// config.cfg names another one.
constexpr char kIpEchoHost[] = "ipecho.brevant.example";
constexpr quint16 kIpEchoPort = 8245;

// The web-mail providers whose contacts can be imported, unless config.cfg names other hosts.
constexpr char kGoogleAccountsHost[] = "accounts.google.com";
constexpr char kGoogleContactsHost[] = "www.google.com";
constexpr char kYahooOAuthHost[] = "api.login.yahoo.com";
constexpr char kYahooContactsHost[] = "social.yahooapis.com";

// The service's own root, trusted for the registry connection (only the certificate is kept).
constexpr char RegistryCACertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                         "MIIDazCCAlOgAwIBAgIUA6JAjTkidXun51HAwVvwrkdI+sQwDQYJKoZIhvcNAQEL\n"
                                         "BQAwPTEYMBYGA1UECgwPQnJldmFudCBFeGFtcGxlMSEwHwYDVQQDDBhCcmV2YW50\n"
                                         "IFJlZ2lzdHJ5IFJvb3QgQ0EwHhcNMjYxMjEyMTkxNDQ2WhcNNDYxMjA3MTkxNDQ2\n"
                                         "WjA9MRgwFgYDVQQKDA9CcmV2YW50IEV4YW1wbGUxITAfBgNVBAMMGEJyZXZhbnQg\n"
                                         "UmVnaXN0cnkgUm9vdCBDQTCCASIwDQYJKoZIhvcNAQEBBQADggEPADCCAQoCggEB\n"
                                         "AJkE233MCBAp663Y0VAl/LpAwefeO86PrjZNersmAt8L35crG7HH8GydxvH1s+QH\n"
                                         "pzup0gdxwQH/McdqNBsWFDyu+AQrtjDfVyavLZuCZH46nLq7yjgXeCP3b0305Vwp\n"
                                         "tcF7dj2g+PY2vEdjI9GPO5NUa0zEsf4Ed/1O0vrLXA6WMcWF9CFyHQnpyY/H/hGP\n"
                                         "h9D2mZ/cLsAApXZE2qG+EuKf9fNET8qwY6TUlrmKMQosEH4yEk8IRxyy/Ogda7kx\n"
                                         "TdUB+aty8+ufuS212f8dpyVjDN7JlObXoAim4sIExUzX3GDih9R1Xf1EewZsi2TR\n"
                                         "x9rYsoOQdg1ZNvnLgOuJNhsCAwEAAaNjMGEwHQYDVR0OBBYEFEMuuGSAraYDycW7\n"
                                         "adWsqU+toWK7MB8GA1UdIwQYMBaAFEMuuGSAraYDycW7adWsqU+toWK7MA8GA1Ud\n"
                                         "EwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMA0GCSqGSIb3DQEBCwUAA4IBAQCW\n"
                                         "tLmmU2n0nG9MxUA9WvYpCGrwjW3qz5pRxbhiay0BpwLedUngqH7Wu2Egun/2AgPp\n"
                                         "Q2EnntbyKNHl5QDGK+CyNsOqJqqcyK84qCwwRKLe3QHteOlpjXiaDBoUGjWmPMEc\n"
                                         "993vU2268In751YmfC/bsCLQE5xsmNor7g5TPcYkX9rZTKFBSER2VVK62b/Yt3Z2\n"
                                         "5/L8EPC8pFKPn4nglZtUAip0+IiltMGBFPCOshkF5eOnWQZPD/AWgG15wTXut5Zg\n"
                                         "U/AqBBdbcmg9ktm5z3G3B+CIKvUDxRJu3o5PMwImb1jrpzuQJ41gndKcf0ZtEtE6\n"
                                         "/skpgSiK4xlNTSUeDimR\n"
                                         "-----END CERTIFICATE-----\n";

} // namespace BrevantMail
