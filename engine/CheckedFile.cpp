/*
 * Lets libsndfile read and write through a stdio stream while the first failure is kept in the
 * stream's `error`, where Output looks for the system's own reason. The library gets the
 * CheckedFile back as the `user` pointer of each callback. Once its handle is closed, readAt and
 * writeAt can still patch the file, and close() must come last.
 */
#include "CheckedFile.h"

#include "LibSndfile.h"

#include <cerrno>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace audio_files
{
namespace
{
// Plain fseek takes a long, 32 bits on Windows, which stops short of 2 GiB.
bool seekTo (std::FILE* file, sf_count_t offset, int whence)
{
#if JUCE_WINDOWS
    return _fseeki64 (file, offset, whence) == 0;
#else
    return fseeko (file, (off_t) offset, whence) == 0;
#endif
}

sf_count_t tellOf (std::FILE* file)
{
#if JUCE_WINDOWS
    return _ftelli64 (file);
#else
    return (sf_count_t) ftello (file);
#endif
}

void fail (CheckedFile& stream)
{
    // Later failures often follow from the first, so that one stays. Zero means no failure, hence
    // EIO when errno says nothing.
    if (stream.error == 0)
        stream.error = errno != 0 ? errno : EIO;
}

sf_count_t length (void* user)
{
    auto& stream = *static_cast<CheckedFile*> (user);
    // The position is put back afterwards, or the next read or write would land at the end.
    const auto here = tellOf (stream.file);
    if (here < 0 || ! seekTo (stream.file, 0, SEEK_END))
        return fail (stream), -1;
    const auto end = tellOf (stream.file);
    if (! seekTo (stream.file, here, SEEK_SET))
        return fail (stream), -1;
    return end;
}

sf_count_t seek (sf_count_t offset, int whence, void* user)
{
    auto& stream = *static_cast<CheckedFile*> (user);
    if (! seekTo (stream.file, offset, whence))
        return fail (stream), -1;
    return tellOf (stream.file);
}

sf_count_t read (void* data, sf_count_t count, void* user)
{
    auto& stream = *static_cast<CheckedFile*> (user);
    const auto got = std::fread (data, 1, (size_t) count, stream.file);
    // A short count at the end of the file is no failure.
    if (std::ferror (stream.file))
        fail (stream);
    return (sf_count_t) got;
}

sf_count_t write (const void* data, sf_count_t count, void* user)
{
    auto& stream = *static_cast<CheckedFile*> (user);
    // Cleared so that a stale errno is not taken for this write's reason.
    errno = 0;
    const auto written = std::fwrite (data, 1, (size_t) count, stream.file);
    if (written != (size_t) count)
        fail (stream);
    return (sf_count_t) written;
}

sf_count_t tell (void* user)
{
    return tellOf (static_cast<CheckedFile*> (user)->file);
}
} // namespace

SF_VIRTUAL_IO& checkedFileIo()
{
    static SF_VIRTUAL_IO callbacks { length, seek, read, write, tell };
    return callbacks;
}

bool readAt (CheckedFile& stream, long long offset, void* bytes, size_t size)
{
    // Here a short read does count as a failure.
    if (! seekTo (stream.file, offset, SEEK_SET) || std::fread (bytes, 1, size, stream.file) != size)
        return fail (stream), false;
    return true;
}

bool writeAt (CheckedFile& stream, long long offset, const void* bytes, size_t size)
{
    // The seek also meets stdio's rule that a read and a following write need a repositioning
    // between them.
    if (! seekTo (stream.file, offset, SEEK_SET) || std::fwrite (bytes, 1, size, stream.file) != size)
        return fail (stream), false;
    return true;
}

bool close (CheckedFile& stream)
{
    if (stream.file == nullptr)
        return stream.error == 0;

    errno = 0;
    // Buffered bytes go to the system first, as the sync below cannot see stdio's buffer; a full
    // disk may show only here.
    if (std::fflush (stream.file) != 0)
        fail (stream);
#if JUCE_WINDOWS
    if (stream.error == 0 && _commit (_fileno (stream.file)) != 0)
        fail (stream);
#else
    if (stream.error == 0 && fsync (fileno (stream.file)) != 0)
        fail (stream);
#endif
    if (std::fclose (stream.file) != 0)
        fail (stream);
    // Keeps abandon() from closing it a second time.
    stream.file = nullptr;
    return stream.error == 0;
}
} // namespace audio_files
