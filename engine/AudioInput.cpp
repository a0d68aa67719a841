#include "AudioInput.h"

#include "LibSndfile.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace audio_files
{
namespace
{
// A day of audio is the longest render; a file that claims more is read as
// one of unknown length.
constexpr double longestSeconds = 24.0 * 3600.0;

// Input rates the resampler can bring to any render rate (8 to 384 kHz).
constexpr int lowestInputRate = 2000, highestInputRate = 768000;

SNDFILE* openFile (const juce::File& file, int mode, SF_INFO& info)
{
#if JUCE_WINDOWS
    return sf_wchar_open (file.getFullPathName().toWideCharPointer(), mode, &info);
#else
    return sf_open (file.getFullPathName().toRawUTF8(), mode, &info);
#endif
}
} // namespace

// An input held in memory, read through the library's virtual I/O.
struct Input::Memory
{
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;

    static sf_count_t length (void* user) { return (sf_count_t) static_cast<Memory*> (user)->bytes.size(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        const auto base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? (sf_count_t) m.bytes.size()
                                                                               : 0;
        const auto target = base + offset;
        if (target < 0 || target > (sf_count_t) m.bytes.size())
            return -1;
        return m.position = target;
    }

    static sf_count_t read (void* data, sf_count_t count, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        const auto n = std::max<sf_count_t> (0, std::min (count, (sf_count_t) m.bytes.size() - m.position));
        if (n > 0)
            std::memcpy (data, m.bytes.data() + m.position, (size_t) n);
        m.position += n;
        return n;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return static_cast<Memory*> (user)->position; }
};

bool isPlainFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error);
}

Input::~Input()
{
    if (handle != nullptr)
        sf_close (handle);
    if (resampler != nullptr)
        src_delete (resampler);
}

std::optional<Problem> Input::open (const juce::File& file, bool loop, std::unique_ptr<Input>& result, juce::int64 held)
{
    if (file.isDirectory())
        return Problem { file.getFullPathName() + ": is a folder, not an audio file" };
    if (! file.existsAsFile())
        return Problem { file.getFullPathName() + ": no such file" };

    SF_INFO info {};
    auto* handle = openFile (file, SFM_READ, info);
    if (handle == nullptr)
        return Problem { file.getFullPathName() + ": cannot read it as audio (" + reason (nullptr) + ")" };

    return opened (handle, file.getFullPathName(), file.getSize(), loop, held, result);
}

std::optional<Problem> Input::open (const void* data, size_t size, const juce::String& name, bool loop, std::unique_ptr<Input>& result)
{
    auto memory = std::make_unique<Memory>();
    memory->bytes.assign (static_cast<const unsigned char*> (data), static_cast<const unsigned char*> (data) + size);

    static SF_VIRTUAL_IO callbacks { Memory::length, Memory::seek, Memory::read, Memory::write, Memory::tell };
    SF_INFO info {};
    auto* handle = sf_open_virtual (&callbacks, SFM_READ, &info, memory.get());
    if (handle == nullptr)
        return Problem { name + ": cannot read it as audio (" + reason (nullptr) + ")" };

    auto problem = opened (handle, name, (juce::int64) size, loop, largestInMemory, result);
    if (result != nullptr)
        result->memory = std::move (memory);
    return problem;
}

std::optional<Problem> Input::opened (SNDFILE* handle, const juce::String& name, juce::int64 bytes, bool loop, juce::int64 held, std::unique_ptr<Input>& result)
{
    SF_INFO info {};
    sf_command (handle, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));

    auto input = std::make_unique<Input>();
    input->handle = handle;
    input->name = name;

    if (info.channels != 1 && info.channels != 2)
        return Problem { name + ": has " + juce::String (info.channels) + " channels; the input must be mono (played to both ears) or stereo" };
    if (info.samplerate < lowestInputRate || info.samplerate > highestInputRate)
        return Problem { name + ": its sample rate, " + juce::String (info.samplerate) + " Hz, is outside " + juce::String (lowestInputRate) + " to " + juce::String (highestInputRate) + " Hz" };
    if (info.frames == 0 || info.frames < 0)
        return Problem { name + ": holds no audio" };

    input->channels = info.channels;
    input->rate = (double) info.samplerate;
    // A length that cannot be checked by seeking (a pipe) is not trusted.
    if (info.seekable != 0 && (double) info.frames <= longestSeconds * input->rate)
        input->frames = info.frames;
    input->loop = loop;
    input->holdLimit = std::min (held, largestInMemory);

    if (input->frames && *input->frames <= input->holdLimit)
        if (auto problem = input->decodeIntoMemory (bytes))
            return problem;
    if (loop && input->frames)
        if (auto problem = input->prepareSplice())
            return problem;

    result = std::move (input);
    return std::nullopt;
}

