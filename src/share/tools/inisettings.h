#pragma once

#include <QSettings>

class QIODevice;

// The INI format of every settings file the client keeps, read and written by our own code.
// Qt's own INI reader decodes "@Variant(" values through QDataStream without size checks, so a
// few damaged bytes in any of these files crashed or hung every start. This reader takes the
// forms the client writes (text, numbers, lists, @ByteArray, @String, @Size, @Rect, @Point,
// @Invalid) and refuses the rest: a refused value is hidden from the readers, who then use their
// defaults, is logged once, and is written back unchanged when the file is saved. A section whose
// name is longer than any group of ours is refused whole the same way, so that reading stays linear.
class IniSettings
{
public:
    // Registered with QSettings on first use; pass it wherever QSettings::IniFormat would go.
    static QSettings::Format format();

    static bool read(QIODevice& device, QSettings::SettingsMap& map);
    static bool write(QIODevice& device, const QSettings::SettingsMap& map);
};
