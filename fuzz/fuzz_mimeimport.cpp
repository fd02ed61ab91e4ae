// An import file of the account export: MimeParser reads it directly and stores every
// attachment part it holds.
#include "fuzzsupport.h"
#include "mime/mimeparser.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::quiet();
    FuzzSupport::useScratchHome();
    FuzzSupport::guiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every run starts from an empty data tree.
    QDir(FuzzSupport::scratchDir() + QStringLiteral("/data")).removeRecursively();
    const QString path = FuzzSupport::writeScratchFile(QStringLiteral("import.eml"), FuzzSupport::bytes(data, size));
    MimeParser parser;
    parser.setProfileEmail(QStringLiteral("me@example.com"));
    parser.setProfileId(1);
    parser.parseMimeImport(path);
    parser.mimeMessage();
    return 0;
}
