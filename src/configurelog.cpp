/*
 * Gives the shared log appender its limits, file prefix and folder, sets two default levels, and
 * last reads the configuration file beside the executable.
 */
#include "configurelog.h"

#include "share/tools/log/appender.h"
#include "share/tools/log/logconfigure.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QCoreApplication>

namespace {
const qint64 kMaxLogSize = 1073741824;
// Whole-number division: 1073741824 / 10 gives 107374182.
const qint64 kLogThreshold = kMaxLogSize / 10;
const unsigned short kDaysLimit = 14;
const char kLogFilePrefix[] = "brevantmailclient";
const char kLogConfigFileName[] = "/log.cfg";
} // namespace

void configureLog()
{
    Log::Appender* appender = Log::appender();
    appender->setMaxLogSize(kMaxLogSize);
    appender->setLogThreshold(kLogThreshold);
    appender->setDaysLimit(kDaysLimit);
    appender->setLogFileNamePrefix(QLatin1String(kLogFilePrefix));
    appender->setLogsDirPath(logsDirPath());
    // The level of the unnamed logger; "MainWindow" gets its own below, both before log.cfg is
    // read.
    Log::Logger(QString()).setLevel(Log::DEBUG);
    Log::Logger(QStringLiteral("MainWindow")).setLevel(Log::DEBUG);
    const QString path = QCoreApplication::applicationDirPath() + QLatin1String(kLogConfigFileName);
    Log::configure(path.toLatin1().toStdString());
}
