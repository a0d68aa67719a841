#include "FileRename.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstdio>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace file_rename
{
bool withoutReplacing (const juce::File& from, const juce::File& to)
{
#if JUCE_WINDOWS
    return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), MOVEFILE_COPY_ALLOWED) != 0;
#else
    const auto source = from.getFullPathName().toRawUTF8();
    const auto target = to.getFullPathName().toRawUTF8();

    if (renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;

    // File systems without that flag: a second name first, then the first removed.
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    return link (source, target) == 0 && unlink (source) == 0;
#endif
}
} // namespace file_rename