std::optional<Problem> Input::decodeIntoMemory (juce::int64 bytes)
{
    // The header's length is a claim. Room for it is made at once when the
    // file could hold it (a frame in a quarter of a byte or more, as PCM and
    // usual compressed audio do), so a real file takes one allocation; a few
    // bytes that claim an hour get room for a second or so, and the rest as
    // frames come.
    const auto claimed = *frames;
    decoded.reserve ((size_t) (2 * std::min (claimed, std::max<juce::int64> (1 << 16, 4 * bytes))));
    std::vector<float> chunk (2 * (size_t) readBlock);
    for (;;)
    {
        std::optional<Problem> problem;
        const auto got = pull (chunk.data(), readBlock, problem);
        if (! got)
            return problem;
        if (*got == 0)
            break;
        decoded.insert (decoded.end(), chunk.begin(), chunk.begin() + 2 * *got);
        position += *got;
        // Never more than we would hold (the library reads no further than
        // the header says, so a header is an upper bound).
        if ((juce::int64) decoded.size() / 2 >= holdLimit)
            break;
    }

    const auto held = (juce::int64) decoded.size() / 2;
    if (held == 0)
        return Problem { name + ": holds no audio" };
    if (held != claimed)
    {
        // In frames too where the seconds read alike.
        auto length = [this] (juce::int64 n) { return juce::String ((double) n / rate, 2) + " s"; };
        const bool alike = length (held) == length (claimed);
        noticeText = name + ": holds " + length (held) + (alike ? " (" + juce::String (held) + " frames)" : juce::String()) + " of audio, though its header says "
                     + length (claimed) + (alike ? " (" + juce::String (claimed) + ")" : juce::String()) + "; playing what it holds";
    }
    sf_close (handle);
    handle = nullptr;
    inMemory = true;
    frames = held;
    position = 0;
    return std::nullopt;
}

std::optional<Problem> Input::read (float* left, float* right, int n, const std::atomic<bool>& stop)
{
    stereo.resize (2 * (size_t) n);

    if (resampler == nullptr)
    {
        if (auto problem = readAtFileRate (stereo.data(), n, stop))
            return problem;
    }
    else if (auto problem = readResampled (stereo.data(), n, stop))
        return problem;

    for (int i = 0; i < n; ++i)
        left[i] = stereo[(size_t) (2 * i)], right[i] = stereo[(size_t) (2 * i + 1)];
    delivered += n;
    return std::nullopt;
}

std::optional<Problem> Input::seekTo (juce::int64 frame, const std::atomic<bool>& stop)
{
    if (! frames)
    {
        if (frame < delivered)
            return Problem { name + ": cannot go back in it (it is a stream, not a file)" };
        std::vector<float> left ((size_t) readBlock), right ((size_t) readBlock);
        while (delivered < frame && ! stop.load())
            if (auto problem = read (left.data(), right.data(), (int) std::min<juce::int64> (readBlock, frame - delivered), stop))
                return problem;
        return std::nullopt;
    }

    // Where that frame lies in the file: the first pass is the whole file;
    // each later one starts past the head its crossfade already played.
    const auto atFileRate = resampler != nullptr ? (juce::int64) std::llround ((double) frame / ratio) : frame;
    auto inFile = atFileRate;
    ended = false;
    if (atFileRate >= *frames)
    {
        if (loop)
            inFile = fade + (atFileRate - *frames) % (*frames - fade);
        else
            inFile = *frames, ended = true;
    }
    if (! inMemory && sf_seek (handle, inFile, SEEK_SET) != inFile)
        return Problem { name + ": cannot go to frame " + juce::String (inFile) + " in it (" + reason (handle) + ")" };

    position = inFile;
    framesThisPass = inFile;
    if (resampler != nullptr)
    {
        src_reset (resampler);
        pendingStart = pendingFrames = 0;
    }
    delivered = frame;
    return std::nullopt;
}
} // namespace audio_files
