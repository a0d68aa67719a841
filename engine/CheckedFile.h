#pragma once

#include <cstdio>
#include <memory>

struct SF_VIRTUAL_IO;

// The output file's bytes go through stdio here, for libsndfile's virtual
// I/O, so that no failed write, however late (the encoder's last flush
// included), goes unnoticed.
namespace audio_files
{
struct CheckedFile
{
    std::FILE* file = nullptr;
    int error = 0;                  // the first errno of a failed call
    std::unique_ptr<char[]> buffer; // stdio's, when it is given one: kept past the close
};

// The callbacks, with a CheckedFile as their user data.
SF_VIRTUAL_IO& checkedFileIo();

// Reads or writes bytes at an offset, once the library is done with the
// file; false, with the error kept, if that fails.
bool readAt (CheckedFile& file, long long offset, void* bytes, size_t size);
bool writeAt (CheckedFile& file, long long offset, const void* bytes, size_t size);

// Everything buffered written out and on the disk, then closed: false, with
// the error kept, if any step fails.
bool close (CheckedFile& file);
} // namespace audio_files
