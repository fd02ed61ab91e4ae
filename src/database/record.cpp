/*
 * Marks a date as UTC while keeping its clock time.
 */
#include "database/record.h"

QDateTime setUtcTimeSpec(QDateTime dateTime)
{
    // toUTC() would shift the time instead; here 14:00 stays 14:00.
    dateTime.setTimeSpec(Qt::UTC);
    return dateTime;
}
