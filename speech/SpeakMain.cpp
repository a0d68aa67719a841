// orvantel-speak <request> <reply>: speaks one text with espeak-ng, here on
// the machine. The programs run it once a text, as espeak-ng carries state
// from one text to the next: a fresh process speaks the same text the same
// way every time, which is what lets a render and the player match.
//
// The request file holds the voice, the words a minute and the text, a line
// each (UTF-8); the reply is "OSPK", the rate and the sample count (32-bit
// little-endian each) and the 16-bit samples, or "FAIL" and a message.

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{
// The longest a text may take to speak.
constexpr size_t mostSeconds = 300;
std::vector<short> samples;
size_t limit = 0;

int collect (short* wav, int count, espeak_EVENT*)
{
    if (wav != nullptr)
        samples.insert (samples.end(), wav, wav + std::min ((size_t) count, limit - std::min (limit, samples.size())));
    return samples.size() < limit ? 0 : 1;
}

#ifdef _WIN32
FILE* openFile (const wchar_t* path, const wchar_t* mode)
{
    return _wfopen (path, mode);
}
using Path = const wchar_t*;
#define MODE(m) L##m
#else
FILE* openFile (const char* path, const char* mode)
{
    return std::fopen (path, mode);
}
using Path = const char*;
#define MODE(m) m
#endif

bool writeReply (Path path, const char* tag, const void* body, size_t size)
{
    FILE* f = openFile (path, MODE ("wb"));
    if (f == nullptr)
        return false;
    bool ok = std::fwrite (tag, 1, 4, f) == 4 && (size == 0 || std::fwrite (body, 1, size, f) == size);
    return std::fclose (f) == 0 && ok;
}

int fail (Path reply, const std::string& message)
{
    return writeReply (reply, "FAIL", message.data(), message.size()) ? 0 : 2;
}

void put32 (std::vector<char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((char) ((v >> (8 * i)) & 0xff));
}

std::string languages()
{
    std::vector<std::string> names;
    if (const auto* const* voices = espeak_ListVoices (nullptr))
        for (; *voices != nullptr; ++voices)
            for (const char* entry = (*voices)->languages; entry != nullptr && *entry != 0; entry += 1 + std::strlen (entry + 1) + 1)
                if (entry[1] != 0 && std::find (names.begin(), names.end(), entry + 1) == names.end())
                    names.emplace_back (entry + 1);
    std::sort (names.begin(), names.end());
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

bool sameLetters (const char* a, const std::string& b)
{
    return std::strlen (a) == b.size() && std::equal (b.begin(), b.end(), a, [] (char x, char y) { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

// A voice by its name ("English (America)"), its file ("gmw/en-US") or a
// language it speaks ("en-gb", whose voice is "gmw/en"), either with a
// variant of espeak-ng's ("+f3"). Only voices espeak-ng lists: it takes the
// name of a folder of its data too, and then fails as it speaks.
bool chooseVoice (const std::string& asked)
{
    const auto plus = asked.find ('+');
    const auto base = asked.substr (0, plus);
    auto variant = plus == std::string::npos ? std::string() : asked.substr (plus + 1);
    std::transform (variant.begin(), variant.end(), variant.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
    if (plus != std::string::npos)
    {
        const char* data = nullptr;
        espeak_Info (&data);
        const auto known = data != nullptr && ! variant.empty() && std::all_of (variant.begin(), variant.end(), [] (char c) { return std::isalnum ((unsigned char) c) || c == '_' || c == '-'; });
        FILE* f = known ? std::fopen ((std::string (data) + "/voices/!v/" + variant).c_str(), "rb") : nullptr;
        if (f == nullptr)
            return false;
        std::fclose (f);
    }
    const espeak_VOICE* chosen = nullptr;
    if (const auto* const* voices = espeak_ListVoices (nullptr))
        for (; *voices != nullptr && chosen == nullptr; ++voices)
        {
            if (sameLetters ((*voices)->identifier, base) || sameLetters ((*voices)->name, base))
                chosen = *voices;
            for (const char* entry = (*voices)->languages; chosen == nullptr && entry != nullptr && *entry != 0; entry += 1 + std::strlen (entry + 1) + 1)
                if (sameLetters (entry + 1, base))
                    chosen = *voices;
        }
    if (chosen == nullptr)
        return false;
    // By the name asked for, else by the voice's file (whose folders are
    // written with backslashes on Windows).
    const auto suffix = variant.empty() ? std::string() : "+" + variant;
    std::string file (chosen->identifier);
    std::replace (file.begin(), file.end(), '\\', '/');
    for (const auto& name : { base + suffix, std::string (chosen->identifier) + suffix, file + suffix })
        if (espeak_SetVoiceByName (name.c_str()) == EE_OK)
            return true;
    return false;
}

// Where espeak-ng finds its data: beside the program on Windows (by the
// folder's short name, as espeak-ng opens files by narrow names), else where
// ESPEAK_DATA_PATH says; its own place elsewhere.
#ifdef _WIN32
std::string dataFolder()
{
    wchar_t path[MAX_PATH];
    const auto length = GetModuleFileNameW (nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    if (auto* slash = wcsrchr (path, L'\\'))
        *slash = 0;
    const auto phondata = std::wstring (path) + L"\\espeak-ng-data\\phondata";
    if (GetFileAttributesW (phondata.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    wchar_t shortPath[MAX_PATH];
    const auto shortLength = GetShortPathNameW (path, shortPath, MAX_PATH);
    const wchar_t* chosen = shortLength > 0 && shortLength < MAX_PATH ? shortPath : path;
    char narrow[MAX_PATH * 2];
    const auto bytes = WideCharToMultiByte (CP_ACP, 0, chosen, -1, narrow, sizeof (narrow), nullptr, nullptr);
    return bytes > 0 ? std::string (narrow) : std::string();
}
#endif

int speak (Path requestPath, Path reply)
{
    FILE* f = openFile (requestPath, MODE ("rb"));
    if (f == nullptr)
        return fail (reply, "cannot read the request");
    std::string request;
    char chunk[4096];
    for (size_t got; (got = std::fread (chunk, 1, sizeof (chunk), f)) > 0 && request.size() < 64 * 1024;)
        request.append (chunk, got);
    std::fclose (f);
    const auto first = request.find ('\n');
    const auto second = first == std::string::npos ? std::string::npos : request.find ('\n', first + 1);
    if (second == std::string::npos)
        return fail (reply, "the request is not a voice, a rate and a text");
    const auto voice = request.substr (0, first);
    const auto rate = std::atoi (request.substr (first + 1, second - first - 1).c_str());
    const auto text = request.substr (second + 1);

#ifdef _WIN32
    const auto folder = dataFolder();
    const char* path = folder.empty() ? nullptr : folder.c_str();
    if (path == nullptr && _wgetenv (L"ESPEAK_DATA_PATH") == nullptr)
        return fail (reply, "espeak-ng's data is not beside the program (espeak-ng-data): install Orvantel again");
    const char* missing = "espeak-ng's data is not beside the program (espeak-ng-data): install Orvantel again";
#else
    const char* path = nullptr;
    const char* missing = "speech needs espeak-ng's data: install the package espeak-ng-data (apt install espeak-ng-data)";
#endif
    const auto sampleRate = espeak_Initialize (AUDIO_OUTPUT_SYNCHRONOUS, 0, path, espeakINITIALIZE_DONT_EXIT);
    if (sampleRate <= 0)
        return fail (reply, missing);
    espeak_SetSynthCallback (collect);
    if (! chooseVoice (voice))
        return fail (reply, "espeak-ng has no voice \"" + voice + "\"; the voices installed are " + languages() + " (a variant may follow a +, as in en+f3)");
    espeak_SetParameter (espeakRATE, std::clamp (rate, 80, 450), 0);
    limit = (size_t) sampleRate * mostSeconds;
    if (espeak_Synth (text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) != EE_OK)
        return fail (reply, "espeak-ng could not speak it");
    if (samples.size() >= limit)
        return fail (reply, "the text takes more than " + std::to_string (mostSeconds / 60) + " minutes to speak: split it into several cues");

    // The silence espeak-ng leaves at the end is not part of the cue.
    while (! samples.empty() && samples.back() == 0)
        samples.pop_back();
    std::vector<char> body;
    put32 (body, (std::uint32_t) sampleRate);
    put32 (body, (std::uint32_t) samples.size());
    for (auto s : samples)
        body.push_back ((char) (s & 0xff)), body.push_back ((char) ((s >> 8) & 0xff));
    return writeReply (reply, "OSPK", body.data(), body.size()) ? 0 : 2;
}
} // namespace

#ifdef _WIN32
int wmain (int argc, wchar_t** argv)
#else
int main (int argc, char** argv)
#endif
{
    if (argc != 3)
    {
        std::fputs ("orvantel-speak: the programs of Orvantel run this to speak a text\n", stderr);
        return 2;
    }
    return speak (argv[1], argv[2]);
}
