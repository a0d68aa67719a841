/*
 * Gets spoken text as samples by running a separate program and keeps the results in memory for
 * the life of the process. A call to say first looks in the shared store, and on a miss writes a
 * request file, runs the program, checks its reply file and decodes it. The reply is either FAIL
 * and a message, or OSPK, a rate, a count and 16-bit samples. A miss blocks the caller while the
 * program runs, for up to a minute.
 */
#include "Speech.h"

#include "ProgramFolder.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace speech
{
namespace
{
// Speech kept for later runs, up to this many samples in all (then made afresh).
constexpr size_t keptSamples = 32 * 1024 * 1024;
// orvantel-speak refuses a text that takes longer to speak.
constexpr juce::int64 mostSeconds = 300;

// The lock guards both the map and size, which counts samples, not bytes or entries.
struct Kept
{
    std::mutex lock;
    std::map<std::tuple<juce::String, juce::String, int>, Spoken> spoken;
    size_t size = 0;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// orvantel-speak: beside the program (Windows, and one folder of programs),
// in lib/orvantel as installed on Linux, or in the build's own folder for it.
juce::File speaker()
{
    const auto folder = programFolder();
#if JUCE_WINDOWS
    const juce::String name ("orvantel-speak.exe");
#else
    const juce::String name ("orvantel-speak");
#endif
    // The first place that has the file wins; an empty File tells say that none does.
    for (const auto& place : { folder.getChildFile (name), folder.getChildFile ("../lib/orvantel").getChildFile (name),
                               folder.getChildFile ("../speech").getChildFile (name) })
        if (place.existsAsFile())
            return place;
    return {};
}

// Puts the number together byte by byte, lowest first, so neither alignment nor the machine's byte
// order matters: 80 BB 00 00 gives 48000. The caller must have checked that four bytes exist at
// that place.
std::uint32_t read32 (const juce::MemoryBlock& block, size_t at)
{
    const auto* b = static_cast<const unsigned char*> (block.getData()) + at;
    return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16) | ((std::uint32_t) b[3] << 24);
}
} // namespace

// Returns nothing on success and a message on failure, in which case `spoken` is left untouched.
std::optional<juce::String> say (const juce::String& text, const juce::String& voice, int wordsPerMinute, Spoken& spoken)
{
    auto& store = kept();
    const auto key = std::make_tuple (text, voice, wordsPerMinute);
    {
        // Held for the lookup only, so a slow run of the program does not hold up callers whose
        // speech is already kept.
        const std::lock_guard guard (store.lock);
        if (auto known = store.spoken.find (key); known != store.spoken.end())
        {
            spoken = known->second;
            return std::nullopt;
        }
    }

    const auto program = speaker();
    if (program == juce::File())
        return juce::String ("speech needs orvantel-speak, which is not where Orvantel's programs are: install Orvantel again");

    // The request and the reply are files of our own, so no text from the
    // sequence is ever part of a command line.
    const juce::TemporaryFile request (".txt"), reply (".speech");
    // Voice and rate take a line each and the text is the rest, so only the voice must lose its
    // line breaks: one left in it would push the rate off its line.
    if (! request.getFile().replaceWithText (voice.removeCharacters ("\r\n") + "\n" + juce::String (wordsPerMinute) + "\n" + text, false, false, "\n"))
        return "cannot write " + request.getFile().getFullPathName();
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { program.getFullPathName(), request.getFile().getFullPathName(), reply.getFile().getFullPathName() }, 0))
        return "cannot run " + program.getFullPathName();
    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        return juce::String ("espeak-ng took more than a minute over it");
    }

    juce::MemoryBlock bytes;
    // Checked before loading, so an oversized reply is never read into memory. The most allowed is
    // 12 + 2 * 48000 * 300 = 28,800,012 bytes; a reply never written has size 0 and fails too.
    const auto size = reply.getFile().getSize();
    if (size < 4 || size > 12 + 2 * 48000 * mostSeconds || ! reply.getFile().loadFileAsData (bytes))
    {
#if JUCE_LINUX
        // 127: the loader could not start it, its library missing.
        if (child.getExitCode() == 127)
            return juce::String ("speech needs espeak-ng: install the package libespeak-ng1 (apt install libespeak-ng1 espeak-ng-data)");
#endif
        return juce::String ("orvantel-speak stopped without an answer");
    }
    const auto* tag = static_cast<const char*> (bytes.getData());
    if (std::memcmp (tag, "FAIL", 4) == 0)
        return juce::String::fromUTF8 (tag + 4, (int) bytes.getSize() - 4);
    if (std::memcmp (tag, "OSPK", 4) != 0 || bytes.getSize() < 12)
        return juce::String ("orvantel-speak gave an answer it should not");
    const auto rate = read32 (bytes, 4), count = read32 (bytes, 8);
    // The size must match the count exactly, which keeps the decoding loop below inside the block.
    if (rate < 8000 || rate > 48000 || (juce::int64) count > (juce::int64) rate * mostSeconds || bytes.getSize() != 12 + 2 * (size_t) count)
        return juce::String ("orvantel-speak gave an answer it should not");
    if (count == 0)
        return juce::String ("espeak-ng made no sound of it");

    auto samples = std::make_shared<std::vector<float>> ((size_t) count);
    const auto* b = static_cast<const unsigned char*> (bytes.getData()) + 12;
    // The cast to 16 bits brings back the sign: bytes 00 80 make 0x8000, which is -32768 and so
    // -1.0.
    for (size_t i = 0; i < count; ++i)
        (*samples)[i] = (float) (std::int16_t) (b[2 * i] | (b[2 * i + 1] << 8)) / 32768.0f;
    spoken = { samples, (double) rate };

    const std::lock_guard guard (store.lock);
    // The whole store is emptied, not just its oldest entry. Callers still holding samples keep
    // them through their shared pointers. One speech has at most 14,400,000 samples, so it fits in
    // an empty store.
    if (store.size + count > keptSamples)
        store.spoken.clear(), store.size = 0;
    store.spoken[key] = spoken;
    store.size += count;
    return std::nullopt;
}
} // namespace speech
