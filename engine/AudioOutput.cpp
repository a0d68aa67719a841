#include "AudioOutput.h"

#include "FileRename.h"
#include "LibSndfile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace audio_files
{
namespace
{
// Gives the finished file its name: never over an existing file unless asked.
bool rename (const juce::File& from, const juce::File& to, bool replace)
{
    if (! replace)
        return file_rename::withoutReplacing (from, to);
#if JUCE_WINDOWS
    return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
#endif
}
// An RF64 file gets a PEAK chunk whatever it is told, with the time it was
// written: that time is cleared, so the same render is the same bytes. The
// chunks before the audio are walked to find it.
bool clearPeakTime (CheckedFile& file)
{
    unsigned char header[4096] = {}; // an RF64 file is far longer
    if (! readAt (file, 0, header, sizeof (header)) || std::memcmp (header, "RF64", 4) != 0)
        return file.error == 0;
    for (size_t at = 12; at + 8 <= sizeof (header);)
    {
        std::uint32_t size;
        std::memcpy (&size, header + at + 4, 4); // little-endian, as the machines we build for
        if (std::memcmp (header + at, "data", 4) == 0)
            break;
        if (std::memcmp (header + at, "PEAK", 4) == 0 && size >= 8)
        {
            const std::uint32_t zero = 0;
            return writeAt (file, (long long) at + 12, &zero, sizeof (zero));
        }
        at += 8 + (size_t) size + (size & 1);
    }
    return true;
}
} // namespace

Output::~Output()
{
    abandon();
}

std::optional<Problem> Output::create (const juce::File& file, const OutputFormat& format, double sampleRate, bool replace,
                                       juce::uint32 seed, const Tags& tags, double quality, std::unique_ptr<Output>& created)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return Problem { file.getFullPathName() + ": the folder " + folder.getFullPathName() + " does not exist" };
    if (file.isDirectory())
        return Problem { file.getFullPathName() + ": is a folder" };
    if (file.exists() && ! replace)
        return Problem { file.getFullPathName() + ": exists already; add --force to replace it" };

    auto output = std::make_unique<Output>();
    output->target = file;
    output->replace = replace;
    output->temporary = folder.getChildFile ("." + file.getFileName() + ".partial-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

#if JUCE_WINDOWS
    output->stream.file = _wfopen (output->temporary.getFullPathName().toWideCharPointer(), L"w+b");
#else
    output->stream.file = std::fopen (output->temporary.getFullPathName().toRawUTF8(), "w+b");
#endif
    if (output->stream.file == nullptr)
        return Problem { file.getFullPathName() + ": cannot write in " + folder.getFullPathName() + " (" + juce::String (std::strerror (errno)) + ")" };
    // The library writes a few kilobytes at a time: gathered into large
    // writes, an hour's file takes a few hundred calls, not a hundred
    // thousand. (The buffer is ours: given none, the C library keeps its own
    // size, a page, whatever size it is told.)
    constexpr size_t bufferSize = 1 << 20;
    output->stream.buffer = std::make_unique<char[]> (bufferSize);
    std::setvbuf (output->stream.file, output->stream.buffer.get(), _IOFBF, bufferSize);

    SF_INFO info {};
    info.channels = 2;
    info.samplerate = (int) sampleRate;
    info.format = format.sndfileFormat;
    output->handle = sf_open_virtual (&checkedFileIo(), SFM_WRITE, &info, &output->stream);

    if (output->handle == nullptr)
        return Problem { file.getFullPathName() + ": cannot write it (" + reason (nullptr) + ")" };

    // Integer formats: a sample at exactly +1 is held at the largest value
    // rather than wrapping round. No PEAK chunk: its time stamp would make
    // the same render different bytes.
    sf_command (output->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command (output->handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // Before any audio: FLAC and the Ogg formats write their tags first.
    // (No software string: the library would add its own version to it, and
    // the same render would differ between builds.)
    for (const auto& [kind, text] : { std::pair (SF_STR_TITLE, tags.title), std::pair (SF_STR_COMMENT, tags.description) })
        if (text.isNotEmpty() && sf_set_string (output->handle, kind, text.toRawUTF8()) != 0)
            return Problem { file.getFullPathName() + ": its " + (kind == SF_STR_TITLE ? "title" : "description") + " does not fit in "
                             + format.name + "'s tags (" + juce::String (text.getNumBytesAsUTF8()) + " bytes): give a shorter one" };

    // The encoders' own scales, so that one quality sounds alike in each:
    // Vorbis's VBR quality; MP3 at a constant bit rate, as pure tones at a
    // variable one get too few bits; Opus, whose quality is its bit rate,
    // from its lowest up to about 160 kb/s.
    const auto major = format.sndfileFormat & SF_FORMAT_TYPEMASK, subtype = format.sndfileFormat & SF_FORMAT_SUBMASK;
    auto level = juce::jlimit (0.0, 1.0, quality);
    if (major == SF_FORMAT_MPEG)
    {
        int mode = SF_BITRATE_MODE_CONSTANT;
        auto compression = 1.0 - level;
        sf_command (output->handle, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
        sf_command (output->handle, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression));
    }
    else if (major == SF_FORMAT_FLAC)
    {
        // libFLAC's level 4 rather than the library's 5: a quarter less
        // encoding time, for files 0 to 2.4 % larger (measured on tones,
        // noise and the shipped sequences).
        auto compression = 0.5; // of levels 0 to 8
        sf_command (output->handle, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression));
    }
    else if (major == SF_FORMAT_OGG)
    {
        if (subtype == SF_FORMAT_OPUS)
            level *= 0.3;
        sf_command (output->handle, SFC_SET_VBR_ENCODING_QUALITY, &level, sizeof (level));
    }

    output->rf64 = major == SF_FORMAT_RF64;
    if (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24)
        output->quantiser.emplace (subtype == SF_FORMAT_PCM_16 ? 16 : 24, seed);
    created = std::move (output);
    return std::nullopt;
}

std::optional<Problem> Output::failure (const juce::String& what) const
{
    const auto why = stream.error != 0 ? juce::String (std::strerror (stream.error)) : reason (handle);
    return Problem { target.getFullPathName() + ": " + what + " (" + why + ")" };
}

std::optional<Problem> Output::write (const float* left, const float* right, int n)
{
    if (quantiser && quantiser->depth() == 16)
    {
        quantiser->toShorts (left, right, n, shorts);
    }
    else if (quantiser)
    {
        quantiser->toIntegers (left, right, n, integers);
    }
    else
    {
        interleaved.resize ((size_t) (2 * n));
        for (int i = 0; i < n; ++i)
            interleaved[(size_t) (2 * i)] = left[i], interleaved[(size_t) (2 * i + 1)] = right[i];
    }

    const auto started = std::chrono::steady_clock::now();
    const auto written = ! quantiser                ? sf_writef_float (handle, interleaved.data(), n)
                         : quantiser->depth() == 16 ? sf_writef_short (handle, shorts.data(), n)
                                                    : sf_writef_int (handle, integers.data(), n);
    encoderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (written != n || stream.error != 0 || sf_error (handle) != SF_ERR_NO_ERROR)
        return failure ("writing failed");
    return std::nullopt;
}

std::optional<Problem> Output::finish()
{
    if (stream.error != 0 || sf_error (handle) != SF_ERR_NO_ERROR)
        return failure ("writing failed");

    // Closing writes what the encoder still holds, and the header.
    const auto closed = sf_close (handle);
    handle = nullptr;
    const auto onDisk = (closed != 0 || ! rf64 || clearPeakTime (stream)) && close (stream);

    if (closed != 0 || ! onDisk)
    {
        auto problem = stream.error != 0 ? failure ("writing failed")
                                         : Problem { target.getFullPathName() + ": writing failed (" + juce::String (sf_error_number (closed)) + ")" };
        abandon();
        return problem;
    }

    if (! rename (temporary, target, replace))
    {
        abandon();
        return Problem { target.getFullPathName() + (target.exists() && ! replace ? ": appeared while rendering; add --force to replace it"
                                                                                  : ": cannot be given its name") };
    }
    temporary = juce::File();
    return std::nullopt;
}

void Output::abandon()
{
    if (handle != nullptr)
        sf_close (handle), handle = nullptr;
    if (stream.file != nullptr)
        std::fclose (stream.file), stream.file = nullptr;
    if (temporary != juce::File())
        temporary.deleteFile();
}
} // namespace audio_files
