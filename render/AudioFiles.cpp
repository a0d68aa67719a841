#include "AudioFiles.h"

#include "FileRename.h"

#if JUCE_WINDOWS
 #define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1 // wide-character file names
#endif
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>

#if JUCE_WINDOWS
 #include <io.h>
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace audio_files
{
namespace
{
// A day of audio is the longest render; a file that claims more is read as
// one of unknown length.
constexpr double longestSeconds = 24.0 * 3600.0;

// Input rates the resampler can bring to any render rate (8 to 384 kHz).
constexpr int lowestInputRate = 2000, highestInputRate = 768000;

// A looped input's splice: an equal-power crossfade this long.
constexpr double crossfadeSeconds = 0.05;

// Frames of the file read at a time when it is resampled.
constexpr int resamplerChunk = 1024;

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

// A non-finite sample (NaN or infinite) as silence: its exponent bits all set.
float finiteOrZero (float sample)
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : sample;
}

// The output file's bytes, through stdio, every failure kept.
namespace stream_io
{
using Stream = Output::Stream;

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

void fail (Stream& stream)
{
    if (stream.error == 0)
        stream.error = errno != 0 ? errno : EIO;
}

sf_count_t length (void* user)
{
    auto& stream = *static_cast<Stream*> (user);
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
    auto& stream = *static_cast<Stream*> (user);
    if (! seekTo (stream.file, offset, whence))
        return fail (stream), -1;
    return tellOf (stream.file);
}

sf_count_t read (void* data, sf_count_t count, void* user)
{
    auto& stream = *static_cast<Stream*> (user);
    const auto got = std::fread (data, 1, (size_t) count, stream.file);
    if (std::ferror (stream.file))
        fail (stream);
    return (sf_count_t) got;
}

sf_count_t write (const void* data, sf_count_t count, void* user)
{
    auto& stream = *static_cast<Stream*> (user);
    errno = 0;
    const auto written = std::fwrite (data, 1, (size_t) count, stream.file);
    if (written != (size_t) count)
        fail (stream);
    return (sf_count_t) written;
}

sf_count_t tell (void* user)
{
    return tellOf (static_cast<Stream*> (user)->file);
}

SF_VIRTUAL_IO callbacks { length, seek, read, write, tell };

// Everything buffered written out and on the disk, then closed: false, with
// the error kept, if any step fails.
bool close (Stream& stream)
{
    if (stream.file == nullptr)
        return stream.error == 0;

    errno = 0;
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
    stream.file = nullptr;
    return stream.error == 0;
}
} // namespace stream_io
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
        const auto base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? (sf_count_t) m.bytes.size() : 0;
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

Input::~Input()
{
    if (handle != nullptr)
        sf_close (handle);
    if (resampler != nullptr)
        src_delete (resampler);
}

std::optional<Problem> Input::open (const juce::File& file, bool loop, std::unique_ptr<Input>& result)
{
    if (file.isDirectory())
        return Problem { file.getFullPathName() + ": is a folder, not an audio file" };
    if (! file.existsAsFile())
        return Problem { file.getFullPathName() + ": no such file" };

    SF_INFO info {};
    auto* handle = openFile (file, SFM_READ, info);
    if (handle == nullptr)
        return Problem { file.getFullPathName() + ": cannot read it as audio (" + reason (nullptr) + ")" };

    return opened (handle, file.getFullPathName(), loop, result);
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

    auto problem = opened (handle, name, loop, result);
    if (result != nullptr)
        result->memory = std::move (memory);
    return problem;
}

std::optional<Problem> Input::opened (SNDFILE* handle, const juce::String& name, bool loop, std::unique_ptr<Input>& result)
{
    SF_INFO info {};
    sf_command (handle, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));

    auto input = std::make_unique<Input>();
    input->handle = handle;
    input->name = name;

    if (info.channels != 1 && info.channels != 2)
        return Problem { name + ": has " + juce::String (info.channels) + " channels; the input must be mono (played to both ears) or stereo" };
    if (info.samplerate < lowestInputRate || info.samplerate > highestInputRate)
        return Problem { name + ": its sample rate, " + juce::String (info.samplerate) + " Hz, is outside " + juce::String (lowestInputRate)
                         + " to " + juce::String (highestInputRate) + " Hz" };
    if (info.frames == 0 || info.frames < 0)
        return Problem { name + ": holds no audio" };

    input->channels = info.channels;
    input->rate = (double) info.samplerate;
    // A length that cannot be checked by seeking (a pipe) is not trusted.
    if (info.seekable != 0 && (double) info.frames <= longestSeconds * input->rate)
        input->frames = info.frames;
    input->loop = loop;

    // A looping file of known length crossfades into its own start, where
    // the splice would click: its first frames are kept for that. A file
    // made to loop (its splice no steeper than its own steps) is spliced as
    // it is, and one too short for a fade of some length is too.
    if (loop && input->frames)
    {
        const auto length = *input->frames;
        auto fadeFrames = (juce::int64) std::lround (crossfadeSeconds * input->rate);
        if (length < 2 * fadeFrames)
            fadeFrames = length / 4;

        if (fadeFrames >= 16)
        {
            std::vector<float> first ((size_t) (fadeFrames * input->channels)), last (first.size());
            const bool read = sf_readf_float (handle, first.data(), fadeFrames) == fadeFrames
                              && sf_seek (handle, length - fadeFrames, SEEK_SET) == length - fadeFrames
                              && sf_readf_float (handle, last.data(), fadeFrames) == fadeFrames;
            if (sf_seek (handle, 0, SEEK_SET) != 0)
                return Problem { name + ": cannot go back to its start to loop it (" + reason (handle) + ")" };

            float ownStep = 0.0f, spliceStep = 0.0f;
            for (int c = 0; read && c < input->channels; ++c)
            {
                auto at = [&] (const std::vector<float>& v, juce::int64 i) { return finiteOrZero (v[(size_t) (i * input->channels + c)]); };
                for (juce::int64 i = 1; i < fadeFrames; ++i)
                    ownStep = std::max ({ ownStep, std::abs (at (first, i) - at (first, i - 1)), std::abs (at (last, i) - at (last, i - 1)) });
                spliceStep = std::max (spliceStep, std::abs (at (first, 0) - at (last, fadeFrames - 1)));
            }

            if (read && spliceStep > ownStep)
            {
                input->head.resize (2 * (size_t) fadeFrames);
                for (juce::int64 i = 0; i < fadeFrames; ++i)
                {
                    input->head[(size_t) (2 * i)] = finiteOrZero (first[(size_t) (i * input->channels)]);
                    input->head[(size_t) (2 * i + 1)] = finiteOrZero (first[(size_t) (i * input->channels + input->channels - 1)]);
                }
                input->fade = fadeFrames;
            }
        }
    }

    result = std::move (input);
    return std::nullopt;
}

