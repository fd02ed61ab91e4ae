#pragma once

#include <QByteArray>
#include <QString>

// Where the contacts import reaches the two web-mail providers, and the encoding their
// OAuth requests use.
namespace ProviderEndpoints {
// "https://" and the configured host (config.cfg, else the built-in one), without a final "/".
QString googleAccounts();
QString googleContacts();
QString yahooOAuth();
QString yahooContacts();
// Letters, digits, "-", ".", "_" and "~" kept; every other UTF-8 byte as "%XX" (upper case).
QString percentEncoded(const QString& text);
} // namespace ProviderEndpoints
