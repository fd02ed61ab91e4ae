// Stand-in for the external updater: writes its arguments, one per line, to
// $TMPDIR/autoupdater.args (appending) and exits.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/autoupdater.args";
    std::FILE* out = std::fopen(path.c_str(), "a");
    if (!out) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, "%s\n", argv[i]);
    }
    std::fclose(out);
    return 0;
}