std::optional<Problem> Input::setOutputRate (double outputRate)
{
    if (resampler != nullptr)
        src_delete (resampler), resampler = nullptr;
    if (outputRate == rate)
        return std::nullopt;

    ratio = outputRate / rate;
    int error = 0;
    if (src_is_valid_ratio (ratio))
        resampler = src_new (SRC_SINC_BEST_QUALITY, 2, &error);
    if (resampler == nullptr)
        return Problem { name + ": cannot be resampled from " + juce::String (rate, 0) + " to " + juce::String (outputRate, 0) + " Hz"
                         + (error != 0 ? " (" + juce::String (src_strerror (error)) + ")" : juce::String()) };

    pending.resize (2 * (size_t) resamplerChunk);
    pendingStart = pendingFrames = 0;
    return std::nullopt;
}

std::optional<Problem> Input::readAtFileRate (float* out, int n, const std::atomic<bool>& stop)
{
    fileFrames.resize ((size_t) (n * channels));
    int done = 0;

    while (done < n && ! ended && ! stop.load())
    {
        // A pass that crossfades stops where the file's last frame should be.
        auto wanted = (juce::int64) (n - done);
        if (fade > 0)
            wanted = std::min (wanted, *frames - position);

        const auto got = wanted <= 0 ? 0 : (int) std::max<sf_count_t> (0, sf_readf_float (handle, fileFrames.data(), wanted));

        // A file that cannot be decoded further is an error, not silence.
        if (got < wanted && sf_error (handle) != SF_ERR_NO_ERROR)
            return Problem { name + ": cannot be read past frame " + juce::String (position + got) + " (" + reason (handle) + ")" };

        for (int i = 0; i < got; ++i, ++position)
        {
            auto& l = out[2 * (done + i)];
            auto& r = out[2 * (done + i) + 1];
            l = finiteOrZero (fileFrames[(size_t) (i * channels)]);
            r = channels == 1 ? l : finiteOrZero (fileFrames[(size_t) (i * channels + 1)]);

            // The last frames of the file fade out as its first frames fade in.
            if (const auto k = position - (*frames - fade); fade > 0 && k >= 0)
            {
                const auto angle = juce::MathConstants<double>::halfPi * ((double) k + 0.5) / (double) fade;
                const auto fadeOut = (float) std::cos (angle), fadeIn = (float) std::sin (angle);
                l = l * fadeOut + head[(size_t) (2 * k)] * fadeIn;
                r = r * fadeOut + head[(size_t) (2 * k + 1)] * fadeIn;
            }
        }

        done += got;
        framesThisPass += got;

        if (got > 0)
            continue;
        if (! loop)
            ended = true;
        else if (framesThisPass == 0)
            return Problem { name + ": yields no audio when read, so it cannot be looped (is it damaged?)" };
        else
        {
            // After a whole crossfaded pass the next one starts past the head
            // already heard; a file shorter than it said is spliced at its start.
            const bool whole = fade > 0 && position == *frames;
            if (! whole)
                fade = 0;
            position = whole ? fade : 0;
            if (sf_seek (handle, position, SEEK_SET) != position)
                return Problem { name + ": cannot go back to its start to loop it (" + reason (handle) + ")" };
            framesThisPass = 0;
        }
    }

    for (int i = done; i < n; ++i)
        out[2 * i] = out[2 * i + 1] = 0.0f;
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
    else
    {
        // After its end the file reads as silence, so the converter is never
        // told the input ended: it goes on giving frames, as a file does.
        int produced = 0;
        while (produced < n)
        {
            if (stop.load())
            {
                std::fill (stereo.begin() + 2 * produced, stereo.end(), 0.0f);
                break;
            }
            if (pendingFrames == 0)
            {
                if (auto problem = readAtFileRate (pending.data(), resamplerChunk, stop))
                    return problem;
                pendingStart = 0, pendingFrames = resamplerChunk;
            }

            SRC_DATA data {};
            data.data_in = pending.data() + 2 * pendingStart;
            data.input_frames = (long) pendingFrames;
            data.data_out = stereo.data() + 2 * produced;
            data.output_frames = n - produced;
            data.src_ratio = ratio;
            if (const auto error = src_process (resampler, &data))
                return Problem { name + ": resampling failed (" + juce::String (src_strerror (error)) + ")" };

            pendingStart += (size_t) data.input_frames_used;
            pendingFrames -= (size_t) data.input_frames_used;
            produced += (int) data.output_frames_gen;
        }
    }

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
    if (sf_seek (handle, inFile, SEEK_SET) != inFile)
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

std::optional<Problem> formatFor (const juce::File& file, int bits, double sampleRate, juce::int64 frames, OutputFormat& format)
{
    const auto extension = file.getFileExtension().toLowerCase();
    const bool depthFormat = extension == ".wav" || extension == ".flac";
    const int rate = (int) sampleRate;

    if (bits != 0 && ! depthFormat)
        return Problem { "--bits applies to .wav and .flac only" };

    if (extension == ".wav")
    {
        const int depth = bits == 0 ? 24 : bits;
        const int subtype = depth == 16 ? SF_FORMAT_PCM_16 : depth == 24 ? SF_FORMAT_PCM_24 : depth == 32 ? SF_FORMAT_FLOAT : 0;
        if (subtype == 0)
            return Problem { "--bits for .wav is 16, 24 or 32 (32-bit float)" };
        // A WAV's sizes are 32 bits: past 4 GiB (with room for the header),
        // RF64, whose sizes are 64 bits.
        const bool large = (double) frames * 2.0 * (depth / 8) > 4294967295.0 - 65536.0;
        format = { (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype,
                   (depth == 32 ? "WAV, 32-bit float" : "WAV, " + juce::String (depth) + "-bit") + (large ? " (RF64)" : "") };
    }
    else if (extension == ".flac")
    {
        const int depth = bits == 0 ? 24 : bits;
        if (depth != 16 && depth != 24)
            return Problem { "--bits for .flac is 16 or 24" };
        format = { SF_FORMAT_FLAC | (depth == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24), "FLAC, " + juce::String (depth) + "-bit" };
    }
    else if (extension == ".ogg" || extension == ".oga")
    {
        if (rate > 192000)
            return Problem { "Ogg Vorbis takes up to 192000 Hz, not " + juce::String (rate) + " Hz" };
        format = { SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis" };
    }
    else if (extension == ".opus")
    {
        if (! isOpusRate (rate))
            return Problem { "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not " + juce::String (rate) + " Hz" };
        format = { SF_FORMAT_OGG | SF_FORMAT_OPUS, "Opus" };
    }
    else if (extension == ".mp3")
    {
        if (! isMp3Rate (rate))
            return Problem { "MP3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not " + juce::String (rate) + " Hz" };
        format = { SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3" };
    }
    else
        return Problem { file.getFullPathName() + ": unknown output format \"" + extension + "\"; use .wav, .flac, .ogg, .opus or .mp3" };

    SF_INFO info {};
    info.channels = 2;
    info.samplerate = rate;
    info.format = format.sndfileFormat;
    if (! sf_format_check (&info))
        return Problem { format.name + " cannot be written at " + juce::String (rate) + " Hz" };

    return std::nullopt;
}

bool isOpusRate (int rate)
{
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

bool isMp3Rate (int rate)
{
    for (auto r : { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
        if (rate == r)
            return true;
    return false;
}

Output::~Output()
{
    abandon();
}

std::optional<Problem> Output::create (const juce::File& file, const OutputFormat& format, double sampleRate, bool replace,
                                       juce::uint32 seed, std::unique_ptr<Output>& created)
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

    SF_INFO info {};
    info.channels = 2;
    info.samplerate = (int) sampleRate;
    info.format = format.sndfileFormat;
    output->handle = sf_open_virtual (&stream_io::callbacks, SFM_WRITE, &info, &output->stream);

    if (output->handle == nullptr)
        return Problem { file.getFullPathName() + ": cannot write it (" + reason (nullptr) + ")" };

    // Integer formats: a sample at exactly +1 is held at the largest value
    // rather than wrapping round. No PEAK chunk: its time stamp would make
    // the same render different bytes.
    sf_command (output->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command (output->handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    const auto subtype = format.sndfileFormat & SF_FORMAT_SUBMASK;
    output->integerBits = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : 0;
    output->dither = noise::Random (0x6469746865720000ull ^ seed);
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
    interleaved.resize ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        interleaved[(size_t) (2 * i)] = left[i], interleaved[(size_t) (2 * i + 1)] = right[i];

    if (integerBits != 0)
        toIntegers();

    const auto started = std::chrono::steady_clock::now();
    const auto written = integerBits != 0 ? sf_writef_int (handle, integers.data(), n) : sf_writef_float (handle, interleaved.data(), n);
    encoderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (written != n || stream.error != 0 || sf_error (handle) != SF_ERR_NO_ERROR)
        return failure ("writing failed");
    return std::nullopt;
}

// The library would truncate (a DC offset of half a step) and leave the
// rounding error correlated with the signal (spurs); a 16-bit sample gets
// triangular dither of one step either side first, and both depths round.
// The library takes integers left-aligned in 32 bits.
void Output::toIntegers()
{
    integers.resize (interleaved.size());
    const auto scale = integerBits == 16 ? 32768.0f : 8388608.0f;
    const auto largest = integerBits == 16 ? 32767L : 8388607L;
    const auto shift = 32 - integerBits;

    // Digital silence stays silence (a file that ends silent ends in zeros):
    // a block of nothing but zeros is not dithered. Within sound, every
    // sample is, so the noise floor does not move with the signal.
    const bool silent = std::all_of (interleaved.begin(), interleaved.end(), [] (float x) { return x == 0.0f; });

    for (size_t i = 0; i < interleaved.size(); ++i)
    {
        auto v = interleaved[i] * scale;
        if (integerBits == 16 && ! silent)
            v += 0.5f * (dither.bipolar() + dither.bipolar());
        // Rounded here, not by lrint, which follows the floating-point unit's
        // mode (MinGW's truncated under Wine).
        const auto q = juce::jlimit (-largest - 1, largest, (long) std::floor ((double) v + 0.5));
        integers[i] = (int) ((std::uint32_t) q << shift);
    }
}

std::optional<Problem> Output::finish()
{
    if (stream.error != 0 || sf_error (handle) != SF_ERR_NO_ERROR)
        return failure ("writing failed");

    // Closing writes what the encoder still holds, and the header.
    const auto closed = sf_close (handle);
    handle = nullptr;
    const auto onDisk = stream_io::close (stream);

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
