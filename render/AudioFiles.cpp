#include "AudioFiles.h"

#include "FileRename.h"

#if JUCE_WINDOWS
 #define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1 // wide-character file names
#endif
#include <sndfile.h>

#include <chrono>
#include <cstdio>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace audio_files
{
namespace
{
juce::String reason (SNDFILE* handle)
{
    return juce::String (sf_strerror (handle));
}

SNDFILE* openFile (const juce::File& file, int mode, SF_INFO& info)
{
#if JUCE_WINDOWS
    return sf_wchar_open (file.getFullPathName().toWideCharPointer(), mode, &info);
#else
    return sf_open (file.getFullPathName().toRawUTF8(), mode, &info);
#endif
}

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
} // namespace

Input::~Input()
{
    if (handle != nullptr)
        sf_close (handle);
}

std::optional<Problem> Input::open (const juce::File& file, bool loop, std::unique_ptr<Input>& opened)
{
    if (! file.existsAsFile())
        return Problem { file.getFullPathName() + ": no such file" };

    SF_INFO info {};
    auto* handle = openFile (file, SFM_READ, info);
    if (handle == nullptr)
        return Problem { file.getFullPathName() + ": cannot read it as audio (" + reason (nullptr) + ")" };

    auto input = std::make_unique<Input>();
    input->handle = handle;

    if (info.channels != 1 && info.channels != 2)
        return Problem { file.getFullPathName() + ": has " + juce::String (info.channels)
                         + " channels; the input must be mono (played to both ears) or stereo" };
    if (info.frames <= 0)
        return Problem { file.getFullPathName() + ": holds no audio" };

    input->channels = info.channels;
    input->rate = (double) info.samplerate;
    input->frames = info.frames;
    input->loop = loop;
    opened = std::move (input);
    return std::nullopt;
}

void Input::read (float* left, float* right, int n)
{
    interleaved.resize ((size_t) (n * channels));
    int done = 0;

    while (done < n && ! ended)
    {
        const auto got = (int) sf_readf_float (handle, interleaved.data() + done * channels, n - done);
        done += got;

        if (got == 0)
        {
            if (loop && sf_seek (handle, 0, SEEK_SET) == 0)
                continue;
            ended = true;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        if (i >= done)
            left[i] = right[i] = 0.0f;
        else if (channels == 1)
            left[i] = right[i] = interleaved[(size_t) i];
        else
            left[i] = interleaved[(size_t) (2 * i)], right[i] = interleaved[(size_t) (2 * i + 1)];
    }
}

std::optional<Problem> formatFor (const juce::File& file, int bits, double sampleRate, OutputFormat& format)
{
    const auto extension = file.getFileExtension().toLowerCase();
    const bool depthFormat = extension == ".wav" || extension == ".flac";

    if (bits != 0 && ! depthFormat)
        return Problem { "--bits applies to .wav and .flac only" };

    if (extension == ".wav")
    {
        const int depth = bits == 0 ? 24 : bits;
        const int subtype = depth == 16 ? SF_FORMAT_PCM_16 : depth == 24 ? SF_FORMAT_PCM_24 : depth == 32 ? SF_FORMAT_FLOAT : 0;
        if (subtype == 0)
            return Problem { "--bits for .wav is 16, 24 or 32 (32-bit float)" };
        format = { SF_FORMAT_WAV | subtype, depth == 32 ? "WAV, 32-bit float" : "WAV, " + juce::String (depth) + "-bit" };
    }
    else if (extension == ".flac")
    {
        const int depth = bits == 0 ? 24 : bits;
        if (depth != 16 && depth != 24)
            return Problem { "--bits for .flac is 16 or 24" };
        format = { SF_FORMAT_FLAC | (depth == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24), "FLAC, " + juce::String (depth) + "-bit" };
    }
    else if (extension == ".ogg" || extension == ".oga")
        format = { SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis" };
    else if (extension == ".opus")
    {
        const int rate = (int) sampleRate;
        if (rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000)
            return Problem { "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not " + juce::String (sampleRate) + " Hz" };
        format = { SF_FORMAT_OGG | SF_FORMAT_OPUS, "Opus" };
    }
    else if (extension == ".mp3")
        format = { SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3" };
    else
        return Problem { file.getFullPathName() + ": unknown output format \"" + extension
                         + "\"; use .wav, .flac, .ogg, .opus or .mp3" };

    SF_INFO info {};
    info.channels = 2;
    info.samplerate = (int) sampleRate;
    info.format = format.sndfileFormat;
    if (! sf_format_check (&info))
        return Problem { format.name + " cannot be written at " + juce::String (sampleRate) + " Hz" };

    return std::nullopt;
}

Output::~Output()
{
    abandon();
}

std::optional<Problem> Output::create (const juce::File& file, const OutputFormat& format, double sampleRate, bool replace,
                                       std::unique_ptr<Output>& created)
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

    SF_INFO info {};
    info.channels = 2;
    info.samplerate = (int) sampleRate;
    info.format = format.sndfileFormat;
    output->handle = openFile (output->temporary, SFM_WRITE, info);

    if (output->handle == nullptr)
        return Problem { file.getFullPathName() + ": cannot write in " + folder.getFullPathName() + " (" + reason (nullptr) + ")" };

    // Integer formats: a sample at exactly +1 is held at the largest value
    // rather than wrapping round.
    sf_command (output->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    created = std::move (output);
    return std::nullopt;
}

std::optional<Problem> Output::write (const float* left, const float* right, int n)
{
    interleaved.resize ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        interleaved[(size_t) (2 * i)] = left[i], interleaved[(size_t) (2 * i + 1)] = right[i];

    const auto started = std::chrono::steady_clock::now();
    const auto written = sf_writef_float (handle, interleaved.data(), n);
    encoderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (written != n)
        return Problem { target.getFullPathName() + ": writing failed (" + reason (handle) + "); is the disk full?" };
    return std::nullopt;
}

std::optional<Problem> Output::finish()
{
    const auto closed = sf_close (handle);
    handle = nullptr;

    if (closed != 0)
        return abandon(), Problem { target.getFullPathName() + ": writing failed (" + juce::String (sf_error_number (closed)) + "); is the disk full?" };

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
    if (temporary != juce::File())
        temporary.deleteFile();
}
} // namespace audio_files
