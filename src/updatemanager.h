#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

// Asks the maker's update endpoint once per run whether a newer version exists.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    static UpdateManager* instance();

    void checkUpdate();

    // Tests point the check at a fake before the first instance() call.
    static void setCheckUpdateUrl(const QString& url);

public slots:
    void onTimeout();
    void onReplyFinished(QNetworkReply* reply);

private:
    UpdateManager();

    static UpdateManager* m_instance;
};
