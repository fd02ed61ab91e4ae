#pragma once

// Header fields of an exported message file, written by the exporter and read
// back by the importer and the received-message parser.
namespace ImportExportUtils {
constexpr char kBrevantHeaderUuid[] = "X-Brevant-Uuid";
constexpr char kBrevantHeaderEmailType[] = "X-Brevant-Email-Type";
constexpr char kBrevantHeaderReceived[] = "X-Brevant-Received";
constexpr char kBrevantHeaderFavorite[] = "X-Brevant-Favorite";
} // namespace ImportExportUtils
